// TfrmPopUp: one toast as a state machine on the event loop: its geometry, the slide-in,
// time-out and slide-out timers, clicks and closing. Its ToastView only mirrors it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/notifier/popup.h"
#include "platform/eventloop/loop_timer.h"

namespace halvane {

enum class ToastPhase { Hidden, SlidingIn, Shown, SlidingOut, Closed };
enum class ToastPart { Background, Icon, Title, Message };
enum class MouseButton { Left, Middle, Right };

class TfrmPopUp {
public:
    static constexpr uint32_t kScrollInterval = 25;
    static constexpr int32_t kTitleLeft = 48;
    static constexpr int32_t kTitleLeftWithoutIcon = 8;
    static constexpr int32_t kTitleTop = 8;
    static constexpr int32_t kLabelMargin = 15;

    // Copies the settings of its TPopUp; hidden until ArrangeAndShow.
    TfrmPopUp(TPopUp& owner, PopupEnvironment& env);
    ~TfrmPopUp();
    TfrmPopUp(const TfrmPopUp&) = delete;
    TfrmPopUp& operator=(const TfrmPopUp&) = delete;

    // Places the toast for its TPopUp's current edge and offset and shows it, without
    // taking the focus, collapsed and sliding in when scrolling is allowed.
    void ArrangeAndShow();

    // The user's pointer, as the view reports it. A left click on the message comes as
    // messageClick() followed by mouseRelease(Message, Left).
    void mouseRelease(ToastPart part, MouseButton button);
    void messageClick();
    void messageEnter();
    void messageLeave();

    TPopUp& owner() const { return owner_; }
    ToastPhase phase() const { return phase_; }
    bool visible() const { return visible_; }
    // Outer rectangle on the screen now.
    const platform::ui::ScreenRect& rect() const { return rect_; }
    int32_t targetWidth() const { return targetWidth_; }
    int32_t targetHeight() const { return targetHeight_; }
    TaskbarEdge edge() const { return edge_; }
    int32_t ownOffset() const { return ownOffset_; }

    // What the view draws, all in the toast's own full-size coordinates.
    const std::string& text() const { return text_; }
    // The start of the text that the message label shows: the lines that fit the toast.
    std::string_view shownText() const { return std::string_view(text_).substr(0, shownBytes_); }
    const std::string& title() const { return title_; }
    const std::string& url() const { return url_; }
    int32_t nType() const { return nType_; }
    int32_t nParam() const { return nParam_; }
    const ToastBackground& background() const { return background_; }
    const PopupFont& messageFont() const { return messageFont_; }
    const PopupFont& titleFont() const { return titleFont_; }
    Alignment textAlignment() const { return alignment_; }
    const std::string& textCursor() const { return textCursor_; }
    platform::ui::ScreenPoint titlePosition() const { return {titleLeft_, kTitleTop}; }
    // The message label: its width leaves a margin, its height follows from word wrap of
    // the shown text.
    const platform::ui::ScreenRect& labelRect() const { return labelRect_; }

    bool scrollTimerOn() const { return tmrScroll_.enabled(); }
    bool exitTimerOn() const { return tmrExit_.enabled(); }
    bool scrollDownTimerOn() const { return tmrScrollDown_.enabled(); }
    // The time-out in ms; 0 when the toast stays until clicked.
    uint32_t exitInterval() const { return tmrExit_.interval(); }

private:
    void close();
    void CenterText(const PopupFont& font);
    void scrollTick();
    void exitTick();
    void scrollDownTick();
    // While an event handler runs, a close only hides the toast.
    void runHandler(const std::function<void()>& handler);
    void changed();

    TPopUp& owner_;
    PopupEnvironment& env_;
    int32_t targetWidth_;
    int32_t targetHeight_;
    int32_t nType_;
    int32_t nParam_;
    std::string text_;
    std::string url_;
    std::string title_;
    int64_t timeOutMs_;
    bool allowScroll_;
    bool allowHyperlink_;
    bool autoOpenUrl_;
    int32_t scrollSpeed_;
    PopupFont font_;
    PopupFont hoverFont_;
    PopupFont titleFont_;
    PopupFont messageFont_;
    Alignment alignment_;
    std::string textCursor_;
    ToastBackground background_;

    ToastPhase phase_ = ToastPhase::Hidden;
    bool visible_ = false;
    bool freeOnClose_ = true;
    platform::ui::ScreenRect rect_{};
    TaskbarEdge edge_ = TaskbarEdge::Bottom;
    int32_t ownOffset_ = 0;
    int32_t titleLeft_ = kTitleLeft;
    platform::ui::ScreenRect labelRect_{};
    size_t shownBytes_ = 0;

    platform::LoopTimer tmrExit_;
    platform::LoopTimer tmrScroll_;
    platform::LoopTimer tmrScrollDown_;
    std::unique_ptr<ToastView> view_;
};

}  // namespace halvane
