// The gateway client as a plug-in library loaded with dlopen (an integrator's build of the
// vendor's client, named by [Sms] Library). Its C ABI: the five functions below, 32-bit ints
// and zero-terminated CP936 texts:
//   int Sms_DisConnect(void);
//   int Sms_Proxy(int type, const char* host, int port, const char* user, const char* password);
//   int Sms_Connect(const char* server, int corpId, const char* account, const char* password, int, int);
//   int Sms_Status(int msgId);
//   int Sms_SendLong6(const char*, const char* mobile, const char* text, const char*, int* msgId, int, int);
// Without a library (none configured, not found, or lacking a function) connecting fails and
// the other calls do nothing, so the SMS threads end as on any failed connect.
#pragma once

#include <filesystem>
#include <string>

#include "host/sms/sms_gateway.h"

namespace halvane {

class PluginSmsGateway final : public ISmsGateway {
 public:
  // An empty path loads nothing.
  explicit PluginSmsGateway(const std::filesystem::path& library);
  bool loaded() const { return connect_ != nullptr; }
  // Why the library did not load; empty when it did.
  const std::string& loadError() const { return loadError_; }

  int32_t Sms_DisConnect() override;
  int32_t Sms_Proxy(int32_t type, const std::string& host, int32_t port, const std::string& user,
                    const std::string& password) override;
  int32_t Sms_Connect(const std::string& server, int32_t corporationId, const std::string& account,
                      const std::string& password, int32_t timeout, int32_t mode) override;
  int32_t Sms_Status(int32_t messageId) override;
  int32_t Sms_SendLong6(const std::string& extension, const std::string& mobile, const std::string& text,
                        const std::string& sendTime, int32_t& messageId, int32_t a, int32_t b) override;

  // What Sms_Connect answers when there is no library.
  static constexpr int32_t kNoLibrary = -1;

 private:
  using DisConnectFn = int (*)();
  using ProxyFn = int (*)(int, const char*, int, const char*, const char*);
  using ConnectFn = int (*)(const char*, int, const char*, const char*, int, int);
  using StatusFn = int (*)(int);
  using SendFn = int (*)(const char*, const char*, const char*, const char*, int*, int, int);

  DisConnectFn disConnect_ = nullptr;
  ProxyFn proxy_ = nullptr;
  ConnectFn connect_ = nullptr;
  StatusFn status_ = nullptr;
  SendFn send_ = nullptr;
  std::string loadError_;
};

}  // namespace halvane
