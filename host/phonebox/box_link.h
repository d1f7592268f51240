// The host side of the box's HID-to-UART bridge: finds the box's bridge (1908:083F, the
// interface that takes the bridge's output reports) among the HID devices and keeps it
// until it is unplugged, sets the bridge's UART up when it arrives, sends queued box
// frames in data reports of at most 14 bytes with the bridge's ready/sent handshake and a
// 3000 ms time-out, and puts the UART bytes it receives into RxRing. A request to send
// that gets no ready is asked again; when the last ask goes unanswered too, the frames
// waiting are dropped, so they never go out ahead of a later command.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "host/phonebox/box_state.h"
#include "host/phonebox/byte_ring.h"
#include "platform/eventloop/event_loop.h"
#include "platform/eventloop/loop_timer.h"
#include "platform/hid/hid_system.h"
#include "platform/ui/status_text.h"

namespace halvane {

// What the box commands need of the link.
class BoxTransport {
public:
    virtual ~BoxTransport() = default;
    // Appends a box frame to TxRing and starts sending it; false when the box is not
    // attached, the ring lacks room, or the frame is empty (nothing is queued then).
    virtual bool QueueTxBytes(std::span<const uint8_t> bytes) = 0;
    virtual bool BoxAttached() const = 0;
};

class BoxLink final : public BoxTransport {
public:
    static constexpr uint16_t kVendorId = 0x1908;
    static constexpr uint16_t kProductId = 0x083F;
    // WM_BOXSTATE's wParam; lParam 1 found, 0 unplugged.
    static constexpr int32_t kBoxStateParam = 90;
    static constexpr uint32_t kSendTimeoutMs = 3000;
    // Asks for ready in all, each waited for kSendTimeoutMs: 9 s, past the longest wait of a
    // box command (7.55 s), so the frames dropped belong to commands that failed already.
    static constexpr int kRequestTries = 3;
    static constexpr size_t kMaxChunk = 14;
    // A data report with its report id: the least output report the bridge's interface declares.
    static constexpr size_t kBridgeReportLength = 3 + kMaxChunk;
    static constexpr size_t kOutputReportSize = 20;
    static constexpr int32_t kBaud = 4800;
    static constexpr uint8_t kUartFormat = 0x14;
    static constexpr const char* kConnectedText = "设备已经连接";
    static constexpr const char* kUnpluggedText = "设备拨出";

    BoxLink(platform::EventLoop& loop, platform::hid::HidSystem& hid, platform::ui::StatusTextSink& status,
            BoxState& state);
    ~BoxLink() override;
    BoxLink(const BoxLink&) = delete;
    BoxLink& operator=(const BoxLink&) = delete;

    // Sets the device-change handler, which scans at once (a box present at start-up is
    // attached now) and at every later arrival or removal.
    void Start();
    // dkUsbDeviceChange: while no box is attached, try its bridge interfaces until one is
    // checked out.
    void dkUsbDeviceChange();

    bool BoxAttached() const override { return attached_; }
    bool QueueTxBytes(std::span<const uint8_t> bytes) override;
    // One bridge command now, from OutputReport's byte 1 on; false while detached.
    bool SendHidCommand(std::span<const uint8_t> bytes);
    // The baud rate (300 … 3 000 000) and format commands; false while detached or out of range.
    bool SetUartFormat(int32_t baud, uint8_t formatByte, uint8_t param);

    ByteRing& RxRing() { return rx_; }
    const ByteRing& TxRing() const { return tx_; }
    bool TxBusy() const { return txBusy_; }
    bool SendTimeoutArmed() const { return sendOverTimer_.enabled(); }
    bool RequestPending() const { return requestTimer_.enabled(); }
    // Received bytes that found RxRing full and were dropped.
    uint64_t RxOverflowBytes() const { return rxDropped_; }
    // Queued bytes dropped because the bridge never got ready for them.
    uint64_t TxDroppedBytes() const { return txDropped_; }

    // Runs in the arrival's WM_BOXSTATE after the UART set-up (the box's sound device).
    void setDetectBoxAudio(std::function<void()> detect) { detectBoxAudio_ = std::move(detect); }
    // Runs when a box is attached, after the rings were emptied (the frame parser's reset).
    void setOnAttach(std::function<void()> onAttach) { onAttach_ = std::move(onAttach); }
    // Runs when received bytes fill RxRing past half, so the parser drains it early.
    void setOnRxBacklog(std::function<void()> onBacklog) { onRxBacklog_ = std::move(onBacklog); }

private:
    bool dkUsbEnumerate(const platform::hid::HidDeviceInfo& device);
    void HidDataReceived(std::span<const uint8_t> data);
    void HidUnplugged();
    void WMBoxState(int32_t wParam, int32_t lParam);
    void USBSendOverTimerTimer();
    void RequestToSend();
    void RequestTimeOut();
    void PostBoxState(int32_t lParam);
    void WriteHidReport();
    void SendNextChunk();
    void PutRxBytes(std::span<const uint8_t> bytes);

    platform::EventLoop& loop_;
    platform::hid::HidSystem& hid_;
    platform::ui::StatusTextSink& status_;
    BoxState& state_;
    std::unique_ptr<platform::hid::HidDevice> device_;  // kept after an unplug
    bool attached_ = false;
    // Never cleared: the bytes after a short command keep what earlier reports left. A
    // device that declares longer output reports gets them zero-padded past these 20 bytes.
    std::array<uint8_t, kOutputReportSize> outputReport_{};
    ByteRing tx_;
    ByteRing rx_;
    bool txBusy_ = false;
    uint64_t rxDropped_ = 0;
    uint64_t txDropped_ = 0;
    platform::LoopTimer sendOverTimer_;
    // Armed by the first unanswered request to send, disarmed by a ready.
    platform::LoopTimer requestTimer_;
    int requestAsks_ = 0;
    std::function<void()> detectBoxAudio_;
    std::function<void()> onAttach_;
    std::function<void()> onRxBacklog_;
    // Posted notices hold it weakly: none runs after the link is gone.
    std::shared_ptr<BoxLink*> self_ = std::make_shared<BoxLink*>(this);
};

}  // namespace halvane
