/*
 * Sets up the engine context that all views share and links the web-process extension to the
 * bridge. The constructor points the context at the extension directory. It hands the extension,
 * as initialization data, the protocol version, the origin rules and the window.external member
 * names. Each web process then sends a channel message, and onUserMessage passes its file
 * descriptor and token to Bridge::attach. useEventLoop makes the bridge's waits for page answers
 * run through the event loop's exclusive wait.
 */
#include "platform/browser/browser_context.h"

#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/browser/protocol.h"
#include "platform/eventloop/event_loop.h"

namespace platform::browser {
namespace {

gboolean onUserMessage(WebKitWebContext*, WebKitUserMessage* message, gpointer bridge) {
    // Messages with other names return FALSE, so other handlers of the signal may take them. A
    // malformed channel message is still claimed with TRUE and dropped.
    if (g_strcmp0(webkit_user_message_get_name(message), wire::kChannelMessageName) != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(us)")) || !fds ||
        g_unix_fd_list_get_length(fds) != 1)
        return TRUE;
    const gchar* token = nullptr;
    g_variant_get(params, "(u&s)", nullptr, &token);
    // A message with an empty token is dropped, and the bridge gets no channel from it.
    if (!*token) return TRUE;
    GError* error = nullptr;
    const int fd = g_unix_fd_list_get(fds, 0, &error);  // a duplicate we own
    if (fd < 0) {
        g_warning("page bridge: no channel from the web process: %s", error->message);
        g_error_free(error);
        return TRUE;
    }
    static_cast<Bridge*>(bridge)->attach(fd, token);
    return TRUE;
}

// Builds a floating "as" variant, which the @as in g_variant_new consumes, so no unref follows.
GVariant* stringArray(const std::vector<std::string>& items) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    for (const std::string& s : items) g_variant_builder_add(&b, "s", s.c_str());
    return g_variant_builder_end(&b);
}

}  // namespace

bool initToolkit() {
    // Absolute window positions, the pointer position and keep-above need X11.
    gdk_set_allowed_backends("x11");
    return gtk_init_check(nullptr, nullptr);
}

std::string BrowserContext::defaultExtensionDirectory() {
    // Resolves the running executable's path, so "/opt/app/bin/host" gives "/opt/app/bin/webext".
    // When the link can't be read, the result is empty.
    gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
    if (!exe) return {};
    gchar* dir = g_path_get_dirname(exe);
    std::string out = std::string(dir) + "/webext";
    g_free(dir);
    g_free(exe);
    return out;
}

// bridge_ is declared before context_, so it is built first, and its rules feed the initialization
// data below.
BrowserContext::BrowserContext(const BrowserOptions& options) : bridge_(OriginPolicy(options.allowedOrigins)) {
    context_ = webkit_web_context_new();
    const std::string dir =
        options.extensionDirectory.empty() ? defaultExtensionDirectory() : options.extensionDirectory;
    webkit_web_context_set_web_extensions_directory(context_, dir.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context_, g_variant_new("(u@as@as)", wire::kProtocolVersion, stringArray(bridge_.policy().rules()),
                                stringArray(options.externalMembers)));
    // The handler gets a pointer to bridge_, which lives as long as this object. The destructor
    // disconnects the handler before dropping the context.
    messageHandler_ = g_signal_connect(context_, "user-message-received", G_CALLBACK(onUserMessage), &bridge_);
}

BrowserContext::~BrowserContext() {
    g_signal_handler_disconnect(context_, messageHandler_);
    g_object_unref(context_);
}

void BrowserContext::useEventLoop(EventLoop& loop) {
    // The lambda holds loop by reference, so the loop must outlive every wait the bridge makes
    // through it.
    bridge_.setExclusiveWait([&loop](const std::function<bool()>& done) { loop.waitExclusive(done); });
}

}  // namespace platform::browser
