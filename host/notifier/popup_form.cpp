/*
 * Drives one toast through Hidden, SlidingIn, Shown, SlidingOut and Closed on three loop timers.
 * ArrangeAndShow places it and either collapses it to slide in or shows it whole, scrollTick grows
 * it and starts the time-out, exitTick starts scrollDownTick, which shrinks it and closes it.
 * Pointer events run the owner's handlers through runHandler, so a close reached during a handler
 * only hides the toast until the caller's own close. changed() pushes each change of geometry,
 * phase or font to the view.
 */
#include "host/notifier/popup_form.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace halvane {
namespace {

// Halves a doubled distance under the default rounding mode: 15 gives 7.5 and rounds to 8, 55
// gives 27.5 and rounds to 28, 3 gives 1.5 and rounds to 2.
int32_t RoundHalf(int32_t twice) {
    // Round half to even, as the class library's Round does for (panel - label) / 2.
    return static_cast<int32_t>(std::nearbyint(twice / 2.0));
}

int32_t WorkAreaRight(const platform::ui::ScreenRect& wa) { return wa.left + wa.width; }
int32_t WorkAreaBottom(const platform::ui::ScreenRect& wa) { return wa.top + wa.height; }

}  // namespace

// Copies the message, sizes, fonts and options, so later changes to those on the TPopUp leave this
// toast alone. PopupStartX, PopupStartY and PopupMarge are still read from the owner. timeOutMs_
// is 64-bit so any TimeOut times 1000 fits.
TfrmPopUp::TfrmPopUp(TPopUp& owner, PopupEnvironment& env)
    : owner_(owner),
      env_(env),
      targetWidth_(owner.Width),
      targetHeight_(owner.Height),
      nType_(owner.nType),
      nParam_(owner.nParam),
      text_(owner.Text),
      url_(owner.URL),
      title_(owner.Title),
      timeOutMs_(static_cast<int64_t>(owner.TimeOut) * 1000),
      allowScroll_(owner.Options.has(PopupOption::AllowScroll)),
      allowHyperlink_(owner.Options.has(PopupOption::AllowHyperlink)),
      autoOpenUrl_(owner.Options.has(PopupOption::AutoOpenURL)),
      scrollSpeed_(std::clamp(owner.ScrollSpeed, 1, 50)),
      font_(owner.Font),
      hoverFont_(owner.HoverFont),
      titleFont_(owner.TitleFont),
      messageFont_(owner.Font),
      alignment_(owner.TextAlignment),
      textCursor_(owner.TextCursor),
      background_{owner.GradientColor1, owner.GradientColor2, owner.GradientOrientation, owner.BackgroundImage,
                  owner.BackgroundDrawMethod, owner.IconBitmap, owner.IconLeft, owner.IconTop},
      tmrExit_(env.loop),
      tmrScroll_(env.loop),
      tmrScrollDown_(env.loop) {
    // All three timers stay off until a phase needs them.
    for (platform::LoopTimer* t : {&tmrExit_, &tmrScroll_, &tmrScrollDown_}) t->setEnabled(false);
    tmrScroll_.setInterval(kScrollInterval);
    tmrScrollDown_.setInterval(kScrollInterval);
    tmrScroll_.setOnTimer([this] { scrollTick(); });
    tmrExit_.setOnTimer([this] { exitTick(); });
    tmrScrollDown_.setOnTimer([this] { scrollDownTick(); });
    // Without a view factory the toast runs with no view, and changed() then does nothing.
    view_ = env_.makeView ? env_.makeView(*this) : nullptr;
}

TfrmPopUp::~TfrmPopUp() = default;

