// A page whose web process ends (killed here, as a crash or the out-of-memory killer
// would end it) comes back, says so on stderr, and what waited on it fails.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "host/app/tests/program_fixture.h"

namespace halvane {
namespace {

// The engine's web processes of this test process.
std::set<pid_t> WebProcesses() {
    std::set<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* e = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) continue;
        char state = 0;
        pid_t parent = 0;
        std::istringstream(line.substr(close + 2)) >> state >> parent;
        if (parent == getpid() && line.compare(open + 1, close - open - 1, "WebKitWebProces") == 0 && state != 'Z')
            found.insert(pid);
    }
    closedir(proc);
    return found;
}

class PageProcess : public testing::ProgramTest {
protected:
    // Kills `pids` once the loop runs again, wherever it runs then.
    static void KillSoon(std::set<pid_t> pids) {
        auto* victims = new std::set<pid_t>(std::move(pids));
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, 100,
            [](gpointer data) -> gboolean {
                for (pid_t pid : *static_cast<std::set<pid_t>*>(data)) kill(pid, SIGKILL);
                return G_SOURCE_REMOVE;
            },
            victims, [](gpointer data) { delete static_cast<std::set<pid_t>*>(data); });
    }
    // The window's page is a new document of the start page that answers through its script object.
    bool cameBack(BrowserWindow& w) {
        return waitFor([&] {
            return pageHolds(w, "window.loaded === true && window.marker === undefined && "
                                "window.external.GetFormIdx() === " + std::to_string(w.FormIdx()));
        });
    }
    // Kills `pids` while the host waits on the window's page, which is busy for good then:
    // that call must fail and the page come back. Answers what the program said on stderr.
    std::string killWhileWaiting(BrowserWindow& w, std::set<pid_t> pids) {
        w.ScriptCall("window.marker = 1;", "javascript");
        ::testing::internal::CaptureStderr();
        KillSoon(std::move(pids));
        EXPECT_THROW(w.ScriptCall("while (true) {}", "javascript"), ScriptCallError);
        const bool back = cameBack(w);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(back);
        return said;
    }
};

TEST_F(PageProcess, TheMainPageComesBackAndAHostCallWaitingOnItFails) {
    StartProgram();
    ASSERT_TRUE(mainLoaded());
    const std::set<pid_t> processes = WebProcesses();
    ASSERT_FALSE(processes.empty());
    const std::string said = killWhileWaiting(app().FormMain(), processes);
    EXPECT_NE(said.find("halvane: the web process of the main window's page ended (it crashed or was killed); "
                        "loading the page again"),
              std::string::npos)
        << said;
    // Loaded again, not opened in a window of its own as a navigation of the page would be.
    EXPECT_EQ(app().ChildForm(0), nullptr);
}

TEST_F(PageProcess, AChildPageComesBack) {
    StartProgram();
    ASSERT_TRUE(mainLoaded());
    const std::set<pid_t> before = WebProcesses();
    BrowserWindow& main = app().FormMain();
    main.ScriptCall("window.external.NewChildForm('c', '客户', 'office.htm', 10, 10, 500, 300,"
                    " 0, 0, 0, 0, 1, 1, 0, 0);",
                    "javascript");
    ASSERT_NE(app().ChildForm(0), nullptr);
    BrowserWindow& child = *app().ChildForm(0);
    ASSERT_TRUE(waitFor([&] { return pageHolds(child, "window.loaded === true"); }));
    // The child's own process when it has one; else the one it shares with the main page.
    std::set<pid_t> childs;
    for (pid_t pid : WebProcesses())
        if (!before.count(pid)) childs.insert(pid);
    const bool shared = childs.empty();
    if (shared) childs = before;

    const std::string said = killWhileWaiting(child, childs);
    EXPECT_NE(said.find("halvane: the web process of the page of child window 0 ended"), std::string::npos) << said;
    if (shared) EXPECT_TRUE(cameBack(main));
    EXPECT_EQ(app().ChildForm(1), nullptr);
}

}  // namespace
}  // namespace halvane
