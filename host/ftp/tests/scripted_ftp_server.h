// An FTP server in the test process on 127.0.0.1: it records every command line and
// answers like a plain server keeping files in memory, except where the test scripts a
// reply, a silence, a dropped link, a reply or download that drips, or a short transfer. Each connection has its own
// thread, so a client may open a second session inside the first.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace halvane::testing {

class ScriptedFtpServer {
public:
    enum class Act {
        Reply,   // send `reply` instead of the normal answer
        Silent,  // read the command, answer nothing
        Drop,    // close the control connection
        DripBytes,  // send `reply` one byte at a time, one every kDripMs
        DripLines,  // send `reply` one line at a time, one every kDripMs
    };
    static constexpr int kDripMs = 50;
    struct Script {
        Act act = Act::Reply;
        std::string reply;  // full reply text, CR LF included
    };

    ScriptedFtpServer();
    ~ScriptedFtpServer();

    uint16_t port() const { return port_; }
    // Replaces what the server does at `verb` ("SIZE", or "greeting" for the opening).
    void script(const std::string& verb, Script script);
    // RETR sends this many bytes less than the file holds.
    void shortenRetrieve(size_t bytes) { shortBy_ = bytes; }
    // The link drops in the middle of a STOR's data.
    void dropDuringStore() { dropInStore_ = true; }
    // RETR sends the file's bytes one at a time, one every kDripMs.
    void dripRetrieve() { dripRetrieve_ = true; }
    // RETR sends this many zero bytes after the file, as a server that never stops.
    void padRetrieve(size_t bytes) { padBy_ = bytes; }
    // RETR sends the file and closes the data connection before it answers, its 150 and
    // 226 in one piece: a fast server whose replies the client reads late.
    void answerRetrieveLate() { lateRetrieve_ = true; }

    std::vector<std::string> commands() const;
    size_t connections() const { return connections_.load(); }
    void putFile(const std::string& name, std::string bytes);
    // The stored bytes, or "<none>".
    std::string file(const std::string& name) const;

private:
    void acceptLoop();
    void serve(int fd);
    // Sends text whole, or in pieces for the drip acts; false when the client left or the server stops.
    bool sendAs(int fd, Act act, const std::string& text);

    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> connections_{0};
    size_t shortBy_ = 0;
    size_t padBy_ = 0;
    bool dropInStore_ = false;
    bool dripRetrieve_ = false;
    bool lateRetrieve_ = false;
    mutable std::mutex mutex_;
    std::map<std::string, Script> scripts_;
    std::vector<std::string> commands_;
    std::map<std::string, std::string> files_;
    std::vector<std::thread> sessions_;
    std::thread acceptor_;
};

}  // namespace halvane::testing