void TfrmPopUp::ArrangeAndShow() {
    rect_.width = targetWidth_;
    rect_.height = targetHeight_;
    edge_ = owner_.lastEdge();
    freeOnClose_ = true;

    const platform::ui::ScreenRect wa = env_.screen.workArea();
    // On the Bottom edge with a 1024 x 728 work area, a 200 x 120 toast and offset 0, left = 1024
    // - 200 - 1 = 823 and top = 728 - 2 - 120 = 606.
    const int32_t offset = owner_.cascadeOffset_;
    switch (edge_) {
    case TaskbarEdge::Left:
        rect_.left = wa.left + owner_.PopupStartX;
        rect_.top = WorkAreaBottom(wa) - owner_.PopupStartY - rect_.height - offset;
        break;
    case TaskbarEdge::Top:
        rect_.left = WorkAreaRight(wa) - rect_.width - owner_.PopupStartX;
        rect_.top = wa.top + owner_.PopupStartY + offset;
        break;
    default:
        rect_.left = WorkAreaRight(wa) - rect_.width - owner_.PopupStartX;
        rect_.top = WorkAreaBottom(wa) - owner_.PopupStartY - rect_.height - offset;
        break;
    }
    // ownOffset_ keeps this toast's slot for the snap in scrollTick. The owner's offset then moves
    // on by height plus margin (121 + 2 = 123 with the defaults), or goes back to 0 so the next
    // toast lands on this one.
    ownOffset_ = offset;
    if (owner_.Options.has(PopupOption::CascadePopups)) {
        owner_.cascadeOffset_ += rect_.height + owner_.PopupMarge;
    } else {
        owner_.cascadeOffset_ = 0;
    }

    titleLeft_ = background_.icon.empty() ? kTitleLeftWithoutIcon : kTitleLeft;

    // A 32-bit interval cannot hold every TimeOut; anything past it is as good as never.
    if (timeOutMs_ > 0) {
        tmrExit_.setInterval(static_cast<uint32_t>(
            std::min<int64_t>(timeOutMs_, std::numeric_limits<uint32_t>::max())));
    } else {
        // Interval 0 marks a toast that stays until clicked; the exit timer is then never enabled.
        tmrExit_.setInterval(0);
    }

    // Collapses to a one-pixel strip on the side the toast grows from. For Bottom, top 606 + 120 =
    // 726 with height 1, so it grows upwards. Left and Top keep their corner.
    if (allowScroll_) {
        switch (edge_) {
        case TaskbarEdge::Left: rect_.width = 1; break;
        case TaskbarEdge::Top: rect_.height = 1; break;
        case TaskbarEdge::Right:
            rect_.left += rect_.width;
            rect_.width = 1;
            break;
        default:
            rect_.top += rect_.height;
            rect_.height = 1;
            break;
        }
        phase_ = ToastPhase::SlidingIn;
        tmrScroll_.setEnabled(true);
    } else {
        phase_ = ToastPhase::Shown;
        tmrExit_.setEnabled(timeOutMs_ > 0);
    }
    visible_ = true;
    // The second call decides what stays: the label is measured and drawn with font_.
    CenterText(hoverFont_);
    CenterText(font_);
    changed();
}

void TfrmPopUp::CenterText(const PopupFont& font) {
    messageFont_ = font;
    // The label is 15 pixels narrower than the toast and at most as high. A 200-wide toast gives a
    // 185-wide label at left RoundHalf(15) = 8.
    labelRect_.width = targetWidth_ - kLabelMargin;
    // A message longer than the toast shows its first lines: the rest could not be seen.
    const FittingText shown = env_.measurer.fit(text_, font, labelRect_.width, targetHeight_);
    shownBytes_ = shown.bytes;
    labelRect_.height = shown.height;
    labelRect_.left = RoundHalf(targetWidth_ - labelRect_.width);
    labelRect_.top = RoundHalf(targetHeight_ - labelRect_.height);
}

// Grows by scrollSpeed_ until the next step would reach full size, then snaps. From height 1 at
// speed 9, thirteen steps give 118. Because 118 + 9 is not below 120, the fourteenth tick sets
// 120, shows the toast and starts the time-out.
void TfrmPopUp::scrollTick() {
    const int32_t s = scrollSpeed_;
    bool reached = false;
    switch (edge_) {
    case TaskbarEdge::Left:
        if (rect_.width + s < targetWidth_) {
            rect_.width += s;
        } else {
            rect_.width = targetWidth_;
            reached = true;
        }
        break;
    case TaskbarEdge::Top:
        if (rect_.height + s < targetHeight_) {
            rect_.height += s;
        } else {
            rect_.height = targetHeight_;
            reached = true;
        }
        break;
    case TaskbarEdge::Right:
        if (rect_.width + s < targetWidth_) {
            rect_.left -= s;
            rect_.width += s;
        } else {
            rect_.width = targetWidth_;
            // The snap recomputes the place from the work area and the toast's own slot instead of
            // adding the partial step.
            rect_.left = WorkAreaRight(env_.screen.workArea()) - owner_.PopupStartX - rect_.width;
            reached = true;
        }
        break;
    default:
        if (rect_.height + s < targetHeight_) {
            rect_.top -= s;
            rect_.height += s;
        } else {
            rect_.height = targetHeight_;
            rect_.top = WorkAreaBottom(env_.screen.workArea()) - owner_.PopupStartY - rect_.height - ownOffset_;
            reached = true;
        }
        break;
    }
    if (reached) {
        tmrScroll_.setEnabled(false);
        phase_ = ToastPhase::Shown;
        tmrExit_.setEnabled(timeOutMs_ > 0);
    }
    changed();
}

