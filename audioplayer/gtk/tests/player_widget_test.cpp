// The widget's key mapping and the theme's system colours; the widget itself is tested
// with the control it shows (audioplayer/com/tests/view_widget_test.cpp).
#include "audioplayer/gtk/player_widget.h"

#include <gtest/gtest.h>

#include <memory>

#include "audioplayer/control/quarn_audio_play.h"
#include "audioplayer/control/tests/fake_audio_engine.h"
#include "audioplayer/gtk/gtk_system_colors.h"
#include "audioplayer/render/form_renderer.h"
#include "platform/eventloop/fake_event_loop.h"
#include "platform/testdesktop/desktop_session.h"

namespace audioplayer {
namespace {

// Each row gives a GDK key value and modifier state, whether KeyFromGdk maps it, and for mapped
// keys the expected kind and character. Shift with Tab and ISO_Left_Tab both give BackTab, keypad
// End and Enter map like their main keys, Return carries '\r', and F1 is not mapped.
TEST(KeyFromGdk, MapsTheKeysTheFormUses) {
  const struct {
    guint keyval;
    GdkModifierType state;
    bool mapped;
    KeyKind kind;
    uint32_t unicode;
  } table[] = {
      {GDK_KEY_Tab, GdkModifierType(0), true, KeyKind::Tab, 0},
      {GDK_KEY_Tab, GDK_SHIFT_MASK, true, KeyKind::BackTab, 0},
      {GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK, true, KeyKind::BackTab, 0},
      {GDK_KEY_Left, GdkModifierType(0), true, KeyKind::Left, 0},
      {GDK_KEY_KP_End, GdkModifierType(0), true, KeyKind::End, 0},
      {GDK_KEY_space, GdkModifierType(0), true, KeyKind::Space, ' '},
      {GDK_KEY_KP_Enter, GdkModifierType(0), true, KeyKind::Return, '\r'},
      {GDK_KEY_a, GdkModifierType(0), true, KeyKind::Char, 'a'},
      {GDK_KEY_F1, GdkModifierType(0), false, KeyKind::Char, 0},
  };
  for (const auto& row : table) {
    KeyKind kind = KeyKind::Char;
    uint32_t unicode = 0;
    EXPECT_EQ(KeyFromGdk(row.keyval, row.state, &kind, &unicode), row.mapped) << row.keyval;
    // An unmapped key promises nothing about the outputs, so only its return value is checked.
    if (!row.mapped) continue;
    EXPECT_EQ(kind, row.kind) << row.keyval;
    EXPECT_EQ(unicode, row.unicode) << row.keyval;
  }
}

// The suite starts one desktop session and initialises GTK on it once; gtk_init_check returns
// false instead of aborting when no display opens, and every test then skips.
class SystemColorThemeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = std::make_unique<platform::testing::DesktopSession>();
    gtkReady_ = gtk_init_check(nullptr, nullptr);
  }
  // The session lives until every test of the suite has run.
  static void TearDownTestSuite() { display_.reset(); }
  void SetUp() override {
    if (!gtkReady_) GTEST_SKIP() << "no X display could be started";
  }

  static std::unique_ptr<platform::testing::DesktopSession> display_;
  static bool gtkReady_;
};

std::unique_ptr<platform::testing::DesktopSession> SystemColorThemeTest::display_;
bool SystemColorThemeTest::gtkReady_ = false;

TEST_F(SystemColorThemeTest, SystemColoursFollowTheTheme) {
  const GtkSystemColorTheme theme;
  EXPECT_TRUE(theme.color(COLOR_WINDOW).has_value());  // the default theme has one
  EXPECT_FALSE(theme.color(COLOR_INFOBK).has_value());  // no such notion: the classic default

  // A user-priority CSS provider on the default screen redefines the theme's background and
  // selection colours, and the theme object made above must see them without being recreated.
  GtkCssProvider* css = gtk_css_provider_new();
  ASSERT_TRUE(gtk_css_provider_load_from_data(
      css, "@define-color theme_bg_color #102030; @define-color theme_selected_bg_color #405060;", -1, nullptr));
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_USER);
  // CSS writes #RRGGBB while color returns a COLORREF with red in the low byte, so #102030 comes
  // back as 0x302010 and #405060 as 0x605040: button face follows theme_bg_color and highlight
  // follows theme_selected_bg_color.
  EXPECT_EQ(theme.color(COLOR_BTNFACE), 0x302010u);
  EXPECT_EQ(theme.color(COLOR_HIGHLIGHT), 0x605040u);

  // The form's button-face colour is drawn in the theme's.
  platform::FakeEventLoop loop;
  testing::FakeAudioEngine engine;
  TQuarnAudioPlay control(engine, loop);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 182, 240);
  cairo_t* cr = cairo_create(s);
  RenderForm(control.form(), control.paintFrameSurface(), cr, &theme);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  // Row 5, column 178 is the form's own surface; an ARGB32 pixel read as a word is 0xAARRGGBB, so
  // #102030 reads as 0xFF102030.
  const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                      5 * cairo_image_surface_get_stride(s));
  EXPECT_EQ(row[178], 0xFF102030u);
  cairo_surface_destroy(s);

  // With the provider removed the theme answers with the default style again, so the colour must
  // differ.
  gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css));
  g_object_unref(css);
  EXPECT_NE(theme.color(COLOR_BTNFACE), 0x302010u);
}

}  // namespace
}  // namespace audioplayer
