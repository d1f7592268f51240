// TPopUp: the settings of the slide-in notifier and the toasts it has open. Each
// ShowPopUp makes one TfrmPopUp; closed toasts are freed on the next loop pass.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/notifier/popup_font.h"
#include "host/notifier/taskbar_edge.h"
#include "host/notifier/toast_background.h"
#include "host/notifier/toast_view.h"
#include "platform/eventloop/event_loop.h"
#include "platform/ui/screen_queries.h"
#include "platform/ui/shell_open.h"

namespace halvane {

class TfrmPopUp;

enum class PopupOption : uint32_t {
    AutoOpenURL = 1u << 0,
    SystemFont = 1u << 1,  // kept for completeness; it changes nothing
    CascadePopups = 1u << 2,
    AllowScroll = 1u << 3,
    AllowHyperlink = 1u << 4,
};

class PopupOptions {
public:
    constexpr PopupOptions() = default;
    constexpr PopupOptions(std::initializer_list<PopupOption> options) {
        for (PopupOption o : options) bits_ |= static_cast<uint32_t>(o);
    }
    constexpr bool has(PopupOption o) const { return (bits_ & static_cast<uint32_t>(o)) != 0; }
    friend bool operator==(PopupOptions, PopupOptions) = default;

private:
    uint32_t bits_ = 0;
};

enum class Alignment { Left, Right, Center };

// What a toast needs from its surroundings; every member must outlive the TPopUp.
struct PopupEnvironment {
    platform::EventLoop& loop;
    const platform::ui::ScreenQueries& screen;
    const TextMeasurer& measurer;
    platform::ui::ShellOpen& shell;
    ToastViewFactory makeView;
};

class TPopUp {
public:
    // Sender of OnClick: the TPopUp itself (toast null) or the toast whose message was clicked.
    using ClickHandler = std::function<void(TPopUp& popup, TfrmPopUp* toast)>;
    using UrlClickHandler = std::function<void(TfrmPopUp& toast, const std::string& url)>;

    explicit TPopUp(PopupEnvironment env);
    ~TPopUp();
    TPopUp(const TPopUp&) = delete;
    TPopUp& operator=(const TPopUp&) = delete;

    // Published settings.
    int32_t nType = 0;
    int32_t nParam = 0;
    std::string Text = "text";
    std::string URL = "http://localhost/";
    std::string Title = "title";
    PopupBitmap IconBitmap;
    int32_t IconLeft = 8;
    int32_t IconTop = 8;
    int32_t TimeOut = 10;
    int32_t ScrollSpeed = 9;  // pixels a step; toasts keep it to 1..50
    int32_t Width = 148;
    int32_t Height = 121;
    Rgb GradientColor1{153, 204, 255};
    Rgb GradientColor2{255, 255, 255};
    Orientation GradientOrientation = Orientation::mbVertical;
    PopupFont Font;
    PopupFont HoverFont{.family = {}, .sizePt = 9, .bold = false, .underline = true, .colour = {0, 0, 255}};
    PopupFont TitleFont{.family = {}, .sizePt = 9, .bold = true, .underline = false, .colour = {0, 0, 0}};
    PopupOptions Options{PopupOption::AutoOpenURL, PopupOption::CascadePopups, PopupOption::AllowScroll,
                         PopupOption::AllowHyperlink};
    Alignment TextAlignment = Alignment::Left;
    DrawMethod BackgroundDrawMethod = DrawMethod::dmActualSize;
    PopupBitmap BackgroundImage;
    std::string TextCursor = "default";  // a cursor name of the desktop's theme
    int32_t PopupMarge = 2;
    int32_t PopupStartX = 1;
    int32_t PopupStartY = 2;
    ClickHandler OnClick;
    UrlClickHandler OnURLClick;

    // Shows one toast with the current settings: 1 when shown, 0 when there is no room.
    int32_t ShowPopUp();

    int32_t openCount() const { return openCount_; }
    int32_t cascadeOffset() const { return cascadeOffset_; }
    TaskbarEdge lastEdge() const { return lastEdge_; }
    // Toasts not yet freed, oldest first.
    std::vector<TfrmPopUp*> toasts() const;

    // Called from a loop task once the last toast is freed; the handler may destroy this TPopUp.
    void setOnAllToastsFreed(std::function<void(TPopUp&)> handler) { onAllFreed_ = std::move(handler); }

private:
    friend class TfrmPopUp;

    bool hasRoom(const platform::ui::ScreenRect& workArea) const;
    // A toast asks to close (it may ask more than once); it is freed on a later pass.
    void toastClosing();
    // Frees closed toasts; true when none is left.
    bool freeClosedToasts();

    PopupEnvironment env_;
    int32_t openCount_ = 0;
    int32_t cascadeOffset_ = 0;
    TaskbarEdge lastEdge_ = TaskbarEdge::Left;
    std::vector<std::unique_ptr<TfrmPopUp>> toasts_;
    std::function<void(TPopUp&)> onAllFreed_;
    // Lets a queued free see whether this TPopUp still exists.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvane
