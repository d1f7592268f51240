// One channel to one web process: a socket carrying framed messages, the host
// objects that process's pages hold, and the synchronous requests made to it.
#pragma once

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/browser/brief_poll.h"
#include "platform/browser/protocol.h"
#include "platform/browser/value.h"

namespace platform::browser {

class Bridge;

class Channel : public std::enable_shared_from_this<Channel> {
public:
    // Takes ownership of `fd` (a connected stream socket); `token` is the secret the
    // process's pages announce themselves with.
    Channel(Bridge& bridge, int fd, std::string token);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    void start();
    bool closed() const { return closed_; }
    const std::string& token() const { return token_; }
    // Stops serving the socket (fd events off) while another process is waited on.
    void setHeld(bool held);
    // Ends the channel: pending requests fail, host objects are dropped.
    void close();

    // A synchronous request to a page of this process; waits exclusively.
    Outcome request(wire::Kind kind, uint64_t page, uint64_t handle, const std::string& name,
                    const std::vector<Value>& args, std::chrono::milliseconds timeout);
    // Tells the process that the host dropped a page object.
    void releasePageObject(uint64_t handle);

    // Converts between host values and wire values of this process.
    wire::WireValue toWire(const Value& v);
    Value fromWire(const wire::WireValue& w);

private:
    struct Source;
    // A page's call whose handler is still running.
    struct RunningCall {
        uint32_t seq;
        gint64 waitsAt;  // monotonic time from which the call counts as waiting
        bool told;       // the page has been told to stay live meanwhile
    };
    struct HostEntry {
        HostObjectPtr object;
        uint64_t deliveries = 0;  // times handed to pages and not yet released
    };

    static gboolean dispatchThunk(gpointer self);
    void dispatch(GIOCondition revents);
    void serve(GIOCondition revents);
    // Reads what the socket holds; false when the stream has ended.
    bool readAvailable();
    void handle(wire::Message& m);
    void handleCall(wire::Message& m);
    void handleHostAccess(wire::Message& m);
    // Keeps the call-waits source due at the first running call not yet told.
    void armCallWaits();
    void tellWaitingCalls();
    // The allow-list's verdict on a page's committed URL, kept while that URL stays.
    bool allowed(uint64_t page, const std::string& uri);
    void reply(uint32_t seq, const Outcome& o, bool methodMark = false);
    void send(std::string frame);
    void flush();
    void updateEvents();
    std::vector<Value> argsOf(const wire::Message& m);

    Bridge& bridge_;
    int fd_;
    std::string token_;
    GSource* source_ = nullptr;
    GSource* callWaits_ = nullptr;
    std::vector<RunningCall> calls_;
    std::unordered_map<uint64_t, std::pair<std::string, bool>> verdicts_;
    gpointer fdTag_ = nullptr;
    int events_ = 0;  // what the fd is watched for now
    bool held_ = false;
    bool closed_ = false;
    wire::FrameReader reader_;
    BriefPoll nextFramePoll_;
    gint64 idleSince_ = 0;  // when the last dispatch ended
    std::string out_;
    size_t outStart_ = 0;
    uint32_t nextSeq_ = 0;
    std::set<uint32_t> awaiting_;
    std::map<uint32_t, wire::Message> results_;
    std::unordered_map<uint64_t, HostEntry> hosts_;
    std::unordered_map<const HostObject*, uint64_t> hostHandles_;
    std::unordered_map<uint64_t, uint64_t> lastDocument_;  // page -> document of its last call
    uint64_t nextHost_ = 0;
};

}  // namespace platform::browser
