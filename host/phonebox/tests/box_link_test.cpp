/*
 * Drives BoxLink against a fake HID system with a simulated bridge and box: which device is
 * chosen, the UART set-up written once the arrival is handled, sending in 14-byte chunks paced by
 * the bridge's reports with 3000 ms timeouts, retries and a give-up, the bounds of both rings, and
 * what unplugging, a failed read and a returning box do to the link.
 */
#include "host/phonebox/box_link.h"

#include <gtest/gtest.h>

#include <numeric>

#include "host/phonebox/tests/sim/sim_box.h"
#include "platform/hid/doubles/fake_hid_system.h"
#include "platform/ui/doubles/recording_status_text.h"

namespace halvane {
namespace {

using Bytes = std::vector<uint8_t>;

class BoxLinkTest : public ::testing::Test {
protected:
    void plugBox(uint16_t vid = BoxLink::kVendorId, uint16_t pid = BoxLink::kProductId, std::string path = "/dev/hidraw3",
                 std::string openError = {}) {
        hid.plug({std::move(path), vid, pid}, bridge, std::move(openError));
    }
    void start() {
        link = std::make_unique<BoxLink>(loop, hid, status, state);
        link->Start();
    }
    // A box attached and set up; the record of what was written starts empty.
    void attached() {
        plugBox();
        start();
        // One millisecond lets the loop handle the arrival; only then is the UART set up and
        // BoxConnected set.
        loop.advance(1);
        ASSERT_TRUE(state.BoxConnected);
        // Clearing the set-up writes lets each test see only its own reports.
        bridge.written.clear();
    }
    std::vector<Bytes> commands() const { return bridge.commands(); }
    static Bytes data(uint8_t first, size_t n) {
        Bytes b(n);
        std::iota(b.begin(), b.end(), first);
        return b;
    }

