// The SMS gateway client's five functions, as the SMS threads call them (texts in UTF-8; the
// plug-in adapter hands them on in CP936).
#pragma once

#include <cstdint>
#include <string>

namespace halvane {

class ISmsGateway {
 public:
  virtual ~ISmsGateway() = default;
  virtual int32_t Sms_DisConnect() = 0;
  virtual int32_t Sms_Proxy(int32_t type, const std::string& host, int32_t port, const std::string& user,
                            const std::string& password) = 0;
  // 0 connected, -3 account invalid, anything else a failure.
  virtual int32_t Sms_Connect(const std::string& server, int32_t corporationId, const std::string& account,
                              const std::string& password, int32_t timeout, int32_t mode) = 0;
  virtual int32_t Sms_Status(int32_t messageId) = 0;
  virtual int32_t Sms_SendLong6(const std::string& extension, const std::string& mobile, const std::string& text,
                                const std::string& sendTime, int32_t& messageId, int32_t a, int32_t b) = 0;
};

}  // namespace halvane
