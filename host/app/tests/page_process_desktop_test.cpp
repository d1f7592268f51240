// A page whose web process ends (killed here, as a crash or the out-of-memory killer
// would end it) comes back, says so on stderr, and what waited on it fails.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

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

// Those of them that have started (our extension is in them): the engine aborts the whole
// program when one dies while it is still starting.
std::set<pid_t> StartedWebProcesses() {
    std::set<pid_t> started;
    for (pid_t pid : WebProcesses()) {
        std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
        const std::string text{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
        if (text.find("libhalvane-webext.so") != std::string::npos) started.insert(pid);
    }
    return started;
}

// A slow web server on the loopback: it takes requests for `page` at once but answers
// them only after answer() (and later ones at once). Driven by serve() from the test's waits.
class SlowServer {
public:
    explicit SlowServer(std::string page) : page_(std::move(page)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener_, 8) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~SlowServer() {
        for (int fd : waiting_) close(fd);
        close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    size_t waiting() const { return waiting_.size(); }
    void answer() { answering_ = true; }
    void serve() {
        for (int fd; (fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) waiting_.push_back(fd);
        if (!answering_) return;
        const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                  std::to_string(page_.size()) + "\r\n\r\n" + page_;
        for (int fd : waiting_) {
            (void)!write(fd, reply.data(), reply.size());
            close(fd);
        }
        waiting_.clear();
    }

private:
    std::string page_;
    int listener_ = -1;
    int port_ = 0;
    bool answering_ = false;
    std::vector<int> waiting_;
};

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
    if (shared) {
        EXPECT_TRUE(cameBack(main));
    }
    EXPECT_EQ(app().ChildForm(1), nullptr);
}

TEST_F(PageProcess, AStartPageWhoseProcessEndedBeforeItCameIsAskedForAgain) {
    SlowServer server("<!DOCTYPE html><html><body><script>window.loaded = true;</script></body></html>");
    folder = std::filesystem::path(desktop->scratchDir()) / "slow" / "";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "config.ini") << "[URL]\nPATH=" << server.url() << "\nPAGE=start.htm\n";
    Launch();
    ASSERT_TRUE(waitFor([&] {
        server.serve();
        return server.waiting() > 0;
    }));
    // Killed while the server is slow to answer: no document has come yet.
    std::set<pid_t> started;
    ASSERT_TRUE(waitFor([&] { return !(started = StartedWebProcesses()).empty(); }));
    for (pid_t pid : started) kill(pid, SIGKILL);
    server.answer();
    EXPECT_TRUE(waitFor([&] {
        server.serve();
        return pageHolds(app().FormMain(), "window.loaded === true");
    }));
}

}  // namespace
}  // namespace halvane
