#include "audioplayer/control/form_input.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace audioplayer {

namespace {

bool contains(const Rect& r, int32_t x, int32_t y) {
  return x >= r.left && y >= r.top && x < r.left + r.width && y < r.top + r.height;
}

}  // namespace

BitmapButton* FormInput::buttonOf(Control* c) {
  for (BitmapButton* b : {&form_.RzBitBtn_RePlay, &form_.RzBitBtn_Play, &form_.RzBitBtn_Pause,
                          &form_.RzBitBtn_Stop})
    if (c == b) return b;
  return nullptr;
}

Slider* FormInput::sliderOf(Control* c) {
  if (c == &form_.MMSlider1) return &form_.MMSlider1;
  if (c == &form_.MMSlider2) return &form_.MMSlider2;
  return nullptr;
}

// Windowed controls lie over the graphic ones; a disabled or hidden control
// lets the mouse through to the form, which gives it to a picture or label
// lying under that point.
Control* FormInput::childAt(int32_t x, int32_t y) {
  const std::array<Control*, 12> topFirst = {
      &form_.MMSlider2,       &form_.MMSlider1,      &form_.RzBitBtn_Stop, &form_.RzBitBtn_Pause,
      &form_.RzBitBtn_Play,   &form_.RzBitBtn_RePlay, &form_.RxLabel_Volume, &form_.RxLabel_Progress,
      &form_.PaintFrame,      &form_.RxLabel_Title,  &form_.RxLabel_Time,  &form_.BackImageRes};
  for (Control* c : topFirst)
    if (c->visible && c->enabled && contains(c->bounds, x, y)) return c;
  return nullptr;
}

void FormInput::mouse(MouseKind kind, int32_t x, int32_t y) {
  checkFocus();
  // Presses on the border are not the form's; the children sit inside the border.
  const bool inside = form_.InClientArea(x, y);
  x -= form_.BorderWidth();
  y -= form_.BorderWidth();
  switch (kind) {
    case MouseKind::Down: {
      if (!inside) return;
      Control* hit = childAt(x, y);
      formPressed_ = hit == nullptr;
      if (!hit) return;
      if (hit->tabOrder >= 0) focused_ = hit;
      if (BitmapButton* b = buttonOf(hit)) {
        pressed_ = b;
      } else if (Slider* s = sliderOf(hit)) {
        const int32_t thumb = s->thumbLeft();
        if (x >= thumb && x < thumb + Slider::kThumbWidth) {
          dragOffset_ = x - thumb;
        } else {
          // A click on the groove puts the thumb under the pointer.
          s->UserMoveTo(s->positionAt(x));
          dragOffset_ = Slider::kThumbWidth / 2;
        }
        dragged_ = s;
      }
      return;
    }
    case MouseKind::Move:
      if (dragged_ && dragged_->enabled)
        dragged_->UserMoveTo(dragged_->positionAt(x - dragOffset_ + Slider::kThumbWidth / 2));
      return;
    case MouseKind::Up: {
      BitmapButton* b = std::exchange(pressed_, nullptr);
      dragged_ = nullptr;
      const bool onForm = std::exchange(formPressed_, false);
      if (b) {
        if (b->enabled && contains(b->bounds, x, y) && b->onClick) b->onClick();
      } else if (onForm && inside && !childAt(x, y) && OnClick) {
        OnClick();
      }
      return;
    }
    case MouseKind::DoubleClick:
      // The press that makes a double click is no click of its own: its release clicks nothing.
      formPressed_ = false;
      if (inside && !childAt(x, y) && OnDblClick) OnDblClick();
      return;
  }
}

void FormInput::endPress() {
  pressed_ = nullptr;
  dragged_ = nullptr;
  formPressed_ = false;
}

std::string FormInput::hintAt(int32_t x, int32_t y) {
  if (!form_.Visible || !form_.InClientArea(x, y)) return {};
  const Control* c = childAt(x - form_.BorderWidth(), y - form_.BorderWidth());
  return c ? c->hint : std::string();
}

void FormInput::checkFocus() {
  // A control disabled since it took the focus gives it back to the form.
  if (focused_ && (!focused_->enabled || !focused_->visible)) focused_ = nullptr;
}

void FormInput::moveFocus(bool forward) {
  std::array<Control*, 6> order = {&form_.RzBitBtn_RePlay, &form_.RzBitBtn_Play,
                                   &form_.RzBitBtn_Pause,  &form_.RzBitBtn_Stop,
                                   &form_.MMSlider1,       &form_.MMSlider2};
  std::sort(order.begin(), order.end(),
            [](const Control* a, const Control* b) { return a->tabOrder < b->tabOrder; });
  const auto at = std::find(order.begin(), order.end(), focused_);
  const int32_t n = static_cast<int32_t>(order.size());
  int32_t i = at == order.end() ? (forward ? -1 : n) : static_cast<int32_t>(at - order.begin());
  for (int32_t step = 0; step < n; ++step) {
    i = ((forward ? i + 1 : i - 1) % n + n) % n;
    if (order[i]->enabled && order[i]->visible) {
      focused_ = order[i];
      return;
    }
  }
  focused_ = nullptr;
}

void FormInput::key(KeyKind kind, uint32_t unicode) {
  checkFocus();
  if (unicode != 0 && unicode <= 0x10FFFF && (form_.KeyPreview || !focused_) && OnKeyPress) {
    // The form hears 16-bit characters: one beyond the basic plane comes as its two
    // surrogates, one after the other, and is swallowed when either answer's low byte is 0.
    std::vector<uint16_t> units;
    if (unicode < 0x10000) {
      units.push_back(static_cast<uint16_t>(unicode));
    } else {
      units.push_back(static_cast<uint16_t>(0xD800 + ((unicode - 0x10000) >> 10)));
      units.push_back(static_cast<uint16_t>(0xDC00 + ((unicode - 0x10000) & 0x3FF)));
    }
    bool swallowed = false;
    for (uint16_t unit : units) {
      int16_t key = static_cast<int16_t>(unit);
      OnKeyPress(key);
      swallowed = swallowed || (key & 0xFF) == 0;
    }
    if (swallowed) return;
  }
  switch (kind) {
    case KeyKind::Tab: moveFocus(true); return;
    case KeyKind::BackTab: moveFocus(false); return;
    default: break;
  }
  if (BitmapButton* b = buttonOf(focused_)) {
    if ((kind == KeyKind::Space || kind == KeyKind::Return) && b->onClick) b->onClick();
    return;
  }
  if (Slider* s = sliderOf(focused_)) {
    const int32_t step = std::max(1, s->MaxValue() / 100);
    switch (kind) {
      case KeyKind::Left:
      case KeyKind::Down: s->UserMoveTo(s->Position() - step); break;
      case KeyKind::Right:
      case KeyKind::Up: s->UserMoveTo(s->Position() + step); break;
      case KeyKind::Home: s->UserMoveTo(0); break;
      case KeyKind::End: s->UserMoveTo(s->MaxValue()); break;
      default: break;
    }
  }
}

}  // namespace audioplayer
