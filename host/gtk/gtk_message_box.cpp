#include "host/gtk/gtk_message_box.h"

#include <gtk/gtk.h>

#include <string>

namespace halvane {

namespace {

namespace ui = platform::ui;

const char* labelOf(int32_t id) {
    switch (id) {
    case ui::IDOK: return "确定";
    case ui::IDCANCEL: return "取消";
    case ui::IDABORT: return "中止";
    case ui::IDRETRY: return "重试";
    case ui::IDIGNORE: return "忽略";
    case ui::IDYES: return "是";
    case ui::IDNO: return "否";
    }
    return "?";
}

GtkMessageType typeOf(ui::MessageBoxIcon icon) {
    switch (icon) {
    case ui::MessageBoxIcon::Error: return GTK_MESSAGE_ERROR;
    case ui::MessageBoxIcon::Question: return GTK_MESSAGE_QUESTION;
    case ui::MessageBoxIcon::Warning: return GTK_MESSAGE_WARNING;
    case ui::MessageBoxIcon::Information: return GTK_MESSAGE_INFO;
    case ui::MessageBoxIcon::None: break;
    }
    return GTK_MESSAGE_OTHER;
}

}  // namespace

int32_t GtkMessageBox::messageBox(ui::WindowHandle owner, std::string_view text, std::string_view caption,
                                  uint32_t style) {
    ui::MessageBoxLayout layout = ui::messageBoxLayout(style);
    GtkWindow* parent = owner.isNone() ? nullptr : windowOf_(owner);
    std::string body(text);
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, typeOf(layout.icon), GTK_BUTTONS_NONE, "%s",
                                               body.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(caption).c_str());
    for (int32_t id : layout.buttons) gtk_dialog_add_button(GTK_DIALOG(dialog), labelOf(id), id);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), layout.defaultButton);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    int32_t answer = 0;
    do {
        answer = gtk_dialog_run(GTK_DIALOG(dialog));
        // Closing the box counts as its close answer; a box that cannot be closed asks again.
        if (answer == GTK_RESPONSE_DELETE_EVENT || answer == GTK_RESPONSE_NONE) answer = layout.closeResult;
    } while (answer == 0);
    gtk_widget_destroy(dialog);
    return answer;
}

}  // namespace halvane
