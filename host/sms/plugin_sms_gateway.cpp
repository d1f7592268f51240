/*
 * Loads the gateway client library once at construction and looks up its five C entry points. It
 * forwards each ISmsGateway call to them after turning every text argument from UTF-8 into CP936.
 * Without a library, each call returns a fixed value and never touches it.
 */
#include "host/sms/plugin_sms_gateway.h"

#include <dlfcn.h>

#include "platform/text/cp936.h"

namespace halvane {
namespace {

std::string cp936(const std::string& utf8) { return platform::text::utf8ToCp936Lossy(utf8); }

}  // namespace

PluginSmsGateway::PluginSmsGateway(const std::filesystem::path& library) {
  if (library.empty()) {
    loadError_ = "no SMS gateway library is configured";
    return;
  }
  // The library stays loaded for the rest of the run: a vendor client may keep threads or
  // state that an unload would pull from under it.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  // RTLD_NOW resolves all of the library's undefined symbols at load, so a missing dependency
  // fails here. dlerror can still return null, hence the fallback message.
  if (!handle) {
    const char* error = dlerror();
    loadError_ = error ? error : "cannot load " + library.string();
    return;
  }
  auto* disConnect = reinterpret_cast<DisConnectFn>(dlsym(handle, "Sms_DisConnect"));
  auto* proxy = reinterpret_cast<ProxyFn>(dlsym(handle, "Sms_Proxy"));
  auto* connect = reinterpret_cast<ConnectFn>(dlsym(handle, "Sms_Connect"));
  auto* status = reinterpret_cast<StatusFn>(dlsym(handle, "Sms_Status"));
  auto* send = reinterpret_cast<SendFn>(dlsym(handle, "Sms_SendLong6"));
  // The pointers are stored only when all five resolve, so loaded(), which tests connect_, also
  // stands for the other four.
  if (!disConnect || !proxy || !connect || !status || !send) {
    loadError_ = library.string() + " lacks a gateway function";
    return;
  }
  disConnect_ = disConnect, proxy_ = proxy, connect_ = connect, status_ = status, send_ = send;
}

int32_t PluginSmsGateway::Sms_DisConnect() { return loaded() ? disConnect_() : 0; }

int32_t PluginSmsGateway::Sms_Proxy(int32_t type, const std::string& host, int32_t port, const std::string& user,
                                    const std::string& password) {
  if (!loaded()) return 0;
  // Each cp936 temporary lives until the end of the full expression, so its c_str pointer stays
  // valid through the library call.
  return proxy_(type, cp936(host).c_str(), port, cp936(user).c_str(), cp936(password).c_str());
}

int32_t PluginSmsGateway::Sms_Connect(const std::string& server, int32_t corporationId, const std::string& account,
                                      const std::string& password, int32_t timeout, int32_t mode) {
  // kNoLibrary is -1, which is neither the 0 of success nor the -3 of an invalid account.
  if (!loaded()) return kNoLibrary;
  return connect_(cp936(server).c_str(), corporationId, cp936(account).c_str(), cp936(password).c_str(), timeout,
                  mode);
}

int32_t PluginSmsGateway::Sms_Status(int32_t messageId) { return loaded() ? status_(messageId) : 0; }

int32_t PluginSmsGateway::Sms_SendLong6(const std::string& extension, const std::string& mobile,
                                        const std::string& text, const std::string& sendTime, int32_t& messageId,
                                        int32_t a, int32_t b) {
  if (!loaded()) return -1;
  // The library writes the id through an int*, so it goes through a local int and is copied back
  // after the call. With no library, messageId is left as passed in.
  int id = messageId;
  const int32_t r = send_(cp936(extension).c_str(), cp936(mobile).c_str(), cp936(text).c_str(),
                          cp936(sendTime).c_str(), &id, a, b);
  messageId = id;
  return r;
}

}  // namespace halvane
