// The control's components as plain state: bounds, enabled flags, captions and
// slider values, which the player logic changes and a renderer draws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audioplayer/control/picture.h"

namespace audioplayer {

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Rect&) const = default;
};

struct Control {
  std::string name;
  Rect bounds;
  bool visible = true;
  bool enabled = true;
  std::string hint;
  int32_t tabOrder = -1;  // -1: takes no focus
};

// A transparent label whose text is drawn over a shadow copy at (+1, +1).
struct ShadowLabel : Control {
  std::string caption;
  int32_t fontPixels = 11;
  bool bold = false;
  uint32_t color = 0x800000;        // COLORREF
  uint32_t shadowColor = 0x008000;  // COLORREF
};

// A picture stretched over the whole of its bounds.
struct ImageBox : Control {
  std::shared_ptr<const Picture> picture;
};

struct PaintBox : Control {};

struct BitmapButton : Control {
  std::function<void()> onClick;
};

// A horizontal slider from 0 to MaxValue. Position is always kept within
// 0..MaxValue. OnChange follows every change of Position; OnTrack only the
// changes a user makes.
class Slider : public Control {
 public:
  static constexpr int32_t kThumbWidth = 10;
  static constexpr int32_t kThumbHeight = 15;

  int32_t MaxValue() const { return max_; }
  void SetMaxValue(int32_t max);
  int32_t Position() const { return position_; }
  void SetPosition(int32_t position);
  // A drag, a click on the groove or an arrow key; tracks when it moved.
  void UserMoveTo(int32_t position);
  // The thumb's left edge for the current position, in form coordinates.
  int32_t thumbLeft() const;
  // The position whose thumb is centred on x (form coordinates).
  int32_t positionAt(int32_t x) const;

  int32_t Tag = 0;
  std::function<void()> OnChange;
  std::function<void()> OnTrack;

 private:
  int32_t max_ = 100;
  int32_t position_ = 0;
};

}  // namespace audioplayer
