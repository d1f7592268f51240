/*
 * A scripted FTP server on a loopback port, run by threads. The constructor binds a kernel-chosen
 * port and starts an acceptor thread, which starts one session thread per connection. Each session
 * sends a greeting, reads CRLF-ended commands and records them. It answers each command with the
 * reply scripted for its verb, or with built-in handling for USER, PASS, TYPE, SYST, MKD, PORT,
 * PASV, SIZE, STOR, RETR, DELE and QUIT. Files, scripts and recorded commands are shared with the
 * test under mutex_. The accept and session loops check stop_, and the destructor joins all
 * threads before closing the listening socket.
 */
#include "host/ftp/tests/scripted_ftp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace halvane::testing {

namespace {

// Every wait of the server is bounded too, so a test that goes wrong cannot hang.
constexpr int kWaitMs = 5000;

// A timeout or a poll error both count as not readable.
bool readable(int fd, int ms = kWaitMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// MSG_NOSIGNAL turns a send to a closed peer into an error return instead of a SIGPIPE that would
// end the test process. A partial send counts as failure.
bool sendText(int fd, std::string_view text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// One line without its CR LF; false when the link closed or stayed silent.
bool readLine(int fd, std::string& buffer, std::string& line) {
    for (;;) {
        // Bytes after the first CR LF stay in buffer for the next call, so several commands
        // arriving in one read are handled in order.
        size_t end = buffer.find("\r\n");
        if (end != std::string::npos) {
            line = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            return true;
        }
        if (!readable(fd)) return false;
        char chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

// Port 0 lets the kernel choose. getsockname then reads the chosen port into *bound when bound is
// non-null.
int listenOn(uint16_t port, uint16_t* bound) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0)
        throw std::runtime_error("scripted server cannot listen");
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (bound) *bound = ntohs(a.sin_port);
    return fd;
}

}  // namespace

ScriptedFtpServer::ScriptedFtpServer() {
    listenFd_ = listenOn(0, &port_);
    // The thread starts only after listenFd_ and port_ are set, because acceptLoop reads
    // listenFd_.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

ScriptedFtpServer::~ScriptedFtpServer() {
    // The acceptor sees stop_ within its 50 ms poll. Sessions see it between commands, but one may
    // sit in a read for up to kWaitMs first.
    stop_ = true;
    acceptor_.join();
    // sessions_ is read here without mutex_, which holds because the acceptor, its only writer,
    // has already been joined.
    for (std::thread& t : sessions_) t.join();
    ::close(listenFd_);
}

// A new script replaces any earlier one for the same verb. "greeting" is looked up before the
// first command.
void ScriptedFtpServer::script(const std::string& verb, Script s) {
    std::lock_guard lock(mutex_);
    scripts_[verb] = std::move(s);
}

std::vector<std::string> ScriptedFtpServer::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

void ScriptedFtpServer::putFile(const std::string& name, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_[name] = std::move(bytes);
}

std::string ScriptedFtpServer::file(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto found = files_.find(name);
    return found == files_.end() ? "<none>" : found->second;
}

bool ScriptedFtpServer::sendAs(int fd, Act act, const std::string& text) {
    if (act != Act::DripBytes && act != Act::DripLines) return sendText(fd, text);
    for (size_t at = 0; at < text.size();) {
        // DripBytes sends one byte per step. DripLines sends up to and including the next '\n', or
        // the rest when none is left. For "a\nbc": from 0, find gives 1, so end is 2; from 2, find
        // gives npos, min gives 3, so end is 4.
        const size_t end = act == Act::DripBytes ? at + 1 : std::min(text.find('\n', at), text.size() - 1) + 1;
        // stop_ cuts a drip short, so the destructor's join is not held up by a long drip.
        if (stop_ || !sendText(fd, std::string_view(text).substr(at, end - at))) return false;
        at = end;
        std::this_thread::sleep_for(std::chrono::milliseconds(kDripMs));
    }
    return true;
}

void ScriptedFtpServer::acceptLoop() {
    while (!stop_) {
        // The 50 ms poll lets the loop notice stop_ even when no connection arrives.
        if (!readable(listenFd_, 50)) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        std::lock_guard lock(mutex_);
        // sessions_ is changed under mutex_ while another thread may be reading it.
        sessions_.emplace_back([this, fd] { serve(fd); });
    }
}

void ScriptedFtpServer::serve(int fd) {
    std::string buffer, line;
    int passiveFd = -1;
    sockaddr_in active{};
    auto scripted = [&](const std::string& verb, Script& out) {
        std::lock_guard lock(mutex_);
        auto found = scripts_.find(verb);
        if (found == scripts_.end()) return false;
        out = found->second;
        return true;
    };
    // The data connection the last PORT or PASV announced.
    auto openData = [&]() -> int {
        // Passive: accepts one connection on the PASV listener and then closes the listener, so
        // each PASV serves one transfer. Returns -1 if no connection arrives within kWaitMs.
        if (passiveFd >= 0) {
            int data = readable(passiveFd) ? ::accept4(passiveFd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
            ::close(passiveFd);
            passiveFd = -1;
            return data;
        }
        // Active: connects out to the address from the last PORT. Before any PORT, active is
        // zeroed, so connect fails and -1 is returned.
        int data = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(data, reinterpret_cast<sockaddr*>(&active), sizeof active) != 0) {
            ::close(data);
            return -1;
        }
        return data;
    };

    Script s;
    if (scripted("greeting", s)) {
        // Silent waits until the client sends something or kWaitMs passes, then closes without a
        // greeting. Drop closes at once.
        if (s.act == Act::Silent || s.act == Act::Drop) {
            if (s.act == Act::Silent) readable(fd);
            ::close(fd);
            return;
        }
        sendAs(fd, s.act, s.reply);
    } else {
        sendText(fd, "220 scripted server ready\r\n");
    }
    while (!stop_ && readLine(fd, buffer, line)) {
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(line);
        }
        const size_t blank = line.find(' ');
        const std::string verb = line.substr(0, blank);
        const std::string arg = blank == std::string::npos ? "" : line.substr(blank + 1);
        // A scripted verb overrides the built-in answer. Silent sends nothing and reads the next
        // command, Drop ends the session, and a scripted QUIT still ends the session after its
        // reply.
        if (scripted(verb, s)) {
            if (s.act == Act::Silent) continue;
            if (s.act == Act::Drop) break;
            sendAs(fd, s.act, s.reply);
            if (verb == "QUIT") break;
            continue;
        }
        if (verb == "USER") {
            sendText(fd, "331 password please\r\n");
        } else if (verb == "PASS") {
            sendText(fd, "230 logged in\r\n");
        } else if (verb == "TYPE") {
            sendText(fd, "200 type set\r\n");
        } else if (verb == "SYST") {
            sendText(fd, "215 UNIX Type: L8\r\n");
        } else if (verb == "MKD") {
            sendText(fd, "257 created\r\n");
        } else if (verb == "PORT") {
            unsigned h[6] = {};
            std::sscanf(arg.c_str(), "%u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &h[4], &h[5]);
            active.sin_family = AF_INET;
            active.sin_addr.s_addr = htonl(h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3]);
            active.sin_port = htons(static_cast<uint16_t>(h[4] * 256 + h[5]));
            sendText(fd, "200 port set\r\n");
        } else if (verb == "PASV") {
            // The chosen port is split into high and low bytes: 40000 is sent as 156,64.
            uint16_t port = 0;
            passiveFd = listenOn(0, &port);
            // The address named is not the server's: the client must use the port only.
            sendText(fd, "227 Entering Passive Mode (10,9,8,7," + std::to_string(port / 256) + "," +
                             std::to_string(port % 256) + ")\r\n");
        } else if (verb == "SIZE") {
            std::string bytes = file(arg);
            sendText(fd, bytes == "<none>" ? "550 no such file\r\n" : "213 " + std::to_string(bytes.size()) + "\r\n");
        } else if (verb == "STOR") {
            // The 150 reply goes out before the data connection is opened. With dropInStore_, the
            // session ends after the first chunk, with no 226 and nothing stored.
            sendText(fd, "150 go ahead\r\n");
            int data = openData();
            std::string received;
            char chunk[65536];
            bool dropped = false;
            // Reads until the client closes the data connection or stays silent for kWaitMs. The
            // file is then stored under the argument exactly as sent.
            while (data >= 0 && readable(data)) {
                ssize_t n = ::recv(data, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                received.append(chunk, static_cast<size_t>(n));
                if (dropInStore_) {
                    dropped = true;
                    break;
                }
            }
            if (data >= 0) ::close(data);
            if (dropped) break;
            putFile(arg, received);
            sendText(fd, "226 stored\r\n");
        } else if (verb == "RETR") {
            std::string bytes = file(arg);
            if (bytes == "<none>") {
                sendText(fd, "550 no such file\r\n");
                continue;
            }
            // With lateRetrieve_, the 150 and the 226 are sent together after the data.
            if (!lateRetrieve_) sendText(fd, "150 sending\r\n");
            int data = openData();
            if (data >= 0) {
                // shortBy_ cuts that many bytes off the end, or all of them if it is larger.
                // padBy_ then appends that many zero bytes in 64 KiB pieces, but only if that
                // first part was sent in full. For 10 bytes with shortBy_ 3 and padBy_ 5, the
                // client gets 7 bytes and then 5 zeros.
                std::string part = bytes.substr(0, bytes.size() - std::min(shortBy_, bytes.size()));
                if (sendAs(data, dripRetrieve_ ? Act::DripBytes : Act::Reply, part))
                    for (size_t padded = 0; padded < padBy_ && !stop_; padded += 65536)
                        if (!sendText(data, std::string(std::min<size_t>(65536, padBy_ - padded), '\0'))) break;
                ::close(data);
            }
            // The 226 is sent even when no data connection could be opened.
            sendText(fd, lateRetrieve_ ? "150 sending\r\n226 sent\r\n" : "226 sent\r\n");
        } else if (verb == "DELE") {
            // The lock is taken here directly rather than through file(), because files_ is
            // changed and file() takes mutex_ itself.
            std::lock_guard lock(mutex_);
            sendText(fd, files_.erase(arg) ? "250 deleted\r\n" : "550 no such file\r\n");
        } else if (verb == "QUIT") {
            sendText(fd, "221 bye\r\n");
            break;
        } else {
            sendText(fd, "502 not implemented\r\n");
        }
    }
    // A PASV never followed by a transfer leaves its listener open until here.
    if (passiveFd >= 0) ::close(passiveFd);
    ::close(fd);
}

}  // namespace halvane::testing
