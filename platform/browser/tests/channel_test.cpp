// The UI side of the bridge against a scripted web end on a socket pair: who
// may call, what a broken or silent peer does to the host.
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "platform/browser/bridge.h"
#include "platform/browser/protocol.h"

namespace platform::browser {
namespace {

struct RecordingHandler final : ExternalHandler {
    std::vector<std::string> calls;
    Outcome invoke(const std::string& name, const std::vector<Value>& args) override {
        calls.push_back(name);
        return Outcome::of(args.empty() ? Value(std::string("none")) : args[0]);
    }
};

struct FakePage final : PageClient {
    uint64_t id = 7;
    std::string uri = "file:///app/index.htm";
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    std::vector<uint64_t> documents;  // the document each call was answered for
    uint64_t pageId() const override { return id; }
    std::string committedUri() const override { return uri; }
    std::shared_ptr<ExternalHandler> externalHandler(uint64_t document) override {
        documents.push_back(document);
        return handler;
    }
};

// The web process's end of one channel, driven by the test.
class FakeWebEnd {
public:
    explicit FakeWebEnd(Bridge& bridge) : bridge_(bridge), token_("process " + std::to_string(++processes)) {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        fd_ = fds[1];
        bridge.attach(fds[0], token_);
    }
    ~FakeWebEnd() {
        if (fd_ >= 0) close(fd_);
    }

    // Writes `bytes` from another thread, as a process that does not wait for the host;
    // it stops when the host hangs up.
    std::thread sendFromThread(std::string bytes) {
        return std::thread([fd = fd_, bytes = std::move(bytes)] {
            for (size_t done = 0; done < bytes.size();) {
                const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (n <= 0) return;
                done += static_cast<size_t>(n);
            }
        });
    }

    // The process ends.
    void hangUp() {
        close(fd_);
        fd_ = -1;
    }

    // The engine brings a page's announcement from this process.
    void announce(uint64_t page) { bridge_.pageAnnounced(page, token_); }

    void send(const std::string& frame) { ASSERT_EQ(write(fd_, frame.data(), frame.size()), ssize_t(frame.size())); }
    void call(uint32_t seq, uint64_t page, const std::string& name, uint64_t document = 1,
              const std::string& documentUri = "file:///app/index.htm") {
        send(wire::encode(wire::Kind::Call, seq, page, document, name, 0, {wire::makeString("arg")}, documentUri));
    }

    // Makes a call and answers the error of its answer (nullopt: none came).
    std::optional<int32_t> errorOfCall(uint32_t seq, uint64_t page, const std::string& name) {
        call(seq, page, name);
        std::optional<wire::Message> answer = next();
        if (!answer) return std::nullopt;
        EXPECT_EQ(answer->seq, seq);
        return answer->error;
    }

    // Lets the host read what was sent (no answer is expected).
    void settle() {
        const gint64 until = g_get_monotonic_time() + 50000;
        while (g_get_monotonic_time() < until) {
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
        }
    }

    // Runs the host's loop until a message arrives; nullopt on end of stream or after 5 s.
    std::optional<wire::Message> next() {
        const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
        while (g_get_monotonic_time() < deadline) {
            bool corrupt = false;
            if (auto m = reader_.next(corrupt)) return m;
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                char buf[4096];
                const ssize_t n = read(fd_, buf, sizeof buf);
                if (n <= 0) return std::nullopt;
                reader_.append(buf, static_cast<size_t>(n));
            }
        }
        return std::nullopt;
    }

private:
    static inline int processes = 0;
    Bridge& bridge_;
    std::string token_;
    int fd_ = -1;
    wire::FrameReader reader_;
};

class ChannelTest : public ::testing::Test {
protected:
    Bridge bridge{OriginPolicy({"file:///app/"})};
    FakePage page;
    void SetUp() override { bridge.addPage(&page); }
    void TearDown() override { bridge.removePage(&page); }
};

TEST_F(ChannelTest, CallsAreAnsweredOnlyForAnnouncedPagesOfAllowedOrigins) {
    FakeWebEnd web(bridge);
    web.call(1, 7, "Before");  // the page was never announced on this channel
    std::optional<wire::Message> first = web.next();
    web.announce(7);
    web.call(2, 7, "Allowed");
    std::optional<wire::Message> second = web.next();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->seq, 1u);
    EXPECT_EQ(first->error, hresult::kAccessDenied);
    EXPECT_EQ(second->seq, 2u);
    EXPECT_EQ(second->error, 0);
    EXPECT_EQ(page.handler->calls, (std::vector<std::string>{"Allowed"}));

    // The renderer's word is not taken: the page's own committed URL decides.
    page.uri = "http://elsewhere/";
    web.call(3, 7, "AfterNavigation", 2, "http://elsewhere/");
    std::optional<wire::Message> third = web.next();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->error, hresult::kAccessDenied);
    EXPECT_EQ(page.handler->calls.size(), 1u);
}

