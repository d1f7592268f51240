// The file choosers on a real X server: a person's answer in the toolkit's own dialog
// comes back as the path the caller sees.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "host/gtk/gtk_file_dialogs.h"
#include "platform/testdesktop/desktop_session.h"

namespace halvane {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;

// The first visible file chooser among the toplevel windows, or null while none is shown.
GtkFileChooserDialog* shownChooser() {
    GList* windows = gtk_window_list_toplevels();
    GtkFileChooserDialog* found = nullptr;
    for (GList* w = windows; w && !found; w = w->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            found = GTK_FILE_CHOOSER_DIALOG(w->data);
    }
    g_list_free(windows);
    return found;
}

// Plays the person at the dialog the code under test is about to run: `act` is called on
// each poll until it answers the dialog (true). After 10 s the dialog is cancelled, so a
// test that cannot find its way fails instead of hanging.
class Person {
public:
    // Polling starts now but acts only once a chooser is shown during the call under test; the 10
    // s count starts here, not when the dialog appears.
    explicit Person(std::function<bool(GtkFileChooserDialog*)> act) : act_(std::move(act)) {
        deadline_ = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
        source_ = g_timeout_add(50, &Person::poll, this);
    }
    ~Person() {
        // source_ is 0 once poll has removed itself, so a source is never removed twice.
        if (source_) g_source_remove(source_);
    }
    bool answered() const { return answered_; }

private:
    static gboolean poll(gpointer self) {
        auto* p = static_cast<Person*>(self);
        GtkFileChooserDialog* dialog = shownChooser();
        // The deadline is checked only once a chooser is shown, so without one polling goes on
        // until this object is destroyed.
        if (!dialog) return G_SOURCE_CONTINUE;
        if (g_get_monotonic_time() > p->deadline_) {
            // This cancel answers the dialog but leaves answered_ false, which the tests assert
            // against.
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        } else if (p->act_(dialog)) {
            p->answered_ = true;
        } else {
            return G_SOURCE_CONTINUE;
        }
        p->source_ = 0;
        return G_SOURCE_REMOVE;
    }

    std::function<bool(GtkFileChooserDialog*)> act_;
    gint64 deadline_ = 0;
    guint source_ = 0;
    bool answered_ = false;
};

std::vector<std::string> filterNames(GtkFileChooser* chooser) {
    std::vector<std::string> names;
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    // Only the list is freed; the filters stay with the chooser.
    for (GSList* f = filters; f; f = f->next) names.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
    g_slist_free(filters);
    return names;
}

class GtkFileDialogsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The chooser saves its own settings (size, sort order): not into the user's.
        g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
        desktop_ = std::make_unique<platform::testing::DesktopSession>();
        gtkReady_ = gtk_init_check(nullptr, nullptr);
    }
    static void TearDownTestSuite() { desktop_.reset(); }
    void SetUp() override {
        if (!gtkReady_) GTEST_SKIP() << "no X display could be started";
        // The X session is shared by the suite, so each test gets its own new folder under the
        // scratch directory, with a non-ASCII name so such paths are exercised.
        folder_ = fs::path(desktop_->scratchDir()) / ("选择 " + std::to_string(++runs_));
        fs::create_directories(folder_);
    }

    static inline std::unique_ptr<platform::testing::DesktopSession> desktop_;
    static inline bool gtkReady_ = false;
    static inline int runs_ = 0;
    fs::path folder_;
    // The window lookup maps every handle to null, so the dialogs run with no owner window.
    GtkFileDialogs dialogs_{[](ui::WindowHandle) { return nullptr; }};
};

TEST_F(GtkFileDialogsTest, AnOpenedFileComesBackWithTheDialogSetUpAsAsked) {
    std::ofstream(folder_ / "号码.xls") << "x";
    ui::FileDialogOptions options;
    options.title = "导入号码";
    options.filters = {{"Excel 文件", {"*.xls", "*.xlsx"}}, {"所有文件", {}}};
    options.initialFolder = folder_;
    std::string title;
    std::vector<std::string> filters;
    const fs::path wanted = folder_ / "号码.xls";
    bool picked = false;
    Person person([&](GtkFileChooserDialog* dialog) {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        // First poll: record title and filters and ask for the file, returning false to be polled
        // again; if set_filename fails, picked stays false and the next poll asks again.
        if (!picked) {
            title = gtk_window_get_title(GTK_WINDOW(dialog));
            filters = filterNames(chooser);
            picked = gtk_file_chooser_set_filename(chooser, wanted.c_str());
            return false;
        }
        // The chooser loads the folder before the file counts as selected; it refuses
        // to accept until then.
        gchar* selected = gtk_file_chooser_get_filename(chooser);
        const bool ready = selected && wanted == selected;
        g_free(selected);
        if (ready) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        return ready;
    });
    // Blocks until the person answers; answered() false afterwards means the deadline cancelled
    // the dialog.
    const std::optional<fs::path> chosen = dialogs_.openFile(ui::WindowHandle{}, options);
    ASSERT_TRUE(person.answered());
    EXPECT_EQ(chosen, folder_ / "号码.xls");
    EXPECT_EQ(title, "导入号码");
    EXPECT_EQ(filters, (std::vector<std::string>{"Excel 文件", "所有文件"}));
}

TEST_F(GtkFileDialogsTest, ASavedNameGetsTheDefaultExtensionOnlyWhenItHasNone) {
    const struct {
        const char* typed;
        const char* expected;
    } cases[] = {{"导出", "导出.xls"}, {"导出.csv", "导出.csv"}};
    for (const auto& c : cases) {
        ui::FileDialogOptions options;
        options.proposedName = "建议.xls";
        options.defaultExtension = "xls";
        options.initialFolder = folder_;
        std::string proposed, currentFolder;
        Person person([&](GtkFileChooserDialog* dialog) {
            GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
            // The chooser reports its folder once it has loaded it.
            gchar* folder = gtk_file_chooser_get_current_folder(chooser);
            // Until the folder is loaded nothing is recorded or typed; the next poll tries again.
            if (!folder) return false;
            currentFolder = folder;
            g_free(folder);
            if (gchar* name = gtk_file_chooser_get_current_name(chooser)) {
                proposed = name;
                g_free(name);
            }
            // Replaces the proposed name with what the person types, then accepts.
            gtk_file_chooser_set_current_name(chooser, c.typed);
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
            return true;
        });
        const std::optional<fs::path> chosen = dialogs_.saveFile(ui::WindowHandle{}, options);
        ASSERT_TRUE(person.answered()) << c.typed;
        EXPECT_EQ(proposed, "建议.xls");
        EXPECT_EQ(currentFolder, folder_.string());
        EXPECT_EQ(chosen, folder_ / c.expected) << c.typed;
    }
}

TEST_F(GtkFileDialogsTest, CancellingAnyChooserGivesNothing) {
    // All three choosers with default options; cancelling each must give nullopt.
    const std::function<std::optional<fs::path>()> runs[] = {
        [&] { return dialogs_.openFile(ui::WindowHandle{}, {}); },
        [&] { return dialogs_.saveFile(ui::WindowHandle{}, {}); },
        [&] { return dialogs_.browseFolder(ui::WindowHandle{}, "选择文件夹", folder_); },
    };
    for (const auto& run : runs) {
        // A fresh Person for each run, since each one stops polling after its first answer.
        Person person([](GtkFileChooserDialog* dialog) {
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            return true;
        });
        EXPECT_EQ(run(), std::nullopt);
        EXPECT_TRUE(person.answered());
    }
}

}  // namespace
}  // namespace halvane
