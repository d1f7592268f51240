/*
 * Keeps at most one CSS provider attached to the default screen. use() loads and parses the new
 * file first, and swaps providers only once that succeeds. requested_ and requestedOk_ cache the
 * last request and its answer.
 */
#include "host/gtk/gtk_skin.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace halvane {

GtkSkin::~GtkSkin() { remove(); }

// Clears current_ but leaves requested_, so the cache still reflects the last request.
void GtkSkin::remove() {
    if (!provider_) return;
    if (GdkScreen* screen = gdk_screen_get_default())
        gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider_));
    g_object_unref(provider_);
    provider_ = nullptr;
    current_.clear();
}

bool GtkSkin::use(const std::string& file) {
    // A repeated request returns the cached answer without reading the file again, even after a
    // failure. On the first call, use("") returns true and does nothing.
    if (file == requested_) return requestedOk_;
    requested_ = file;
    // Reset before trying, so every failure path leaves false cached.
    requestedOk_ = false;
    if (file.empty()) {
        remove();
        return requestedOk_ = true;
    }
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) {
        std::fprintf(stderr, "halvane: skin %s not applied: no display\n", file.c_str());
        return false;
    }
    gchar* text = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(file.c_str(), &text, &length, &error)) {
        std::fprintf(stderr, "halvane: skin %s not applied: %s\n", file.c_str(), error->message);
        g_error_free(error);
        return false;
    }
    GtkCssProvider* provider = gtk_css_provider_new();
    bool loaded = gtk_css_provider_load_from_data(provider, text, static_cast<gssize>(length), &error);
    g_free(text);
    if (!loaded) {
        std::fprintf(stderr, "halvane: skin %s not applied: not a valid stylesheet: %s\n", file.c_str(),
                     error ? error->message : "unknown error");
        if (error) g_error_free(error);
        g_object_unref(provider);
        return false;
    }
    // The old skin comes off only after the new one has parsed, so a bad file keeps it.
    remove();
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    provider_ = provider;
    current_ = file;
    return requestedOk_ = true;
}

}  // namespace halvane
