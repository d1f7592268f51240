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
  SetPosition(position);
  if (OnTrack) OnTrack();
}

}  // namespace audioplayer