// The time-out fires once and hands over to the slide-out timer.
void TfrmPopUp::exitTick() {
    tmrExit_.setEnabled(false);
    phase_ = ToastPhase::SlidingOut;
    tmrScrollDown_.setEnabled(true);
}

// Shrinks by scrollSpeed_ and closes once nothing would be left. At speed 9 from 120 high,
// thirteen steps reach 3, and the fourteenth would give -6, so it closes instead.
void TfrmPopUp::scrollDownTick() {
    const int32_t s = scrollSpeed_;
    const bool horizontal = edge_ == TaskbarEdge::Left || edge_ == TaskbarEdge::Right;
    const int32_t next = (horizontal ? rect_.width : rect_.height) - s;
    if (next <= 0) {
        close();
        return;
    }
    switch (edge_) {
    case TaskbarEdge::Left: rect_.width = next; break;
    case TaskbarEdge::Top: rect_.height = next; break;
    case TaskbarEdge::Right:
        rect_.left += s;
        rect_.width = next;
        break;
    default:
        rect_.top += s;
        rect_.height = next;
        break;
    }
    changed();
}

// While a handler runs, freeOnClose_ is false and this only hides the toast. Every call with it
// true lowers the owner's count, even on a toast already Closed, so a message click and its
// release lower it twice. toastClosing keeps the count at 0 or above.
void TfrmPopUp::close() {
    if (!freeOnClose_) {
        visible_ = false;
        changed();
        return;
    }
    owner_.toastClosing();
    if (phase_ == ToastPhase::Closed) return;
    phase_ = ToastPhase::Closed;
    visible_ = false;
    for (platform::LoopTimer* t : {&tmrExit_, &tmrScroll_, &tmrScrollDown_}) t->setEnabled(false);
    changed();
}

// Restore's destructor sets freeOnClose_ to true whether the handler returns or throws, so the
// caller's next close frees the toast.
void TfrmPopUp::runHandler(const std::function<void()>& handler) {
    struct Restore {
        bool& flag;
        ~Restore() { flag = true; }
    } restore{freeOnClose_};
    freeOnClose_ = false;
    handler();
}

// Nothing happens before ArrangeAndShow. Only the message filters buttons: a release of any button
// on the background, icon or title runs OnClick with a null toast and closes.
void TfrmPopUp::mouseRelease(ToastPart part, MouseButton button) {
    if (phase_ == ToastPhase::Hidden) return;
    if (part == ToastPart::Message && button != MouseButton::Left) return;
    if (owner_.OnClick) runHandler([this] { owner_.OnClick(owner_, nullptr); });
    close();
}

// In hyperlink mode the URL handler runs and, with AutoOpenURL, the address is opened. Otherwise
// OnClick gets this toast as sender. Either way the toast closes.
void TfrmPopUp::messageClick() {
    if (phase_ == ToastPhase::Hidden) return;
    if (allowHyperlink_) {
        if (owner_.OnURLClick) runHandler([this] { owner_.OnURLClick(*this, url_); });
        if (autoOpenUrl_) env_.shell.openUri(url_);
    } else if (owner_.OnClick) {
        runHandler([this] { owner_.OnClick(owner_, this); });
    }
    close();
}

// Re-measuring with the hover font can change the label's height and centring.
void TfrmPopUp::messageEnter() {
    if (!allowHyperlink_ || phase_ == ToastPhase::Closed) return;
    CenterText(hoverFont_);
    changed();
}

void TfrmPopUp::messageLeave() {
    if (!allowHyperlink_ || phase_ == ToastPhase::Closed) return;
    CenterText(font_);
    changed();
}

void TfrmPopUp::changed() {
    if (view_) view_->update(*this);
}

}  // namespace halvane
