#include "audioplayer/control/form_input.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace audioplayer {
namespace {

class FormInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.SetConstraints(182, 182, 240, 240);  // design layout, held size
    input_.OnClick = [this] { log_.push_back("form click"); };
    input_.OnDblClick = [this] { log_.push_back("form double click"); };
    form_.RzBitBtn_Play.onClick = [this] { log_.push_back("play"); };
    form_.RzBitBtn_Stop.onClick = [this] { log_.push_back("stop"); };
    form_.MMSlider2.OnTrack = [this] { log_.push_back("volume " + std::to_string(form_.MMSlider2.Position())); };
  }
  void click(int32_t x, int32_t y) {
    input_.mouse(MouseKind::Down, x, y);
    input_.mouse(MouseKind::Up, x, y);
  }

  PlayerForm form_;
  FormInput input_{form_};
  std::vector<std::string> log_;
};

TEST_F(FormInputTest, ClicksGoToEnabledChildrenOrTheFormsOwnSurface) {
  form_.RzBitBtn_Play.enabled = true;
  const struct {
    int32_t x, y;
    const char* heard;  // "" for nothing
  } table[] = {
      {60, 140, "play"},         // the enabled play button
      {140, 140, "form click"},  // the disabled stop button lets it through
      {176, 60, "form click"},   // right of the picture: the form itself
      {60, 60, ""},              // the picture covers the form
      {20, 170, ""},             // the progress label
      {40, 170, ""},             // the progress label under the disabled progress slider
  };
  for (const auto& row : table) {
    log_.clear();
    click(row.x, row.y);
    EXPECT_EQ(log_, row.heard[0] ? std::vector<std::string>{row.heard} : std::vector<std::string>{})
        << row.x << "," << row.y;
  }
  log_.clear();
  input_.mouse(MouseKind::Down, 60, 140);
  input_.mouse(MouseKind::Up, 60, 200);  // released elsewhere: no click
  input_.mouse(MouseKind::DoubleClick, 176, 60);
  EXPECT_EQ(log_, std::vector<std::string>{"form double click"});
  // A double click as the desktop gives it (press, release, press, double click, release) is
  // one click and one double click on the form, and two clicks on a button.
  for (const auto& [x, y, heard] : {std::tuple{176, 60, std::vector<std::string>{"form click", "form double click"}},
                                   {60, 140, std::vector<std::string>{"play", "play"}}}) {
    log_.clear();
    click(x, y);
    input_.mouse(MouseKind::Down, x, y);
    input_.mouse(MouseKind::DoubleClick, x, y);
    input_.mouse(MouseKind::Up, x, y);
    EXPECT_EQ(log_, heard) << x << "," << y;
  }
  EXPECT_EQ(input_.hintAt(60, 140), "播放");
  EXPECT_EQ(input_.hintAt(140, 140), "");  // disabled: no hint
  form_.Visible = false;
  EXPECT_EQ(input_.hintAt(60, 140), "");  // a hidden form shows no hints
}

TEST_F(FormInputTest, SliderFollowsDragsAndGrooveClicks) {
  // Volume slider (28, 183) 143 wide, 100 steps over 133 pixels; thumb at 94.
  input_.mouse(MouseKind::Down, 96, 195);
  EXPECT_TRUE(log_.empty());  // grabbing the thumb moves nothing
  input_.mouse(MouseKind::Move, 96 + 133 / 2, 195);
  input_.mouse(MouseKind::Move, 400, 195);
  input_.mouse(MouseKind::Up, 400, 195);
  EXPECT_EQ(log_, (std::vector<std::string>{"volume 99", "volume 100"}));
  EXPECT_EQ(input_.focused(), &form_.MMSlider2);
  log_.clear();
  click(33, 195);  // the groove's left end
  EXPECT_EQ(log_, (std::vector<std::string>{"volume 0"}));
  form_.MMSlider2.enabled = false;
  log_.clear();
  click(100, 195);
  EXPECT_EQ(log_, (std::vector<std::string>{"form click"}));
}

TEST_F(FormInputTest, TabVisitsEnabledControlsInTabOrder) {
  form_.RzBitBtn_Play.enabled = true;
  form_.RzBitBtn_Stop.enabled = true;
  const Control* expected[] = {&form_.RzBitBtn_Play, &form_.RzBitBtn_Stop, &form_.MMSlider2,
                               &form_.RzBitBtn_Play};
  for (const Control* c : expected) {
    input_.key(KeyKind::Tab);
    EXPECT_EQ(input_.focused(), c) << c->name;
  }
  input_.key(KeyKind::BackTab);
  EXPECT_EQ(input_.focused(), &form_.MMSlider2);
  input_.key(KeyKind::Left);
  input_.key(KeyKind::End);
  input_.key(KeyKind::Tab);
  input_.key(KeyKind::Space, ' ');
  EXPECT_EQ(log_, (std::vector<std::string>{"volume 49", "volume 100", "play"}));
  form_.RzBitBtn_Play.enabled = false;  // focus falls back to the form
  input_.key(KeyKind::Return, '\r');
  EXPECT_EQ(input_.focused(), nullptr);
}

TEST_F(FormInputTest, KeyPreviewLetsTheFormSeeAndSwallowCharacters) {
  std::vector<int16_t> seen;
  input_.OnKeyPress = [&](int16_t& key) {
    seen.push_back(key);
    if (key == ' ') key = 0;
  };
  input_.key(KeyKind::Tab);  // the volume slider takes the focus
  input_.key(KeyKind::Char, 'a');
  EXPECT_TRUE(seen.empty());  // the focused control has it
  form_.KeyPreview = true;
  form_.RzBitBtn_Play.enabled = true;
  input_.key(KeyKind::Tab);
  input_.key(KeyKind::Char, 'a');
  input_.key(KeyKind::Space, ' ');  // swallowed: the button is not pressed
  input_.key(KeyKind::Char, 0x4E2D);  // a Chinese character as its 16-bit value
  input_.key(KeyKind::Char, 0x1F600);  // beyond the basic plane: its two surrogates
  EXPECT_EQ(seen, (std::vector<int16_t>{'a', ' ', 0x4E2D, static_cast<int16_t>(0xD83D),
                                        static_cast<int16_t>(0xDE00)}));
  EXPECT_TRUE(log_.empty());
}

}  // namespace
}  // namespace audioplayer
