/*
 * Builds the player's form with each component's designed bounds, holds the form's size inside
 * optional minimum and maximum limits, and lays the components out again for a new size. SetWidth,
 * SetHeight and SetConstraints all go through clampSize, so the size stays inside the limits
 * whatever order they are called in. ArrangeControls reads that size and the buttons' and sliders'
 * designed heights, so the constructor must have run first.
 */
#include "audioplayer/control/player_form.h"

#include <algorithm>

namespace audioplayer {

namespace {

constexpr uint32_t kNavy = 0x800000;
constexpr uint32_t kGreen = 0x008000;
constexpr uint32_t kPurple = 0x800080;
constexpr int32_t kButtonHeight = 25;

// A tab order of -1 is the default, given here to every component that is not a button or a
// slider.
void setUp(Control& c, const char* name, Rect bounds, int32_t tabOrder = -1) {
  c.name = name;
  c.bounds = bounds;
  c.tabOrder = tabOrder;
}

void setUpLabel(ShadowLabel& l, const char* name, Rect bounds, const char* caption) {
  setUp(l, name, bounds);
  l.caption = caption;
  l.color = kNavy;
  l.shadowColor = kGreen;
}

// Buttons start disabled; the player control's setButtons enables them once something plays.
void setUpButton(BitmapButton& b, const char* name, Rect bounds, const char* hint, int32_t tab) {
  setUp(b, name, bounds, tab);
  b.hint = hint;
  b.enabled = false;
}

// A limit of 0 or less means no limit. With min and max both 182, a width of 339 becomes max(339,
// 182) = 339, then min(339, 182) = 182; if min exceeds max, max wins because it is applied last.
int32_t clampSize(int32_t v, int32_t min, int32_t max) {
  if (min > 0) v = std::max(v, min);
  if (max > 0) v = std::min(v, max);
  return v;
}

}  // namespace

PlayerForm::PlayerForm() {
  setUp(BackImageRes, "BackImageRes", {0, 0, 173, 129});
  BackImageRes.picture = BuiltInBackground();
  setUpLabel(RxLabel_Time, "RxLabel_Time", {5, 1, 164, 13}, "");
  RxLabel_Time.bold = true;
  RxLabel_Time.fontPixels = 13;
  setUpLabel(RxLabel_Title, "RxLabel_Title", {5, 17, 160, 15}, "");
  RxLabel_Title.shadowColor = kPurple;
  setUp(PaintFrame, "PaintFrame", {4, 36, 165, 89});
  setUpLabel(RxLabel_Progress, "RxLabel_Progress", {-1, 166, 53, 13}, "进度");
  setUpLabel(RxLabel_Volume, "RxLabel_Volume", {-1, 190, 53, 13}, "音量");
  setUpButton(RzBitBtn_RePlay, "RzBitBtn_RePlay", {3, 130, 43, kButtonHeight}, "重新播放", 0);
  setUpButton(RzBitBtn_Play, "RzBitBtn_Play", {46, 130, 43, kButtonHeight}, "播放", 1);
  setUpButton(RzBitBtn_Pause, "RzBitBtn_Pause", {89, 130, 40, kButtonHeight}, "暂停", 2);
  setUpButton(RzBitBtn_Stop, "RzBitBtn_Stop", {129, 130, 40, kButtonHeight}, "停止", 3);
  // The sliders' tab orders follow the four buttons' 0 to 3; MMSlider1 stays disabled until a file
  // plays.
  setUp(MMSlider1, "MMSlider1", {27, 159, 144, 25}, 4);
  MMSlider1.enabled = false;
  setUp(MMSlider2, "MMSlider2", {28, 183, 143, 25}, 5);
  MMSlider2.SetPosition(50);
}

// New limits apply at once to the current size, not only to later SetWidth and SetHeight calls.
void PlayerForm::SetConstraints(int32_t minWidth, int32_t maxWidth, int32_t minHeight,
                                int32_t maxHeight) {
  minWidth_ = minWidth;
  maxWidth_ = maxWidth;
  minHeight_ = minHeight;
  maxHeight_ = maxHeight;
  width_ = clampSize(width_, minWidth_, maxWidth_);
  height_ = clampSize(height_, minHeight_, maxHeight_);
}

void PlayerForm::SetWidth(int32_t width) { width_ = clampSize(width, minWidth_, maxWidth_); }

void PlayerForm::SetHeight(int32_t height) { height_ = clampSize(height, minHeight_, maxHeight_); }

int32_t PlayerForm::BorderWidth() const {
  switch (BorderStyle) {
    case FormBorder::Single: return 1;
    case FormBorder::Sunken: return 2;  // a client edge
    case FormBorder::Raised: return 3;  // a dialog frame
    default: return 0;
  }
}

// x and y count from the outer corner, so the frame is cut from both ends: with width 182 and a
// sunken edge (2), x from 2 through 179 is inside.
bool PlayerForm::InClientArea(int32_t x, int32_t y) const {
  const int32_t b = BorderWidth();
  return x >= b && y >= b && x < width_ - b && y < height_ - b;
}

// Everything is derived from the width and height, mostly in a chain: at 182 by 240 the picture is
// 178 by 162, the paint box 170 by 127 at (4, 36), each button 170 / 4 = 42 wide at top 162 with
// lefts 4, 47, 90 and 133, and the sliders at tops 192 and 214.
void PlayerForm::ArrangeControls() {
  const int32_t W = width_;
  const int32_t H = height_;
  BackImageRes.bounds = {0, 0, W - 4, H - 78};
  PaintFrame.bounds = {4, 36, W - 12, BackImageRes.bounds.height - 35};
  RxLabel_Time.bounds = {4, 1, PaintFrame.bounds.width, 13};
  RxLabel_Title.bounds = {4, 17, PaintFrame.bounds.width, 13};
  // The button height comes from the designed bounds, which this method writes back unchanged, so
  // repeated calls give the same layout.
  Rect button{4, BackImageRes.bounds.height, RxLabel_Title.bounds.width / 4,
              RzBitBtn_RePlay.bounds.height};
  for (BitmapButton* b : {&RzBitBtn_RePlay, &RzBitBtn_Play, &RzBitBtn_Pause, &RzBitBtn_Stop}) {
    b->bounds = button;
    button.left += button.width + 1;
  }
  // Every position below hangs from the button row, so it follows the picture's height.
  const int32_t buttonTop = RzBitBtn_RePlay.bounds.top;
  RxLabel_Progress.bounds.left = 4;
  RxLabel_Progress.bounds.top = buttonTop + 36;
  RxLabel_Volume.bounds.left = 4;
  RxLabel_Volume.bounds.top = RxLabel_Progress.bounds.top + 24;
  MMSlider1.bounds = {30, buttonTop + 30, W - 4 - 30, MMSlider1.bounds.height};
  MMSlider2.bounds = {30, MMSlider1.bounds.top + 22, W - 4 - 30, MMSlider2.bounds.height};
}

}  // namespace audioplayer
