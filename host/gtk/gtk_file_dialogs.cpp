/*
 * Runs GTK's file chooser as a modal dialog for opening a file, saving one or picking a folder,
 * and returns the chosen local path, or nothing on cancel. Each public method turns the owner
 * handle into a parent toplevel through windowOf_ and passes a Chooser with the action and labels
 * to run, which applies the caller's title, filters, folder and proposed name. run blocks in
 * gtk_dialog_run, appends the default extension to a save name that has none, and destroys the
 * dialog on every path.
 */
#include "host/gtk/gtk_file_dialogs.h"

#include <gtk/gtk.h>

#include <string>

namespace halvane {

namespace {

namespace ui = platform::ui;

// The toolkit action with its default title and accept button label, one per public method.
struct Chooser {
    GtkFileChooserAction action;
    const char* defaultTitle;
    const char* acceptLabel;
};

std::optional<std::filesystem::path> run(GtkWindow* parent, const Chooser& kind, const ui::FileDialogOptions& options) {
    const std::string title = options.title.empty() ? kind.defaultTitle : options.title;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), parent, kind.action, "取消", GTK_RESPONSE_CANCEL,
                                                    kind.acceptLabel, GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Only local files, so get_filename yields a real path.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    for (const ui::FileFilter& f : options.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.description.c_str());
        // The toolkit shows nothing through a filter without a pattern.
        if (f.patterns.empty()) gtk_file_filter_add_pattern(filter, "*");
        for (const std::string& pattern : f.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
    // With no initial folder the toolkit's own choice stays.
    if (!options.initialFolder.empty()) gtk_file_chooser_set_current_folder(chooser, options.initialFolder.c_str());
    // Only the save action has a name field to fill.
    if (kind.action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_current_name(chooser, options.proposedName.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);

    std::optional<std::filesystem::path> chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        // The filename can be null even after accept; the result then stays empty.
        if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
            std::filesystem::path path(name);
            g_free(name);
            // A typed name without an extension gets the default one.
            if (kind.action == GTK_FILE_CHOOSER_ACTION_SAVE && !options.defaultExtension.empty() &&
                !path.has_extension())
                path += "." + options.defaultExtension;
            chosen = std::move(path);
        }
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

}  // namespace

std::optional<std::filesystem::path> GtkFileDialogs::openFile(ui::WindowHandle owner,
                                                              const ui::FileDialogOptions& options) {
    // A none owner gives an unowned dialog; windowOf_ returns null for an unknown id, with the
    // same result.
    return run(owner.isNone() ? nullptr : windowOf_(owner), {GTK_FILE_CHOOSER_ACTION_OPEN, "打开", "打开"}, options);
}

std::optional<std::filesystem::path> GtkFileDialogs::saveFile(ui::WindowHandle owner,
                                                              const ui::FileDialogOptions& options) {
    return run(owner.isNone() ? nullptr : windowOf_(owner), {GTK_FILE_CHOOSER_ACTION_SAVE, "另存为", "保存"}, options);
}

std::optional<std::filesystem::path> GtkFileDialogs::browseFolder(ui::WindowHandle owner, std::string_view title,
                                                                  const std::filesystem::path& initialFolder) {
    // Only title and folder are set: no filters, no proposed name, no default extension.
    ui::FileDialogOptions options;
    options.title = std::string(title);
    options.initialFolder = initialFolder;
    return run(owner.isNone() ? nullptr : windowOf_(owner), {GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "选择文件夹", "选择"},
               options);
}

}  // namespace halvane