TEST_F(ChannelTest, FirstCallOfANewDocumentWaitsForItsCommit) {
    FakeWebEnd web(bridge);
    web.announce(7);
    web.call(1, 7, "Old", 1, "file:///app/index.htm");
    ASSERT_TRUE(web.next());
    // The engine reports the commit of next.htm only after its first call arrived.
    page.uri = "http://elsewhere/";
    g_timeout_add(50, [](gpointer p) -> gboolean {
        static_cast<FakePage*>(p)->uri = "file:///app/next.htm";
        return G_SOURCE_REMOVE;
    }, &page);
    web.call(2, 7, "New", 2, "file:///app/next.htm#part");
    std::optional<wire::Message> answer = web.next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error, 0);
    EXPECT_EQ(page.documents, (std::vector<uint64_t>{1, 2}));
}

TEST_F(ChannelTest, FirstCallOfANewPageWaitsForItsAnnouncement) {
    FakeWebEnd web(bridge);
    // The engine brings the page's announcement only after its first call arrived.
    struct Late {
        FakeWebEnd& web;
    } late{web};
    g_timeout_add(50, [](gpointer data) -> gboolean {
        static_cast<Late*>(data)->web.announce(7);
        return G_SOURCE_REMOVE;
    }, &late);
    EXPECT_EQ(web.errorOfCall(1, 7, "First"), 0);
    EXPECT_EQ(page.handler->calls, (std::vector<std::string>{"First"}));
}

TEST_F(ChannelTest, ClaimedUrlDoesNotGrantAccess) {
    FakeWebEnd web(bridge);
    web.announce(7);
    page.uri = "http://elsewhere/";
    web.call(1, 7, "Lying", 1, "file:///app/index.htm");
    std::optional<wire::Message> answer = web.next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error, hresult::kAccessDenied);
    EXPECT_TRUE(page.handler->calls.empty());
}

TEST_F(ChannelTest, OnlyTheProcessTheEngineShowsAPageInSpeaksForIt) {
    // A compromised renderer calls for a page (ids are easy to guess) before the page's own
    // process has announced it and after.
    FakeWebEnd intruder(bridge);
    EXPECT_EQ(intruder.errorOfCall(1, 7, "Early"), hresult::kAccessDenied);
    FakeWebEnd owner(bridge);
    owner.announce(7);
    EXPECT_EQ(intruder.errorOfCall(2, 7, "Late"), hresult::kAccessDenied);

    // The page's own process has its calls and the host's requests.
    EXPECT_EQ(owner.errorOfCall(3, 7, "Own"), 0);
    EXPECT_EQ(bridge.runScript(page, "1", std::chrono::milliseconds(100)).error->number, hresult::kTimeout);
    std::optional<wire::Message> request = owner.next();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, wire::Kind::Exec);
    intruder.hangUp();
    owner.settle();
    EXPECT_TRUE(bridge.connected(page));
    EXPECT_EQ(page.handler->calls, (std::vector<std::string>{"Own"}));
}

TEST_F(ChannelTest, APageGoesToTheProcessThatAnnouncesItNext) {
    // The page is loaded again in a new process, whether or not the host has read the end of
    // the old one yet.
    for (const bool endRead : {true, false}) {
        FakeWebEnd first(bridge);
        first.announce(7);
        first.settle();
        if (endRead) {
            first.hangUp();
            first.settle();
        }
        FakeWebEnd second(bridge);
        second.announce(7);
        EXPECT_EQ(second.errorOfCall(1, 7, "Again"), 0);
        if (!endRead) {
            EXPECT_EQ(first.errorOfCall(2, 7, "Stale"), hresult::kAccessDenied);
        }
        EXPECT_EQ(page.handler->calls, (std::vector<std::string>{"Again"}));
        page.handler->calls.clear();
    }
}

// The bytes of a frame whose payload is `payload` (marker as encode() writes it).
std::string framed(const std::string& payload) {
    std::string frame = wire::encode(wire::Kind::Ping, 0, 0, 0, {}, 0).substr(0, 8);
    const uint32_t len = static_cast<uint32_t>(payload.size());
    std::memcpy(frame.data(), &len, 4);
    return frame + payload;
}

