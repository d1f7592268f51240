// Mouse and keyboard on the player's form: hit-testing, button clicks, slider
// drags, focus and tab order, and the form's own click and key events.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "audioplayer/control/player_form.h"

namespace audioplayer {

enum class MouseKind { Down, Move, Up, DoubleClick };
enum class KeyKind { Tab, BackTab, Left, Right, Up, Down, Home, End, Space, Return, Char };

class FormInput {
 public:
  explicit FormInput(PlayerForm& form) : form_(form) {}

  // Left button only; coordinates from the form's outer corner (its border included). A
  // double click comes after the second press (or in its place) and before its release.
  void mouse(MouseKind kind, int32_t x, int32_t y);
  // Forgets a press whose release will not come: no click follows, no drag goes on.
  void endPress();
  // unicode: the character of a Char key (and of Space and Return).
  void key(KeyKind kind, uint32_t unicode = 0);

  // The hint of the enabled control under the point ("" for none, and on a hidden form).
  std::string hintAt(int32_t x, int32_t y);
  // The windowed control with the keyboard focus; null when the form has it.
  const Control* focused() const { return focused_; }

  // A click or double click on the form's own surface: no enabled child under it.
  std::function<void()> OnClick;
  std::function<void()> OnDblClick;
  // A character for the form (KeyPreview, or the form has the focus); the
  // handler may change it, and 0 swallows it.
  std::function<void(int16_t& key)> OnKeyPress;

 private:
  Control* childAt(int32_t x, int32_t y);
  BitmapButton* buttonOf(Control* c);
  Slider* sliderOf(Control* c);
  void moveFocus(bool forward);
  void checkFocus();

  PlayerForm& form_;
  Control* focused_ = nullptr;
  BitmapButton* pressed_ = nullptr;
  Slider* dragged_ = nullptr;
  int32_t dragOffset_ = 0;  // from the thumb's left edge to the pointer
  bool formPressed_ = false;
};

}  // namespace audioplayer
