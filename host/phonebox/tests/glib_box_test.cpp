// The box's timers and waits on the real GLib loop in real time: a bridge on its own
// thread (as a device's read thread is) answers and raises a phone event.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "host/phonebox/telephone_box.h"
#include "host/phonebox/tests/recording_phone_page.h"
#include "platform/eventloop/glib_event_loop.h"
#include "platform/hid/doubles/fake_hid_system.h"
#include "platform/ui/doubles/recording_status_text.h"

namespace halvane {
namespace {

// Ready for each request to send; for each data report "sent", then the same code back
// as the box's answer, from another thread after a few milliseconds.
class ThreadedBridge final : public platform::hid::HidDevice {
public:
    explicit ThreadedBridge(platform::EventLoop& loop) : loop_(loop) {}
    ~ThreadedBridge() override {
        for (std::thread& t : threads_) t.join();
    }
    size_t outputReportLength() const override { return 20; }
    bool write(std::span<const uint8_t> report) override {
        if (report[1] == 0xB4) answer({0x52});
        if (report[1] == 0xA0) {
            answer({0xA2});
            if (report[2] >= 3 && report[3] == 0xFE) answer({0xA0, 5, 0xFE, 0xFE, report[5], 0xFF, 0xFF});
        }
        return true;
    }
    void setHandlers(InputHandler onInput, UnplugHandler) override {
        std::lock_guard<std::mutex> lock(mutex_);
        onInput_ = std::move(onInput);
    }
    void answer(std::vector<uint8_t> data) {
        threads_.emplace_back([this, data] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            loop_.post([this, data] {
                std::lock_guard<std::mutex> lock(mutex_);
                if (onInput_) onInput_(data);
            });
        });
    }

private:
    platform::EventLoop& loop_;
    std::mutex mutex_;
    InputHandler onInput_;
    std::vector<std::thread> threads_;
};

TEST(GlibBox, CommandsAreAnsweredAndEventsArriveInRealTime) {
    platform::GlibEventLoop loop;
    platform::hid::FakeHidSystem hid(loop);
    ThreadedBridge bridge(loop);
    hid.plug({"/dev/hidraw0", BoxLink::kVendorId, BoxLink::kProductId}, bridge);
    platform::ui::RecordingStatusText status;
    testing::RecordingPhonePage page;
    TelephoneBox box(loop, hid, status, page, [] { return BoxDateTime{2026, 12, 13, 9, 30}; });
    box.Start();
    const int64_t connectBy = loop.now() + 2000;
    loop.waitPumping([&] { return box.State().BoxConnected || loop.now() >= connectBy; }, 10);
    ASSERT_TRUE(box.State().BoxConnected);

    EXPECT_TRUE(box.Commands().Dial(0xFF, "123"));
    EXPECT_TRUE(box.Commands().HangUp(1));

    bridge.answer({0xA0, 7, 0xFE, 0xFE, 0x1F, 0x00, 0x0A, 0xFF, 0xFF});
    const int64_t deadline = loop.now() + 2000;
    loop.waitPumping([&] { return !page.calls.empty() || loop.now() >= deadline; }, 10);
    EXPECT_EQ(page.calls, (std::vector<std::string>{"8,1,10,\"*\""}));
}

}  // namespace
}  // namespace halvane
