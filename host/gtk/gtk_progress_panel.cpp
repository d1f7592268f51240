/*
 * Builds transfer progress panels for an overlay. The factory asks its callback for the overlay
 * when each panel is created. A panel is a framed GtkFixed holding four labels and a progress bar,
 * and its place is set through the overlay's get-child-position signal. setMax and setPosition
 * both store their value and recompute the bar's fraction.
 */
#include "host/gtk/gtk_progress_panel.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>

namespace halvane {

namespace {

class GtkProgressPanel final : public ProgressPanel {
public:
    // The frame is sunk so the panel owns it whether or not an overlay takes it; with no overlay
    // the panel is built but never placed anywhere.
    explicit GtkProgressPanel(GtkOverlay* overlay) {
        frame_ = gtk_frame_new(nullptr);
        g_object_ref_sink(frame_);
        gtk_frame_set_shadow_type(GTK_FRAME(frame_), GTK_SHADOW_IN);
        gtk_widget_set_size_request(frame_, kWidth, kHeight);
        GtkWidget* fixed = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(frame_), fixed);
        css_ = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css_, "label { color: blue; } frame { background-color: @theme_bg_color; }",
                                        -1, nullptr);
        // A provider added to one style context styles only that widget, so label() adds it to
        // each label as well.
        gtk_style_context_add_provider(gtk_widget_get_style_context(frame_), GTK_STYLE_PROVIDER(css_),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        // Created in this order, as the panel always was.
        title_ = label(fixed, kTitlePlace, kTitle);
        speed_ = label(fixed, kSpeedValuePlace, "");
        // The caption labels are not kept, since their text never changes.
        label(fixed, kSpeedCaptionPlace, kSpeedCaption);
        done_ = label(fixed, kDoneValuePlace, "");
        label(fixed, kDoneCaptionPlace, kDoneCaption);
        bar_ = gtk_progress_bar_new();
        // The bar gets a fixed width and keeps its natural height.
        gtk_widget_set_size_request(bar_, kBarPlace.width, -1);
        gtk_fixed_put(GTK_FIXED(fixed), bar_, kBarPlace.left, kBarPlace.top);
        gtk_widget_show_all(fixed);
        if (overlay) {
            // Holding a reference to the overlay keeps it alive for the handler disconnect in the
            // destructor.
            overlay_ = GTK_WIDGET(g_object_ref(overlay));
            // Connected before the frame is added, so the frame's first placement already goes
            // through place.
            placing_ = g_signal_connect(overlay, "get-child-position", G_CALLBACK(place), this);
            gtk_overlay_add_overlay(overlay, frame_);
        }
    }
    ~GtkProgressPanel() override {
        if (overlay_) {
            // Disconnected before the frame is destroyed, so the overlay cannot call place with
            // this panel gone.
            g_signal_handler_disconnect(overlay_, placing_);
            g_object_unref(overlay_);
        }
        gtk_widget_destroy(frame_);
        // Drops the reference taken by g_object_ref_sink in the constructor.
        g_object_unref(frame_);
        g_object_unref(css_);
    }

    void show() override { gtk_widget_show(frame_); }
    void hide() override { gtk_widget_hide(frame_); }
    void setTitle(std::string_view text) override { setText(title_, text); }
    void setSpeedText(std::string_view text) override { setText(speed_, text); }
    void setDoneText(std::string_view text) override { setText(done_, text); }
    void setMax(int64_t max) override {
        max_ = max;
        update();
    }
    void setPosition(int64_t position) override {
        position_ = position;
        update();
    }

private:
    // Centred on the page, halves rounded towards zero.
    static gboolean place(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* at, gpointer data) {
        auto* self = static_cast<GtkProgressPanel*>(data);
        // FALSE for any other child lets the overlay position it itself.
        if (child != self->frame_) return FALSE;
        at->width = kWidth;
        at->height = kHeight;
        // Integer division: an overlay 100 pixels wider than kWidth gives x = 50, and one 101
        // wider also gives 50.
        at->x = (gtk_widget_get_allocated_width(GTK_WIDGET(overlay)) - kWidth) / 2;
        at->y = (gtk_widget_get_allocated_height(GTK_WIDGET(overlay)) - kHeight) / 2;
        return TRUE;
    }

    // Fixed width, left aligned and ellipsized at the end, so long text cannot grow the panel.
    GtkWidget* label(GtkWidget* fixed, Place place, std::string_view text) {
        GtkWidget* l = gtk_label_new(std::string(text).c_str());
        gtk_widget_set_size_request(l, place.width, -1);
        gtk_label_set_xalign(GTK_LABEL(l), 0);
        gtk_label_set_ellipsize(GTK_LABEL(l), PANGO_ELLIPSIZE_END);
        gtk_style_context_add_provider(gtk_widget_get_style_context(l), GTK_STYLE_PROVIDER(css_),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        gtk_fixed_put(GTK_FIXED(fixed), l, place.left, place.top);
        return l;
    }
    static void setText(GtkWidget* label, std::string_view text) {
        gtk_label_set_text(GTK_LABEL(label), std::string(text).c_str());
    }
    void update() {
        // Example: position 25 with max 100 gives 0.25; position 150 gives 1.5, clamped to 1.0; a
        // max of zero or less gives an empty bar.
        const double fraction = max_ > 0 ? static_cast<double>(position_) / static_cast<double>(max_) : 0.0;
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), std::clamp(fraction, 0.0, 1.0));
    }

    GtkWidget* frame_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    gulong placing_ = 0;
    GtkCssProvider* css_ = nullptr;
    GtkWidget* title_ = nullptr;
    GtkWidget* speed_ = nullptr;
    GtkWidget* done_ = nullptr;
    GtkWidget* bar_ = nullptr;
    int64_t max_ = 0;
    int64_t position_ = 0;
};

}  // namespace

std::unique_ptr<ProgressPanel> GtkProgressPanels::createProgressPanel() {
    // An empty callback, or one that returns null, gives a panel with no overlay.
    return std::make_unique<GtkProgressPanel>(overlay_ ? overlay_() : nullptr);
}

}  // namespace halvane
