#include "platform/wavein/tests/box_sound_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace platform::wavein::testing {

namespace {

bool socketAccepts(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

std::vector<uint8_t> SoundPattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

BoxSoundServer::BoxSoundServer(const std::string& folder, bool withBox) {
    const std::string binary = "/usr/bin/pulseaudio";
    if (::access(binary.c_str(), X_OK) != 0) {
        why_ = "pulseaudio is not installed";
        return;
    }
    const std::string runtime = folder + "/run";
    const std::string home = folder + "/home";
    std::filesystem::create_directories(runtime);
    std::filesystem::create_directories(home);
    ::chmod(runtime.c_str(), 0700);
    socket_ = folder + "/native";
    const std::string fifo = folder + "/quarn.fifo";
    const std::string logFile = folder + "/pulseaudio.log";

    // Root may run a per-user server when it says so (--system=no) and loads no
    // default configuration (-n): only the modules named here.
    std::vector<std::string> args = {
        binary, "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no", "--system=no",
        "--log-target=stderr", "--load=module-null-source source_name=room_mic description=Built-in_Microphone"};
    if (withBox) {
        args.push_back(std::string("--load=module-null-sink sink_name=") + kSinkName +
                       " sink_properties=device.description=USB_Quarn_Audio_Output");
        args.push_back(std::string("--load=module-pipe-source source_name=") + kSourceName + " file=" + fifo +
                       " format=s16le rate=8000 channels=2 source_properties=\"device.description='" +
                       kDescription + "'\"");
    }
    // Loaded last: once the socket answers, the devices are there.
    args.push_back("--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        why_ = "fork failed";
        return;
    }
    if (pid == 0) {
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("PULSE_SERVER");
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (FILE* log = std::fopen(logFile.c_str(), "w")) {
            ::dup2(fileno(log), 1);
            ::dup2(fileno(log), 2);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!socketAccepts(socket_)) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
            why_ = "pulseaudio did not start (see " + logFile + ")";
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);

    const std::string alsaConfig = folder + "/alsa.conf";
    std::ofstream config(alsaConfig);
    config << "</usr/share/alsa/alsa.conf>\n";
    if (withBox)
        config << "ctl." << kMixerName << " {\n  type pulse\n  server \"unix:" << socket_ << "\"\n  sink \""
               << kSinkName << "\"\n  source \"" << kSourceName << "\"\n  hint.description \"" << kDescription
               << "\"\n}\n";
    config.close();
    ::setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);
    if (withBox) {
        // The server holds the FIFO open for reading, so this does not block.
        while ((fifo_ = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (fifo_ < 0) why_ = "cannot open the box's FIFO";
    }
}

BoxSoundServer::~BoxSoundServer() {
    if (fifo_ >= 0) ::close(fifo_);
    if (pid_ <= 0) return;
    ::unsetenv("PULSE_SERVER");
    ::unsetenv("ALSA_CONFIG_PATH");
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

bool BoxSoundServer::feed(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fifo_ >= 0 && done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = ::write(fifo_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else {
            // The pipe is full until the server reads on.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return done == bytes.size();
}

int32_t BoxSoundServer::unread() const {
    int n = 0;
    if (fifo_ < 0 || ::ioctl(fifo_, FIONREAD, &n) != 0) return -1;
    return n;
}

std::string BoxSoundServer::pactl(const std::string& arguments) const {
    const std::string command = "PULSE_SERVER=unix:" + socket_ + " pactl " + arguments + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        std::array<char, 256> chunk{};
        while (size_t n = std::fread(chunk.data(), 1, chunk.size(), p)) out.append(chunk.data(), n);
        ::pclose(p);
    }
    return out;
}

}  // namespace platform::wavein::testing
