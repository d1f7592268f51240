#include "platform/testdesktop/desktop_session.h"

#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace platform::testing {
namespace {

// Runs argv with `reportFd` (the write end of a pipe) kept open as fd 3, and
// returns the first line the program writes there.
pid_t spawnReporting(std::vector<std::string> argv, std::string& line) {
    std::vector<char*> args;  // built before fork: the child may only exec
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(pipeFds[1], 3);
        if (pipeFds[0] != 3) close(pipeFds[0]);
        if (pipeFds[1] != 3) close(pipeFds[1]);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    line.clear();
    const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    char c;
    while (g_get_monotonic_time() < deadline) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        const ssize_t n = read(pipeFds[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        line.push_back(c);
    }
    close(pipeFds[0]);
    if (line.empty()) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw std::runtime_error("no answer from " + argv[0]);
    }
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        g_usleep(20000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

DesktopSession::DesktopSession(int width, int height) {
    gchar* dir = g_dir_make_tmp("desktop-test-XXXXXX", nullptr);
    if (!dir) throw std::runtime_error("no temporary folder");
    scratch_ = dir;
    g_free(dir);

    std::string number;
    // -displayfd picks a free display itself, so parallel test processes never collide.
    xvfb_ = spawnReporting({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                            std::to_string(width) + "x" + std::to_string(height) + "x24"},
                           number);
    display_ = ":" + number;
    // A bus that starts no services: nothing the toolkit or the engine asks for
    // (portals, accessibility, settings) can be activated and keep a test waiting.
    const std::string busConfig = scratch_ + "/bus.conf";
    g_file_set_contents(busConfig.c_str(),
                        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                        "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                        "<auth>EXTERNAL</auth><policy context=\"default\">"
                        "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                        "<allow own=\"*\"/></policy></busconfig>\n",
                        -1, nullptr);
    std::string address;
    dbus_ = spawnReporting({"dbus-daemon", "--config-file=" + busConfig, "--nofork", "--print-address=3"}, address);

    g_setenv("DISPLAY", display_.c_str(), TRUE);
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
    g_setenv("GDK_BACKEND", "x11", TRUE);
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", TRUE);
    g_unsetenv("WAYLAND_DISPLAY");
    g_setenv("NO_AT_BRIDGE", "1", TRUE);  // no accessibility bus to start
    // Cookies, caches and the like stay in the scratch folder.
    for (const char* var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
        const std::string path = scratch_ + "/" + var;
        g_mkdir_with_parents(path.c_str(), 0700);
        g_setenv(var, path.c_str(), TRUE);
    }
}

DesktopSession::~DesktopSession() {
    stop(dbus_);
    stop(xvfb_);
    if (!scratch_.empty()) {
        gchar* argv[] = {const_cast<gchar*>("rm"), const_cast<gchar*>("-rf"), scratch_.data(), nullptr};
        g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

}  // namespace platform::testing

// Leak checking in sanitizer builds: caches these libraries keep for the life of
// the process, which the toolkit, its text layout and the engine never free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\nleak:libdbus-1.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n";
}
