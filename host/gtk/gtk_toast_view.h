// The toast on an X11 desktop: an undecorated popup window that never takes the focus,
// kept above others, moved and sized as its TfrmPopUp says and painted at full size.
#pragma once

#include <gtk/gtk.h>

#include "host/gtk/toast_painter.h"
#include "host/notifier/popup_form.h"
#include "host/notifier/toast_view.h"

namespace halvane {

class GtkToastView : public ToastView {
public:
    explicit GtkToastView(TfrmPopUp& toast);
    ~GtkToastView() override;
    GtkToastView(const GtkToastView&) = delete;
    GtkToastView& operator=(const GtkToastView&) = delete;

    void update(const TfrmPopUp& toast) override;
    GtkWidget* window() const { return window_; }

    static ToastViewFactory Factory();

private:
    static gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
    static gboolean onPress(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean onRelease(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean onMotion(GtkWidget* widget, GdkEventMotion* event, gpointer self);
    static gboolean onLeave(GtkWidget* widget, GdkEventCrossing* event, gpointer self);

    ToastPart partAt(double x, double y);
    void pointerAt(double x, double y);

    TfrmPopUp& toast_;
    ToastPainter painter_;
    GtkWidget* window_;
    bool pressOnMessage_ = false;
    bool overMessage_ = false;
};

}  // namespace halvane
