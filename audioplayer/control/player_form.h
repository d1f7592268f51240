// The player's form: its twelve visible components as designed, the size it is
// held at, and the arrangement that fits them to the form's size.
#pragma once

#include <cstdint>

#include "audioplayer/control/widgets.h"

namespace audioplayer {

// The frame a control's form may be given: none, a single line, a sunken or a raised edge.
// It lies inside the form's size and the form's own area inside it.
enum class FormBorder : int32_t { None = 0, Single = 1, Sunken = 2, Raised = 3 };

class PlayerForm {
 public:
  PlayerForm();

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // Held within the size constraints, when they are set.
  void SetWidth(int32_t width);
  void SetHeight(int32_t height);
  void SetConstraints(int32_t minWidth, int32_t maxWidth, int32_t minHeight, int32_t maxHeight);

  // Places the components for the form's current size (buttons and sliders
  // below the picture, the spectrum box over it).
  void ArrangeControls();

  // The frame's width on each side (0 for a style it does not know).
  int32_t BorderWidth() const;
  // Whether a point (from the form's outer corner) lies in the form's own area.
  bool InClientArea(int32_t x, int32_t y) const;

  bool Visible = true;  // a hidden form draws nothing and takes no input
  FormBorder BorderStyle = FormBorder::None;
  std::string Caption = "QuarnAudioPlay";
  uint32_t Color = 0x8000000F;  // the system button-face colour
  bool KeyPreview = false;      // characters reach the form before the focused control
  ImageBox BackImageRes;
  ShadowLabel RxLabel_Time;
  ShadowLabel RxLabel_Title;
  PaintBox PaintFrame;
  ShadowLabel RxLabel_Progress;
  ShadowLabel RxLabel_Volume;
  BitmapButton RzBitBtn_RePlay;
  BitmapButton RzBitBtn_Play;
  BitmapButton RzBitBtn_Pause;
  BitmapButton RzBitBtn_Stop;
  Slider MMSlider1;
  Slider MMSlider2;

 private:
  int32_t width_ = 339;
  int32_t height_ = 240;
  int32_t minWidth_ = 0, maxWidth_ = 0, minHeight_ = 0, maxHeight_ = 0;  // 0: no limit
};

}  // namespace audioplayer
