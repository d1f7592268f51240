#include "host/phonebox/box_link.h"

#include <algorithm>
#include <climits>
#include <iostream>
#include <utility>
#include <vector>

namespace halvane {

namespace {

constexpr uint8_t kReady = 0x52;
constexpr uint8_t kReadyAlt = 0xA1;
constexpr uint8_t kData = 0xA0;
constexpr uint8_t kSent = 0xA2;
constexpr uint8_t kRequestToSend[] = {0xB4, 0x00};

// The box's HID interfaces that may be its bridge, in the order they are tried: those
// whose descriptor declares output reports a data report fits in, lowest interface first,
// then those whose descriptor could not be read. Any other (the keys of its sound chip,
// say) cannot carry the bridge's commands.
std::vector<platform::hid::HidDeviceInfo> BridgeCandidates(std::vector<platform::hid::HidDeviceInfo> devices) {
    std::erase_if(devices, [](const platform::hid::HidDeviceInfo& d) {
        return d.declaredOutputLength && *d.declaredOutputLength < BoxLink::kBridgeReportLength;
    });
    auto order = [](const platform::hid::HidDeviceInfo& d) {
        return std::pair{!d.declaredOutputLength, d.interfaceNumber < 0 ? INT_MAX : d.interfaceNumber};
    };
    std::stable_sort(devices.begin(), devices.end(), [&](const auto& a, const auto& b) { return order(a) < order(b); });
    return devices;
}

}  // namespace

BoxLink::BoxLink(platform::EventLoop& loop, platform::hid::HidSystem& hid, platform::ui::StatusTextSink& status,
                 BoxState& state)
    : loop_(loop), hid_(hid), status_(status), state_(state), sendOverTimer_(loop), requestTimer_(loop) {
    sendOverTimer_.setEnabled(false);
    sendOverTimer_.setInterval(kSendTimeoutMs);
    sendOverTimer_.setOnTimer([this] { USBSendOverTimerTimer(); });
    requestTimer_.setEnabled(false);
    requestTimer_.setInterval(kSendTimeoutMs);
    requestTimer_.setOnTimer([this] { RequestTimeOut(); });
}

BoxLink::~BoxLink() {
    hid_.setDeviceChangeHandler(nullptr);
    sendOverTimer_.setEnabled(false);
    requestTimer_.setEnabled(false);
}

void BoxLink::Start() {
    hid_.setDeviceChangeHandler([this] { dkUsbDeviceChange(); });
    dkUsbDeviceChange();
}

void BoxLink::dkUsbDeviceChange() {
    // A working link stays on its device whatever else arrives or goes; its own unplug
    // notice ends it.
    if (attached_) return;
    std::vector<platform::hid::HidDeviceInfo> boxes;
    for (const platform::hid::HidDeviceInfo& device : hid_.enumerate()) {
        if (device.vendorId == kVendorId && device.productId == kProductId) boxes.push_back(device);
    }
    const std::vector<platform::hid::HidDeviceInfo> candidates = BridgeCandidates(boxes);
    if (candidates.empty() && !boxes.empty()) {
        std::cerr << "halvane: telephone box not attached: none of its HID interfaces takes output reports of "
                  << kBridgeReportLength << " bytes\n";
    }
    for (const platform::hid::HidDeviceInfo& device : candidates) {
        if (!dkUsbEnumerate(device)) break;
    }
}

bool BoxLink::dkUsbEnumerate(const platform::hid::HidDeviceInfo& device) {
    std::string error;
    std::unique_ptr<platform::hid::HidDevice> opened = hid_.checkOut(device, error);
    if (!opened) {
        std::cerr << "halvane: telephone box not attached: " << error << '\n';
        return true;
    }
    device_ = std::move(opened);
    device_->setHandlers([this](std::span<const uint8_t> data) { HidDataReceived(data); },
                         [this] { HidUnplugged(); });
    // A new box must not get the half-sent frame or the wait of the one before it.
    tx_.clear();
    rx_.clear();
    txBusy_ = false;
    sendOverTimer_.setEnabled(false);
    requestTimer_.setEnabled(false);
    if (onAttach_) onAttach_();
    attached_ = true;
    PostBoxState(1);
    return false;
}

void BoxLink::HidUnplugged() {
    if (device_) device_->setHandlers({}, {});
    attached_ = false;
    PostBoxState(0);
    // The notice also comes when reading failed and the box is still there: it is checked
    // out anew at once rather than at the next device change, which may never come.
    dkUsbDeviceChange();
}

void BoxLink::PostBoxState(int32_t lParam) {
    std::weak_ptr<BoxLink*> weak = self_;
    loop_.post([weak, lParam] {
        if (auto self = weak.lock()) (*self)->WMBoxState(kBoxStateParam, lParam);
    });
}

void BoxLink::WMBoxState(int32_t wParam, int32_t lParam) {
    if (wParam != kBoxStateParam) return;
    if (lParam == 1) {
        SetUartFormat(kBaud, kUartFormat, 0);
        if (detectBoxAudio_) detectBoxAudio_();
        status_.setStatusText(kConnectedText);
        state_.BoxConnected = true;
    } else {
        status_.setStatusText(kUnpluggedText);
        state_.BoxConnected = false;
    }
}

bool BoxLink::SendHidCommand(std::span<const uint8_t> bytes) {
    if (!attached_) return false;
    std::copy_n(bytes.begin(), std::min(bytes.size(), outputReport_.size() - 1), outputReport_.begin() + 1);
    WriteHidReport();
    return true;
}

bool BoxLink::SetUartFormat(int32_t baud, uint8_t formatByte, uint8_t param) {
    if (!attached_ || baud < 300 || baud > 3000000) return false;
    uint8_t x, y;
    if (baud < 1465) {
        x = 0x08;
        y = static_cast<uint8_t>(12000 / baud - 1);
    } else {
        const int32_t divisor = 3000000 / baud - 1;
        x = static_cast<uint8_t>(divisor >> 8);
        y = static_cast<uint8_t>(divisor & 0xFF);
    }
    const uint8_t rate[] = {0xB0, 0x03, param, x, y};
    SendHidCommand(rate);
    const uint8_t format[] = {0xB3, 0x01, formatByte};
    return SendHidCommand(format);
}

void BoxLink::WriteHidReport() {
    if (!attached_ || !device_) return;
    outputReport_[0] = 0;
    // The device's declared length: a longer report has zeros past OutputReport, a shorter
    // one is cut.
    std::vector<uint8_t> report(device_->outputReportLength(), 0);
    std::copy_n(outputReport_.begin(), std::min(report.size(), outputReport_.size()), report.begin());
    device_->write(report);
}

bool BoxLink::QueueTxBytes(std::span<const uint8_t> bytes) {
    if (!attached_) return false;
    if (bytes.empty() || tx_.freeSpace() < bytes.size()) return false;
    tx_.push(bytes);
    if (!txBusy_) RequestToSend();
    return true;
}

void BoxLink::HidDataReceived(std::span<const uint8_t> data) {
    if (!attached_ || data.empty()) return;
    switch (data[0]) {
    case kReady:
    case kReadyAlt:
        requestTimer_.setEnabled(false);
        if (tx_.empty()) {
            txBusy_ = false;
        } else {
            txBusy_ = true;
            SendNextChunk();
        }
        sendOverTimer_.setEnabled(true);
        break;
    case kData: {
        // The count is the box's word: never read past the report.
        const size_t count = data.size() < 2 ? 0 : std::min<size_t>(data[1], data.size() - 2);
        PutRxBytes(data.subspan(data.size() < 2 ? data.size() : 2, count));
        break;
    }
    case kSent:
        txBusy_ = false;
        if (!tx_.empty()) RequestToSend();
        sendOverTimer_.setEnabled(false);
        break;
    default: break;
    }
}

void BoxLink::SendNextChunk() {
    requestTimer_.setEnabled(false);
    const size_t n = std::min(kMaxChunk, tx_.queued());
    outputReport_[1] = kData;
    outputReport_[2] = static_cast<uint8_t>(n);
    for (size_t i = 0; i < n; ++i) outputReport_[3 + i] = tx_.pop();
    WriteHidReport();
}

void BoxLink::USBSendOverTimerTimer() {
    if (!attached_ || tx_.empty()) return;
    txBusy_ = true;
    SendNextChunk();
    // Restarted rather than left off: should this chunk's "sent" be lost too, the next
    // 3000 ms of silence sends the next one instead of stalling the link for good.
    sendOverTimer_.setEnabled(false);
    sendOverTimer_.setEnabled(true);
}

void BoxLink::RequestToSend() {
    // A frame queued while a request is out asks again at once, but neither counts as an
    // ask nor restarts the time-out: the oldest frame waiting sets when the link gives up.
    if (!requestTimer_.enabled()) requestAsks_ = 1;
    SendHidCommand(kRequestToSend);
    requestTimer_.setEnabled(true);
}

void BoxLink::RequestTimeOut() {
    if (!attached_ || tx_.empty()) {
        requestTimer_.setEnabled(false);
        return;
    }
    if (requestAsks_ < kRequestTries) {
        ++requestAsks_;
        SendHidCommand(kRequestToSend);
        return;
    }
    requestTimer_.setEnabled(false);
    txDropped_ += tx_.queued();
    std::cerr << "halvane: telephone box: the bridge never got ready; " << tx_.queued()
              << " bytes of box commands dropped\n";
    tx_.clear();
}

void BoxLink::PutRxBytes(std::span<const uint8_t> bytes) {
    const size_t taken = rx_.push(bytes);
    rxDropped_ += bytes.size() - taken;
    if (rx_.queued() > ByteRing::kSize / 2 && onRxBacklog_) onRxBacklog_();
}

}  // namespace halvane
