/*
 * Implements each box command by building its frame with the frame-packing helpers and handing it
 * to Send or Queue. Send clears the acknowledgement flag of the frame's code, which is byte 2
 * after the FE FE header. It then queues the bytes on the transport and, for a nonzero poll count,
 * pumps the event loop until the dispatcher sets that flag, the box detaches, or polls × 50 ms
 * pass. Queue only queues and leaves the flags alone. A helper that refuses its arguments yields
 * no frame, and the command answers false before anything is sent.
 */
#include "host/phonebox/box_command_sender.h"

namespace halvane {

bool BoxCommandSender::Send(const std::optional<BoxFrame>& frame, int32_t polls) {
    if (!frame) return false;
    const uint8_t code = (*frame)[2];
    // Clearing before queueing keeps a flag set by an earlier answer of the same code from being
    // taken as this frame's answer.
    flags_.clear(code);
    if (!transport_.QueueTxBytes(*frame)) return false;
    // With zero polls, being queued is success; no answer is awaited.
    if (polls == 0) return true;
    // Measured on the clock, not by counting rounds: a pumping sleep ends early when work
    // arrives. The flag is looked at once more after the last pass, so an answer that came
    // in during it counts. An unplugged box will not answer: the wait ends with it.
    const int64_t deadline = loop_.now() + int64_t{polls} * kPollMs;
    loop_.waitPumping([&] { return flags_.test(code) || !transport_.BoxAttached() || loop_.now() >= deadline; },
                      kPollMs);
    // The result is the flag alone, so a detach or the deadline gives false unless the answer had
    // arrived by then.
    return flags_.test(code);
}

bool BoxCommandSender::QueryBox() { return Send(MakeFrame(0x80), 0); }

bool BoxCommandSender::SetClock(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute) {
    return Send(ClockFrame(year, month, day, hour, minute), kPolls);
}

bool BoxCommandSender::AddPhoneBookRecord(int32_t recType, std::string_view name, std::string_view company,
                                          std::string_view tel1, std::string_view tel2, std::string_view tel3) {
    // All three frames are built first, so refused arguments send nothing at all.
    std::optional<std::array<BoxFrame, 3>> frames = PhoneBookFrames(recType, name, company, tel1, tel2, tel3);
    if (!frames) return false;
    for (const BoxFrame& frame : *frames) {
        // Each block waits for its own answer; after a failed block, the later blocks are not
        // sent.
        if (!Send(frame, kPolls)) return false;
    }
    return true;
}

bool BoxCommandSender::ClearPhoneBook() { return Send(MakeFrame(0x86), kClearPhoneBookPolls); }

bool BoxCommandSender::SetMemoryKey(int32_t key, std::string_view digits) {
    return Send(MemoryKeyFrame(key, digits), kMemoryKeyPolls);
}

bool BoxCommandSender::SetOutsideLineCodes(std::string_view code1, std::string_view code2) {
    return Send(OutsideLineCodesFrame(code1, code2), kPolls);
}

bool BoxCommandSender::SetRecording(bool a, bool b) {
    return Send(MakeFrame(0x8F, {static_cast<uint8_t>(a ? 1 : 0), static_cast<uint8_t>(b ? 1 : 0)}), 0);
}

bool BoxCommandSender::PressLedKey(int32_t btnId) { return Send(LedKeyFrame(btnId), kShortPolls); }

bool BoxCommandSender::HangUp(int32_t line) { return Send(HangUpFrame(line), kShortPolls); }

bool BoxCommandSender::Dial(uint8_t mode, std::string_view digits) { return Send(DialFrame(mode, digits), kPolls); }

bool BoxCommandSender::ReadRecord(std::string_view digits, std::string_view text) {
    return Send(ReadRecordFrame(digits, text), kPolls);
}

bool BoxCommandSender::PlayMusic(bool on) { return Send(MakeFrame(0x99, {static_cast<uint8_t>(on ? 1 : 0)}), 0); }

bool BoxCommandSender::SetWaitingText(std::string_view text) { return Send(WaitingTextFrame(text), kPolls); }

// Queue clears no flag and waits for nothing, so a key press returns as soon as its frame is
// queued.
bool BoxCommandSender::PressKey(std::string_view key) { return Queue(KeyFrame(key)); }

bool BoxCommandSender::SetReadRecordMode(bool on) {
    return Queue(MakeFrame(0xA6, {static_cast<uint8_t>(on ? 1 : 0)}));
}

bool BoxCommandSender::ReplyA7() {
    // Queue's result is ignored, so this answers true even when the box is detached or the ring is
    // full.
    Queue(MakeFrame(0xA7));
    return true;
}

}  // namespace halvane
