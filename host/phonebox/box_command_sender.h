// The box commands over the link: frames go to QueueTxBytes, and a waiting command polls
// its acknowledgement flag on the event loop (a 50 ms pumping sleep a poll) until the
// answer, the end of its polls, or the box's unplugging.
#pragma once

#include "host/phonebox/ack_flags.h"
#include "host/phonebox/box_commands.h"
#include "host/phonebox/box_link.h"
#include "host/phonebox/frame_packing.h"
#include "platform/eventloop/event_loop.h"

namespace halvane {

class BoxCommandSender final : public BoxCommands {
public:
    static constexpr int32_t kPollMs = 50;
    static constexpr int32_t kPolls = 41;
    static constexpr int32_t kMemoryKeyPolls = 61;
    static constexpr int32_t kClearPhoneBookPolls = 151;
    static constexpr int32_t kShortPolls = 21;

    BoxCommandSender(platform::EventLoop& loop, BoxTransport& transport, AckFlags& flags)
        : loop_(loop), transport_(transport), flags_(flags) {}

    bool QueryBox() override;
    bool SetClock(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute) override;
    bool AddPhoneBookRecord(int32_t recType, std::string_view name, std::string_view company, std::string_view tel1,
                            std::string_view tel2, std::string_view tel3) override;
    bool ClearPhoneBook() override;
    bool SetMemoryKey(int32_t key, std::string_view digits) override;
    bool SetOutsideLineCodes(std::string_view code1, std::string_view code2) override;
    bool SetRecording(bool a, bool b) override;
    bool PressLedKey(int32_t btnId) override;
    bool HangUp(int32_t line) override;
    bool Dial(uint8_t mode, std::string_view digits) override;
    bool ReadRecord(std::string_view digits, std::string_view text) override;
    bool PlayMusic(bool on) override;
    bool SetWaitingText(std::string_view text) override;
    bool PressKey(std::string_view key) override;
    bool SetReadRecordMode(bool on) override;
    bool ReplyA7() override;

private:
    // Clears the frame's flag, queues it and waits `polls` polls (0: no wait).
    bool Send(const std::optional<BoxFrame>& frame, int32_t polls);
    bool Queue(const std::optional<BoxFrame>& frame) { return frame && transport_.QueueTxBytes(*frame); }

    platform::EventLoop& loop_;
    BoxTransport& transport_;
    AckFlags& flags_;
};

}  // namespace halvane