// Bytes of address space the process has mapped now.
size_t mappedBytes() {
    size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

TEST_F(ChannelTest, AFrameTooBigForMemoryEndsOnlyItsOwnChannel) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
    // Millions of one-byte values, and one value larger than the memory left.
    std::string manyValues = wire::encode(wire::Kind::Call, 1, 8, 1, "Name", 0).substr(8);
    const uint32_t count = 20u * 1024u * 1024u;
    std::memcpy(manyValues.data() + manyValues.size() - 4, &count, 4);
    manyValues = framed(manyValues + std::string(count, static_cast<char>(wire::Tag::Undefined)));
    const std::string hugeValue = wire::encode(wire::Kind::Call, 1, 8, 1, "Name", 0,
                                               {wire::makeString(std::string(160u << 20, 'x'))});
    FakePage other;
    other.id = 8;
    bridge.addPage(&other);
    // In a process of its own whose address space can grow by a little more than the frame:
    // the channel that sent it closes, the other one is still served.
    auto sendAndCarryOn = [&](const std::string& frame) {
        FakeWebEnd owner(bridge), hostile(bridge);
        owner.announce(7);
        hostile.announce(8);
        owner.settle();
        const rlim_t limit = mappedBytes() + (192u << 20);
        const rlimit tight{limit, limit};
        if (setrlimit(RLIMIT_AS, &tight) != 0) _exit(2);
        std::thread writer = hostile.sendFromThread(frame);
        const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
        while (bridge.connected(other) && g_get_monotonic_time() < deadline) {
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
        }
        writer.join();
        owner.call(1, 7, "StillServed");
        std::optional<wire::Message> answer = owner.next();
        _exit(!bridge.connected(other) && answer && answer->error == 0 ? 0 : 3);
    };
    const struct {
        const char* name;
        const std::string& frame;
    } cases[] = {{"many values", manyValues}, {"a huge value", hugeValue}};
    for (const auto& c : cases) EXPECT_EXIT(sendAndCarryOn(c.frame), ::testing::ExitedWithCode(0), "") << c.name;
    bridge.removePage(&other);
}

TEST_F(ChannelTest, CorruptStreamClosesTheChannelAndFailsItsRequests) {
    FakeWebEnd web(bridge);
    web.announce(7);
    web.settle();
    ASSERT_TRUE(bridge.connected(page));
    web.send(std::string(16, 'z'));
    EXPECT_FALSE(web.next());  // end of stream: the host hung up
    EXPECT_FALSE(bridge.connected(page));
    EXPECT_EQ(bridge.runScript(page, "1", std::chrono::milliseconds(0)).error->number, hresult::kDisconnected);
}

TEST_F(ChannelTest, AnEndedProcessFailsItsWaitingRequestsAtOnceAndANewOneTakesThePage) {
    FakeWebEnd gone(bridge);
    gone.announce(7);
    gone.settle();
    // The engine's news comes while the host waits, before the socket says anything.
    struct Ending {
        Bridge& bridge;
        FakePage& page;
    } ending{bridge, page};
    g_timeout_add(50, [](gpointer data) -> gboolean {
        auto* e = static_cast<Ending*>(data);
        e->bridge.processEnded(e->page);
        return G_SOURCE_REMOVE;
    }, &ending);
    Outcome o = bridge.runScript(page, "while (true) {}", std::chrono::milliseconds(10000));
    ASSERT_FALSE(o.ok());
    EXPECT_EQ(o.error->number, hresult::kDisconnected);
    EXPECT_FALSE(bridge.connected(page));

    FakeWebEnd again(bridge);
    again.announce(7);
    EXPECT_EQ(again.errorOfCall(1, 7, "Reloaded"), 0);
    EXPECT_EQ(page.handler->calls, (std::vector<std::string>{"Reloaded"}));
}

TEST_F(ChannelTest, SilentPageTimesOutAndItsLateAnswerIsDropped) {
    FakeWebEnd web(bridge);
    web.announce(7);
    web.settle();
    Outcome o = bridge.runScript(page, "while (true) {}", std::chrono::milliseconds(100));
    ASSERT_FALSE(o.ok());
    EXPECT_EQ(o.error->number, hresult::kTimeout);
    std::optional<wire::Message> request = web.next();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, wire::Kind::Exec);
    // The late answer is ignored; the next request gets its own.
    web.send(wire::encode(wire::Kind::Result, request->seq, 0, 0, {}, 0));
    web.send(wire::encode(wire::Kind::Result, request->seq + 1, 0, 0, {}, 0, {wire::makeInt(42)}));
    Outcome next = bridge.runScript(page, "42", std::chrono::milliseconds(2000));
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next.value, Value(int32_t{42}));
}

TEST_F(ChannelTest, WaitEndedByTheLoopFailsAsAborted) {
    FakeWebEnd web(bridge);
    web.announce(7);
    web.settle();
    // A loop told to quit returns from its wait without the answer.
    bridge.setExclusiveWait([](const std::function<bool()>&) {});
    Outcome o = bridge.runScript(page, "1", std::chrono::milliseconds(0));
    ASSERT_FALSE(o.ok());
    EXPECT_EQ(o.error->number, hresult::kAbort);
}

}  // namespace
}  // namespace platform::browser
