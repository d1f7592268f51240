/*
 * Keeps a slider's position within 0..max, firing OnChange on each real change and OnTrack only
 * for enabled user moves. It maps between positions and pixels over the groove's travel, its width
 * less the thumb.
 */
#include "audioplayer/control/widgets.h"

#include <algorithm>

namespace audioplayer {

void Slider::SetMaxValue(int32_t max) {
  max_ = std::max(max, 0);
  SetPosition(position_);
}

void Slider::SetPosition(int32_t position) {
  position = std::clamp(position, 0, max_);
  if (position == position_) return;
  position_ = position;
  if (OnChange) OnChange();
}

void Slider::UserMoveTo(int32_t position) {
  if (!enabled) return;
  const int32_t before = position_;
  SetPosition(position);
  if (position_ != before && OnTrack) OnTrack();
}

int32_t Slider::thumbLeft() const {
  if (max_ <= 0) return bounds.left;
  const int64_t travel = bounds.width - kThumbWidth;
  return bounds.left + static_cast<int32_t>(travel * position_ / max_);
}

int32_t Slider::positionAt(int32_t x) const {
  const int64_t travel = bounds.width - kThumbWidth;
  if (travel <= 0) return 0;
  const int64_t offset = x - bounds.left - kThumbWidth / 2;
  // This rounds to the nearest position: with width 143, travel is 133, so left+5 gives 0 and
  // left+138 gives 100 at a maximum of 100.
  return static_cast<int32_t>(std::clamp<int64_t>((offset * max_ + travel / 2) / travel, 0, max_));
}

}  // namespace audioplayer
