// A gateway plug-in for tests, loaded through the real dlopen path. It answers from a script
// file named by SMS_LOOPBACK_SCRIPT (lines "connect CODE", "status CODE", "send CODE MSGID")
// and appends each call to the file named by SMS_LOOPBACK_LOG, texts as hexadecimal bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

int scripted(const char* what, int fallback, int* second = nullptr) {
  const char* path = std::getenv("SMS_LOOPBACK_SCRIPT");
  if (!path) return fallback;
  std::ifstream in(path);
  std::string key;
  int value = 0, extra = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    if (fields >> key >> value && key == what) {
      if (second && fields >> extra) *second = extra;
      return value;
    }
  }
  return fallback;
}

std::string hex(const char* text) {
  std::string out;
  char buf[3];
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    std::snprintf(buf, sizeof buf, "%02X", *p);
    out += buf;
  }
  return out;
}

void log(const std::string& line) {
  if (const char* path = std::getenv("SMS_LOOPBACK_LOG")) std::ofstream(path, std::ios::app) << line << '\n';
}

}  // namespace

extern "C" {

int Sms_DisConnect() {
  log("DisConnect");
  return 0;
}

int Sms_Proxy(int type, const char* host, int port, const char* user, const char* password) {
  log("Proxy " + std::to_string(type) + " " + host + " " + std::to_string(port) + " [" + user + "][" + password + "]");
  return 0;
}

int Sms_Connect(const char* server, int corpId, const char* account, const char*, int timeout, int mode) {
  log("Connect [" + std::string(server) + "] " + std::to_string(corpId) + " " + account + " " +
      std::to_string(timeout) + " " + std::to_string(mode));
  return scripted("connect", 0);
}

int Sms_Status(int msgId) {
  log("Status " + std::to_string(msgId));
  return scripted("status", 10);
}

int Sms_SendLong6(const char*, const char* mobile, const char* text, const char*, int* msgId, int, int) {
  log(std::string("SendLong6 ") + mobile + " " + hex(text));
  int id = 77;
  const int code = scripted("send", 1, &id);
  *msgId = id;
  return code;
}
}
