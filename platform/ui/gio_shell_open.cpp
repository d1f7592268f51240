/*
 * Implements ShellOpen with GIO's default-application launch. openFile requires an absolute path
 * and converts it to a file URI; openUri requires a scheme; both then go through launch. GError
 * and gchar results are held in unique_ptrs with GLib deleters, so every return path frees them.
 * Each failure becomes a ShellOpenResult whose message starts with "cannot open".
 */
#include "platform/ui/gio_shell_open.h"

#include <gio/gio.h>

#include <memory>

namespace platform::ui {
namespace {

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct StringFree {
    void operator()(gchar* text) const { g_free(text); }
};

ShellOpenResult launch(const std::string& uri) {
    GError* raw = nullptr;
    // On success raw stays unset. "no handler" is used only if the launch fails without providing
    // a GError.
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) return {true, {}};
    std::unique_ptr<GError, ErrorFree> error(raw);
    return {false, "cannot open " + uri + ": " + (error ? error->message : "no handler")};
}

}  // namespace

ShellOpenResult GioShellOpen::openFile(const std::filesystem::path& file) {
    // Relative paths are refused before g_filename_to_uri, which only takes absolute file names.
    if (!file.is_absolute()) return {false, "cannot open " + file.string() + ": not an absolute path"};
    GError* raw = nullptr;
    std::unique_ptr<gchar, StringFree> uri(g_filename_to_uri(file.c_str(), nullptr, &raw));
    std::unique_ptr<GError, ErrorFree> error(raw);
    if (!uri) return {false, "cannot open " + file.string() + ": " + (error ? error->message : "bad file name")};
    return launch(uri.get());
}

ShellOpenResult GioShellOpen::openUri(std::string_view uri) {
    std::string text(uri);
    std::unique_ptr<gchar, StringFree> scheme(g_uri_parse_scheme(text.c_str()));
    if (!scheme) return {false, "cannot open \"" + text + "\": not an address with a scheme"};
    return launch(text);
}

}  // namespace platform::ui
