/*
 * Checks the form's design-time layout and captions, its layout after a resize held by size
 * constraints, and how Slider clamps its position and splits OnChange from OnTrack. Each layout
 * test pairs a control with its expected bounds in a Placement table, so one loop compares them
 * all.
 */
#include "audioplayer/control/player_form.h"

#include <gtest/gtest.h>

namespace audioplayer {
namespace {

struct Placement {
  const Control* control;
  Rect bounds;
};

TEST(PlayerForm, DesignLayout) {
  PlayerForm f;
  const Placement table[] = {
      {&f.BackImageRes, {0, 0, 173, 129}},       {&f.RxLabel_Time, {5, 1, 164, 13}},
      {&f.RxLabel_Title, {5, 17, 160, 15}},      {&f.PaintFrame, {4, 36, 165, 89}},
      {&f.RxLabel_Progress, {-1, 166, 53, 13}},  {&f.RxLabel_Volume, {-1, 190, 53, 13}},
      {&f.RzBitBtn_RePlay, {3, 130, 43, 25}},    {&f.RzBitBtn_Play, {46, 130, 43, 25}},
      {&f.RzBitBtn_Pause, {89, 130, 40, 25}},    {&f.RzBitBtn_Stop, {129, 130, 40, 25}},
      {&f.MMSlider1, {27, 159, 144, 25}},        {&f.MMSlider2, {28, 183, 143, 25}},
  };
  // The control's name is streamed into each failure, so a mismatch shows which row of the table
  // differs.
  for (const Placement& p : table) EXPECT_EQ(p.control->bounds, p.bounds) << p.control->name;
  for (const BitmapButton* b : {&f.RzBitBtn_RePlay, &f.RzBitBtn_Play, &f.RzBitBtn_Pause, &f.RzBitBtn_Stop})
    EXPECT_FALSE(b->enabled) << b->name;
  EXPECT_EQ(f.RzBitBtn_RePlay.hint, "重新播放");
  EXPECT_EQ(f.RzBitBtn_Stop.hint, "停止");
  EXPECT_EQ(f.RxLabel_Progress.caption, "进度");
  EXPECT_EQ(f.RxLabel_Volume.caption, "音量");
  EXPECT_FALSE(f.MMSlider1.enabled);
  EXPECT_EQ(f.MMSlider2.Position(), 50);
  EXPECT_EQ(f.Caption, "QuarnAudioPlay");
}

TEST(PlayerForm, ArrangedAtTheHeldSize) {
  PlayerForm f;
  // These constraints hold the width at 182 and the height at 240, so the width of 500 asked for
  // next comes back as 182.
  f.SetConstraints(182, 182, 240, 240);
  f.SetWidth(500);
  f.ArrangeControls();
  EXPECT_EQ(f.Width(), 182);
  EXPECT_EQ(f.Height(), 240);
  const Placement table[] = {
      {&f.BackImageRes, {0, 0, 178, 162}},      {&f.PaintFrame, {4, 36, 170, 127}},
      {&f.RxLabel_Time, {4, 1, 170, 13}},       {&f.RxLabel_Title, {4, 17, 170, 13}},
      {&f.RzBitBtn_RePlay, {4, 162, 42, 25}},   {&f.RzBitBtn_Play, {47, 162, 42, 25}},
      {&f.RzBitBtn_Pause, {90, 162, 42, 25}},   {&f.RzBitBtn_Stop, {133, 162, 42, 25}},
      {&f.RxLabel_Progress, {4, 198, 53, 13}},  {&f.RxLabel_Volume, {4, 222, 53, 13}},
      {&f.MMSlider1, {30, 192, 148, 25}},       {&f.MMSlider2, {30, 214, 148, 25}},
  };
  for (const Placement& p : table) EXPECT_EQ(p.control->bounds, p.bounds) << p.control->name;
}

TEST(Slider, PositionStaysInRangeAndOnlyUsersTrack) {
  Slider s;
  int32_t changes = 0, tracks = 0;
  s.OnChange = [&] { ++changes; };
  s.OnTrack = [&] { ++tracks; };
  s.SetPosition(150);
  EXPECT_EQ(s.Position(), 100);
  s.SetPosition(-5);
  EXPECT_EQ(s.Position(), 0);
  // Raising the maximum leaves position 0 alone and fires nothing; lowering it to 600 pulls 650
  // down to 600 through SetPosition.
  s.SetMaxValue(700);
  s.SetPosition(650);
  s.SetMaxValue(600);
  EXPECT_EQ(s.Position(), 600);
  // Four changes: 0 to 100 (150 clamped), 100 to 0 (-5 clamped), 0 to 650, and 650 to 600. None of
  // them came from a user, so OnTrack never ran.
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(tracks, 0);
  s.UserMoveTo(10);
  EXPECT_EQ(tracks, 1);
  // A disabled slider ignores user moves, so the position stays at 10 and no track is counted.
  s.enabled = false;
  s.UserMoveTo(20);
  EXPECT_EQ(s.Position(), 10);
  EXPECT_EQ(tracks, 1);
}

}  // namespace
}  // namespace audioplayer