    platform::FakeEventLoop loop;
    platform::hid::FakeHidSystem hid{loop};
    sim::SimBridge bridge{loop};
    sim::SimBox box{loop, bridge};
    platform::ui::RecordingStatusText status;
    BoxState state;
    std::unique_ptr<BoxLink> link;
};

TEST_F(BoxLinkTest, FindsOnlyTheBoxAmongTheDevicesAndSetsItsUartUpOnceTheArrivalIsHandled) {
    sim::SimBridge other{loop};
    // Right vendor with the wrong product, then the wrong vendor with the right product: neither
    // is taken, and nothing is written to either.
    hid.plug({"/dev/hidraw0", BoxLink::kVendorId, 0x0001}, other);
    hid.plug({"/dev/hidraw1", 0x046D, BoxLink::kProductId}, other);
    plugBox();
    start();
    EXPECT_TRUE(link->BoxAttached());
    // The link attaches during Start, but BoxConnected and the set-up wait until the arrival is
    // handled.
    EXPECT_FALSE(state.BoxConnected);
    EXPECT_TRUE(bridge.written.empty());
    EXPECT_TRUE(other.written.empty());

    loop.advance(1);
    EXPECT_TRUE(state.BoxConnected);
    EXPECT_EQ(status.current(), "设备已经连接");
    // The set-up is a B0 report with the 4800 baud divisor 02 70, as in BaudDivisors, and a B3
    // report with format byte 0x14.
    EXPECT_EQ(commands(), (std::vector<Bytes>{{0xB0, 0x03, 0x00, 0x02, 0x70}, {0xB3, 0x01, 0x14}}));
    EXPECT_EQ(bridge.baud, 4800);

    // A later device change leaves the attached box alone.
    hid.deviceChanged();
    loop.advance(1);
    EXPECT_EQ(commands().size(), 2u);
    // enumerations stays 1: an attached link does not look for devices again.
    EXPECT_EQ(hid.enumerations(), 1);
}

TEST_F(BoxLinkTest, TheBridgeIsTheInterfaceThatTakesItsReportsAndStaysAcrossOtherDeviceChanges) {
    using Info = platform::hid::HidDeviceInfo;
    constexpr uint16_t v = BoxLink::kVendorId, p = BoxLink::kProductId;
    // The fourth field reads as the interface number and the fifth as the output report length,
    // nullopt when unknown; the bridge wins by taking output reports, by a long enough output, by
    // the lower interface, by a known length, and when both are alike by being listed first.
    const struct {
        const char* name;
        Info other;
        Info box;  // the bridge
        bool boxListedFirst;
    } cases[] = {
        {"the other takes no output", {"/dev/hidraw2", v, p, 0, size_t{0}}, {"/dev/hidraw3", v, p, 1, size_t{20}}, false},
        {"the other's output is too short", {"/dev/hidraw2", v, p, 0, size_t{5}}, {"/dev/hidraw3", v, p, 3, size_t{17}},
         false},
        {"lowest interface first", {"/dev/hidraw2", v, p, 2, size_t{64}}, {"/dev/hidraw3", v, p, 1, size_t{20}}, false},
        {"a known descriptor first", {"/dev/hidraw2", v, p, 0, std::nullopt}, {"/dev/hidraw3", v, p, 1, size_t{20}},
         false},
        {"both alike", {"/dev/hidraw3", v, p}, {"/dev/hidraw2", v, p}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link.reset();
        hid.unplug("/dev/hidraw2");
        hid.unplug("/dev/hidraw3");
        bridge.written.clear();
        sim::SimBridge other{loop};
        if (c.boxListedFirst) hid.plug(c.box, bridge);
        hid.plug(c.other, other);
        if (!c.boxListedFirst) hid.plug(c.box, bridge);
        start();
        loop.advance(1);
        ASSERT_TRUE(state.BoxConnected);
        EXPECT_EQ(commands().size(), 2u);

        // Any device arriving or going later leaves the link on the bridge.
        sim::SimBridge keyboard{loop};
        hid.plug({"/dev/hidraw9", 0x046D, 0xC31C}, keyboard);
        hid.deviceChanged();
        loop.advance(1);
        bridge.uartToBox.clear();
        // A frame queued after those changes reaches the box's UART whole, and the other interface
        // receives nothing.
        ASSERT_TRUE(link->QueueTxBytes(data(1, 5)));
        loop.advance(100);
        EXPECT_EQ(bridge.uartToBox, data(1, 5));
        EXPECT_TRUE(other.written.empty());
        link.reset();
        hid.unplug("/dev/hidraw9");
    }
}

TEST_F(BoxLinkTest, ABoxWithoutAnInterfaceThatTakesTheBridgesReportsIsNotAttached) {
    // The only interface takes 8-byte output reports, which the link does not take as the bridge,
    // so no set-up is written.
    hid.plug({"/dev/hidraw2", BoxLink::kVendorId, BoxLink::kProductId, 0, size_t{8}}, bridge);
    start();
    loop.advance(1);
    EXPECT_FALSE(link->BoxAttached());
    EXPECT_TRUE(bridge.written.empty());
}

TEST_F(BoxLinkTest, AFrameQueuedBeforeTheArrivalIsHandledStartsItsHandshakeFirst) {
    // The frame queued before the arrival is handled gets its B4 00 request written ahead of the
    // set-up reports; neverReady keeps the frame itself from following.
    bridge.neverReady = true;
    plugBox();
    start();
    EXPECT_TRUE(link->QueueTxBytes(Bytes{0xFE, 0xFE, 0x80, 0xFF, 0xFF}));
    loop.advance(1);
    EXPECT_EQ(commands(), (std::vector<Bytes>{{0xB4, 0x00}, {0xB0, 0x03, 0x00, 0x02, 0x70}, {0xB3, 0x01, 0x14}}));
}

TEST_F(BoxLinkTest, ADeviceThatCannotBeOpenedIsNotAttached) {
    // Opening fails with this error: the device stays detached, no status text appears and frames
    // are refused.
    plugBox(BoxLink::kVendorId, BoxLink::kProductId, "/dev/hidraw3", "permission denied");
    start();
    loop.advance(10);
    EXPECT_FALSE(link->BoxAttached());
    EXPECT_FALSE(state.BoxConnected);
    EXPECT_TRUE(status.texts().empty());
    EXPECT_FALSE(link->QueueTxBytes(Bytes{1}));
}

TEST_F(BoxLinkTest, BaudDivisors) {
    attached();
    // Accepted rates run from 300 to 3000000 inclusive, and 1464 and 1465 show where the first
    // divisor byte drops from 08 to 07; a rate outside writes nothing and returns false.
    const struct {
        int32_t baud;
        std::optional<Bytes> xy;
    } cases[] = {{300, Bytes{0x08, 0x27}},     {1200, Bytes{0x08, 0x09}},   {1464, Bytes{0x08, 0x07}},
                 {1465, Bytes{0x07, 0xFE}},    {4800, Bytes{0x02, 0x70}},   {9600, Bytes{0x01, 0x37}},
                 {115200, Bytes{0x00, 0x19}},  {3000000, Bytes{0x00, 0x00}}, {299, std::nullopt},
                 {3000001, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        bridge.written.clear();
        EXPECT_EQ(link->SetUartFormat(c.baud, 0x14, 0x00), c.xy.has_value());
        if (!c.xy) {
            EXPECT_TRUE(bridge.written.empty());
            continue;
        }
        // Each accepted rate writes its divisor in a B0 report, then the given format byte, 0x14,
        // in a B3 report.
        EXPECT_EQ(commands(), (std::vector<Bytes>{{0xB0, 0x03, 0x00, (*c.xy)[0], (*c.xy)[1]}, {0xB3, 0x01, 0x14}}));
    }
}

TEST_F(BoxLinkTest, SendsInChunksOfFourteenOnEachReadyKeepingTheReportTail) {
    attached();
    bridge.neverReady = true;
    // With these settings the bridge's own reports play no part, so the three reports sent below
    // pace the chunks.
    bridge.dropSent = 100;
    const Bytes frame = data(0, 30);
    ASSERT_TRUE(link->QueueTxBytes(frame));
    EXPECT_EQ(commands(), (std::vector<Bytes>{{0xB4, 0x00}}));
    // The request's report still carries what the set-up left after its two bytes.
    EXPECT_EQ(bridge.written.back().bytes[3], 0x14);

    // Each of these three reports releases one chunk: 14, 14 and the last 2 of the 30 bytes.
    for (uint8_t ready : {0x52, 0xA1, 0x52}) {
        bridge.sendReport({ready});
        loop.advance(1);
    }
    ASSERT_EQ(commands().size(), 4u);
    EXPECT_EQ(commands()[1], (Bytes{0xA0, 14, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(commands()[3], (Bytes{0xA0, 2, 28, 29}));
    // Bytes past a short chunk are those of the chunk before.
    EXPECT_EQ(bridge.written.back().bytes[5], 16);
    EXPECT_EQ(bridge.uartToBox, frame);
    // The link stays busy after the last chunk until an A2 report comes; A2 ends the send and
    // disarms the timeout without writing.
    EXPECT_TRUE(link->TxBusy());

    bridge.sendReport({0xA2});
    loop.advance(1);
    EXPECT_FALSE(link->TxBusy());
    EXPECT_FALSE(link->SendTimeoutArmed());
    EXPECT_EQ(commands().size(), 4u);
}

TEST_F(BoxLinkTest, RingHoldsAtMost1023BytesAndCrossesItsEndInOrder) {
    attached();
    bridge.neverReady = true;
    // An empty frame is refused; 1023 bytes fill the ring and one more byte is refused.
    EXPECT_FALSE(link->QueueTxBytes(Bytes{}));
    EXPECT_TRUE(link->QueueTxBytes(Bytes(1023, 0x11)));
    EXPECT_FALSE(link->QueueTxBytes(Bytes{0x22}));
    EXPECT_EQ(link->TxRing().queued(), 1023u);

    // Once those 1023 have gone, the ring's indexes stand at 1023: the next frame crosses the end.
    bridge.neverReady = false;
    bridge.dropSent = 0;
    bridge.uartTiming = false;
    bridge.sendReport({0x52});
    // After one ready report, the 1000 ms advance sends all 1023 bytes, leaving the read index at
    // 1023.
    loop.advance(1000);
    ASSERT_TRUE(link->TxRing().empty());
    ASSERT_EQ(link->TxRing().readIndex(), 1023u);
    bridge.uartToBox.clear();
    const Bytes frame = data(100, 10);
    ASSERT_TRUE(link->QueueTxBytes(frame));
    loop.advance(100);
    EXPECT_EQ(bridge.uartToBox, frame);
    EXPECT_TRUE(link->TxRing().empty());
    EXPECT_FALSE(link->TxBusy());
}

TEST_F(BoxLinkTest, AReadyWithNothingQueuedArmsATimeOutThatTicksWithoutEffect) {
    attached();
    // A ready report with an empty ring arms the send timeout; 9500 ms of its ticks write nothing,
    // and A2 disarms it.
    bridge.sendReport({0x52});
    loop.advance(1);
    EXPECT_TRUE(link->SendTimeoutArmed());
    EXPECT_FALSE(link->TxBusy());
    loop.advance(9500);
    EXPECT_TRUE(bridge.written.empty());
    bridge.sendReport({0xA2});
    loop.advance(1);
    EXPECT_FALSE(link->SendTimeoutArmed());
}

TEST_F(BoxLinkTest, LostSentReportsCostThreeSecondsEachAndNeverStallTheLink) {
    attached();
    bridge.uartTiming = false;
    // Two sent reports go unanswered, yet the frame still goes out as B4 and three chunks, and the
    // link ends idle with all 30 bytes at the UART.
    bridge.dropSent = 2;
    const Bytes frame = data(40, 30);
    ASSERT_TRUE(link->QueueTxBytes(frame));
    loop.advance(10000);
    // B4, A0 at ready; the next two chunks go unasked, 3000 ms apart, with no B4 between.
    std::vector<Bytes> sent = commands();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], (Bytes{0xB4, 0x00}));
    EXPECT_EQ(sent[1][1], 14);
    EXPECT_EQ(sent[2][1], 14);
    EXPECT_EQ(sent[3][1], 2);
    EXPECT_EQ(bridge.written[2].at - bridge.written[1].at, 3000);
    EXPECT_EQ(bridge.written[3].at - bridge.written[2].at, 3000);
    EXPECT_EQ(bridge.uartToBox, frame);
    EXPECT_FALSE(link->TxBusy());
}

TEST_F(BoxLinkTest, ARequestToSendLeftUnansweredOnceIsAskedAgainAfterTheTimeOut) {
    const struct {
        const char* name;
        int dropReady;
        int failWrites;
    } cases[] = {{"ready lost", 1, 0}, {"request not written", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link.reset();
        hid.unplug("/dev/hidraw3");
        attached();
        bridge.uartToBox.clear();
        // One case loses the bridge's ready answer and the other fails the first request's write;
        // both leave the request pending until its 3000 ms timeout asks again.
        bridge.dropReady = c.dropReady;
        bridge.failWrites = c.failWrites;
        const Bytes frame = data(1, 5);
        const int64_t queuedAt = loop.now();
        ASSERT_TRUE(link->QueueTxBytes(frame));
        // 2999 ms after queuing nothing has reached the UART; within the next 100 ms the second B4
        // goes at exactly 3000 ms and the frame follows.
        loop.advance(2999);
        EXPECT_TRUE(bridge.uartToBox.empty());
        EXPECT_TRUE(link->RequestPending());
        loop.advance(100);
        ASSERT_EQ(commands().size(), 3u);
        EXPECT_EQ(commands()[1], (Bytes{0xB4, 0x00}));
        EXPECT_EQ(bridge.written[1].at - queuedAt, 3000);
        EXPECT_EQ(bridge.uartToBox, frame);
        EXPECT_FALSE(link->RequestPending());
        EXPECT_EQ(link->TxDroppedBytes(), 0u);
    }
}

TEST_F(BoxLinkTest, ABridgeThatNeverGetsReadyIsAskedThriceAndItsFramesNeverGoOutLater) {
    attached();
    bridge.neverReady = true;
    ASSERT_TRUE(link->QueueTxBytes(data(1, 5)));
    loop.advance(1000);
    // A second frame asks again at once; it does not put the give-up off.
    ASSERT_TRUE(link->QueueTxBytes(data(10, 4)));
    loop.advance(60000);
    std::vector<int64_t> asked;
    for (const sim::WrittenReport& r : bridge.written) asked.push_back(r.at - bridge.written[0].at);
    // Requests at 0, 3000 and 6000 ms count from the first; the extra one at 1000 ms is the second
    // frame's.
    EXPECT_EQ(asked, (std::vector<int64_t>{0, 1000, 3000, 6000}));
    EXPECT_FALSE(link->RequestPending());
    EXPECT_TRUE(link->TxRing().empty());
    // At the give-up the ring is emptied, and both frames' 5 + 4 bytes are counted as dropped.
    EXPECT_EQ(link->TxDroppedBytes(), 9u);

    // The bridge answers again: the next command goes alone.
    bridge.neverReady = false;
    const Bytes next = data(50, 6);
    ASSERT_TRUE(link->QueueTxBytes(next));
    loop.advance(1000);
    EXPECT_EQ(bridge.uartToBox, next);
}

TEST_F(BoxLinkTest, InputReportsAreBoundedByTheirOwnLength) {
    attached();
    // The A0 report's length byte claims 50 bytes but the report holds 3; the ring ends with 3
    // bytes, 1 first, and nothing is written back to the bridge.
    bridge.sendReport({0x55, 0x01});
    bridge.sendReport({0xA0, 50, 1, 2, 3});
    bridge.sendReport({0xA0});
    loop.advance(5);
    EXPECT_TRUE(bridge.written.empty());
    ASSERT_EQ(link->RxRing().queued(), 3u);
    EXPECT_EQ(link->RxRing().pop(), 1);

    // Nobody drains the ring here: what does not fit is dropped, unread bytes stay.
    link->RxRing().clear();
    // 80 reports of 14 bytes give 1120; the ring keeps the first 1023, each report's bytes equal
    // to its index, and counts the other 97 as overflow.
    for (int i = 0; i < 80; ++i) {
        Bytes report{0xA0, 14};
        for (int j = 0; j < 14; ++j) report.push_back(static_cast<uint8_t>(i));
        bridge.sendReport(report);
    }
    loop.advance(5);
    EXPECT_EQ(link->RxRing().queued(), 1023u);
    EXPECT_EQ(link->RxOverflowBytes(), 80u * 14 - 1023);
    EXPECT_EQ(link->RxRing().pop(), 0);
}

TEST_F(BoxLinkTest, UnplugDetachesAtOnceAndAReturningBoxStartsClean) {
    attached();
    bridge.neverReady = true;
    ASSERT_TRUE(link->QueueTxBytes(data(0, 5)));
    // The bridge and its device go; one loop pass detaches the link and queuing fails, but the 5
    // queued bytes stay in the ring until a box returns.
    bridge.unplug();
    hid.unplug("/dev/hidraw3");
    loop.pumpOnce();
    EXPECT_FALSE(link->BoxAttached());
    EXPECT_FALSE(link->QueueTxBytes(Bytes{1}));
    loop.advance(1);
    EXPECT_FALSE(state.BoxConnected);
    EXPECT_EQ(status.current(), "设备拨出");
    EXPECT_EQ(link->TxRing().queued(), 5u);

    bridge.plugBackIn();
    bridge.neverReady = false;
    plugBox();
    hid.deviceChanged();
    loop.advance(1);
    EXPECT_TRUE(state.BoxConnected);
    EXPECT_EQ(status.current(), "设备已经连接");
    // The returning box starts with an empty transmit ring and nothing in flight.
    EXPECT_TRUE(link->TxRing().empty());
    EXPECT_FALSE(link->TxBusy());
}

TEST_F(BoxLinkTest, AFailedReadDetachesAndABoxStillThereIsAttachedAgainAtOnce) {
    attached();
    bridge.readFails();
    loop.advance(1);
    // One failing read shows the detach text and, because the device is still plugged in, the
    // connect text again within the same millisecond, with the set-up written anew.
    EXPECT_EQ(status.texts(), (std::vector<std::string>{"设备已经连接", "设备拨出", "设备已经连接"}));
    EXPECT_TRUE(link->BoxAttached());
    EXPECT_TRUE(state.BoxConnected);
    EXPECT_EQ(commands(), (std::vector<Bytes>{{0xB0, 0x03, 0x00, 0x02, 0x70}, {0xB3, 0x01, 0x14}}));

    const Bytes frame = data(7, 5);
    ASSERT_TRUE(link->QueueTxBytes(frame));
    loop.advance(100);
    EXPECT_EQ(bridge.uartToBox, frame);
}

TEST_F(BoxLinkTest, OutputReportsHaveTheDeclaredLengthWithZerosPastTwentyBytes) {
    // Each report starts with report ID 0 and the set-up bytes, then zeros to 20 bytes, cut or
    // padded to the declared output length: for 8 that is 00 B0 03 00 02 70 00 00.
    for (size_t length : {8u, 20u, 64u}) {
        SCOPED_TRACE(length);
        bridge.outputLength = length;
        bridge.written.clear();
        link.reset();
        hid.unplug("/dev/hidraw3");
        plugBox();
        start();
        loop.advance(1);
        ASSERT_EQ(bridge.written.size(), 2u);
        Bytes expected{0x00, 0xB0, 0x03, 0x00, 0x02, 0x70};
        expected.resize(20, 0);
        expected.resize(length, 0);
        EXPECT_EQ(bridge.written[0].bytes, expected);
    }
}

}  // namespace
}  // namespace halvane
