-- A small office: three departments, five colleagues, a few messages and customers.
INSERT INTO T_DEPT VALUES (1, '销售部'), (2, '客服部'), (3, 'Sales');

INSERT INTO T_USER (USER_ID, USER_NAME, DEPT_ID, SEX, TELNUMBER, MOBILE) VALUES
  (1, 'Ann', 3, 'F', '555', '139'),
  (2, 'Bob', 3, 'M', NULL, '138'),
  (3, '王芳', 1, '女', '0571-8800', '13900001111'),
  (4, '李强', 1, '男', '0571-8801', '13900002222'),
  (5, '陈静', 2, '女', NULL, NULL);

INSERT INTO ZELVO_STATUS (UID, LEAVETIME) VALUES (1, datetime('now', 'localtime')), (2, '2020-01-01 08:00:00');

INSERT INTO ZELVO_MSG (SID, RID, GID, DTIME, MSG, MSGTYPE, SERVERPATH, CURR) VALUES
  (3, 1, NULL, '2024-05-06 09:15:00', '早上好，今天的会议改到十点。', 'text', NULL, 0),
  (4, 1, NULL, '2024-05-06 09:20:00', 'Report attached', 'file', 'upload/2024/report.xls', 0),
  (2, NULL, 1, '2024-05-06 10:00:00', '部门群：下午三点培训', 'text', NULL, 0),
  (3, NULL, 1, '2024-05-06 10:05:00', '收到', 'text', NULL, 0);

INSERT INTO ZELVO_REMIND (UID, ID, SOURCETYPE) VALUES (1, 1, 'g');

INSERT INTO T_COMPANY (COMPANY_ID, NAME, TEL, ADDRESS, GROUP_ID) VALUES
  (1, '杭州远帆贸易有限公司', '0571-86001234', '杭州市西湖区文三路 100 号', 1),
  (2, 'Northwind Traders', '+1 555 0100', '12 Harbour Road', 1);

INSERT INTO T_EMPLOYEE (COMPANY_ID, NAME, CODE, MOBILE, GROUP_ID) VALUES
  (1, '赵经理', 'E001', '13800138000', 1),
  (1, '钱会计', 'E002', '13800138001', 1),
  (2, 'Nancy Davolio', 'N001', '5550101', 1);

INSERT INTO t_smsaccount (id, account, passw, corporationid, valid) VALUES (1, 'demo', 'demo', '0000', 1);
INSERT INTO t_myinfo (infotype, infotxt3) VALUES ('smsserver', '127.0.0.1:8080');

INSERT INTO App_Number (Number, UpBanch, EareName, TypeName, ActionTimes) VALUES
  ('13900001111', '杭州', '浙江', '移动', '1');

INSERT INTO T_ORDER (NO, MAKETIME) VALUES ('SO-0001', '2024-05-01 10:00:00');
INSERT INTO T_LINE (ORDER_ID, ITEM, QTY) VALUES (1, 'Headset', 2), (1, 'Phone box', 1);
