#include "audioplayer/gtk/player_widget.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "audioplayer/control/tests/fake_audio_engine.h"
#include "platform/testdesktop/desktop_session.h"
#include "audioplayer/render/form_renderer.h"
#include "platform/eventloop/fake_event_loop.h"
#include "platform/testdesktop/synthetic_key.h"

namespace audioplayer {
namespace {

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
    if (!row.mapped) continue;
    EXPECT_EQ(kind, row.kind) << row.keyval;
    EXPECT_EQ(unicode, row.unicode) << row.keyval;
  }
}

class PlayerWidgetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GTK's own input method, so that typing a Chinese character needs no input server.
    setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
    display_ = std::make_unique<platform::testing::DesktopSession>();
    gtkReady_ = gtk_init_check(nullptr, nullptr);
  }
  static void TearDownTestSuite() { display_.reset(); }
  void SetUp() override {
    if (!gtkReady_) GTEST_SKIP() << "no X display could be started";
  }

  void sendButton(GtkWidget* widget, GdkEventType type, double x, double y) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->button.button = GDK_BUTTON_PRIMARY;
    event->button.x = x;
    event->button.y = y;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(widget, event);
    gdk_event_free(event);
  }


  static std::unique_ptr<platform::testing::DesktopSession> display_;
  static bool gtkReady_;
  platform::FakeEventLoop loop_;
  testing::FakeAudioEngine engine_;
  TQuarnAudioPlay control_{engine_, loop_};
};

std::unique_ptr<platform::testing::DesktopSession> PlayerWidgetTest::display_;
bool PlayerWidgetTest::gtkReady_ = false;

TEST_F(PlayerWidgetTest, DrawsTheFormAndPassesClicksOn) {
  auto view = std::make_unique<PlayerWidget>(control_);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), view->widget());
  gtk_widget_show_all(window);
  ASSERT_TRUE(gtk_widget_get_realized(view->widget()));

  ASSERT_TRUE(control_.PlayMP3("call.mp3", 0, -1));
  engine_.takeCalls();
  // The pause button: (89, 130) 40 x 25 as designed.
  sendButton(view->widget(), GDK_BUTTON_PRESS, 100, 140);
  sendButton(view->widget(), GDK_BUTTON_RELEASE, 100, 140);
  EXPECT_EQ(engine_.takeCalls(), std::vector<std::string>{"ChannelPause(1)"});

  // What the widget draws is what the renderer draws in the theme's colours.
  const GtkSystemColorTheme theme;
  auto drawn = [&](bool throughWidget) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 182, 240);
    cairo_t* cr = cairo_create(s);
    if (throughWidget)
      gtk_widget_draw(view->widget(), cr);
    else
      RenderForm(control_.form(), control_.paintFrameSurface(), cr, &theme);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return s;
  };
  cairo_surface_t* a = drawn(true);
  cairo_surface_t* b = drawn(false);
  const auto* pa = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(a));
  const auto* pb = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(b));
  const int32_t stride = cairo_image_surface_get_stride(a) / 4;
  for (int32_t y = 130; y < 240; y += 3)
    for (int32_t x = 0; x < 182; x += 3) ASSERT_EQ(pa[y * stride + x], pb[y * stride + x]) << x << "," << y;
  cairo_surface_destroy(a);
  cairo_surface_destroy(b);

  EXPECT_TRUE(static_cast<bool>(control_.OnInvalidate));
  view.reset();
  EXPECT_FALSE(static_cast<bool>(control_.OnInvalidate));
  gtk_widget_destroy(window);
}

TEST_F(PlayerWidgetTest, SystemColoursFollowTheTheme) {
  const GtkSystemColorTheme theme;
  EXPECT_TRUE(theme.color(COLOR_WINDOW).has_value());  // the default theme has one
  EXPECT_FALSE(theme.color(COLOR_INFOBK).has_value());  // no such notion: the classic default

  GtkCssProvider* css = gtk_css_provider_new();
  ASSERT_TRUE(gtk_css_provider_load_from_data(
      css, "@define-color theme_bg_color #102030; @define-color theme_selected_bg_color #405060;", -1, nullptr));
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_USER);
  EXPECT_EQ(theme.color(COLOR_BTNFACE), 0x302010u);
  EXPECT_EQ(theme.color(COLOR_HIGHLIGHT), 0x605040u);

  // The form's button-face colour is drawn in the theme's.
  auto view = std::make_unique<PlayerWidget>(control_);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), view->widget());
  gtk_widget_show_all(window);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 182, 240);
  cairo_t* cr = cairo_create(s);
  gtk_widget_draw(view->widget(), cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                      5 * cairo_image_surface_get_stride(s));
  EXPECT_EQ(row[178], 0xFF102030u);
  cairo_surface_destroy(s);
  view.reset();
  gtk_widget_destroy(window);

  gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css));
  g_object_unref(css);
  EXPECT_NE(theme.color(COLOR_BTNFACE), 0x302010u);
}

// A Chinese character typed through the input method (here GTK's own) reaches
// the form's key preview as its 16-bit value; plain keys still do what they did.
TEST_F(PlayerWidgetTest, CharactersFromTheInputMethodReachTheKeyPreview) {
  auto view = std::make_unique<PlayerWidget>(control_);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), view->widget());
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view->widget());
  std::vector<int16_t> seen;
  control_.form().KeyPreview = true;
  control_.input().OnKeyPress = [&](int16_t& key) { seen.push_back(key); };

  platform::testing::SendKey(view->widget(), GDK_KEY_a);
  platform::testing::SendKey(view->widget(), gdk_unicode_to_keyval(0x4E2D));
  // A composed character: the dead key starts it, the letter ends it.
  platform::testing::SendKey(view->widget(), GDK_KEY_dead_macron);
  platform::testing::SendKey(view->widget(), GDK_KEY_a);
  platform::testing::SendKey(view->widget(), GDK_KEY_space);
  EXPECT_EQ(seen, (std::vector<int16_t>{'a', 0x4E2D, 0x0101, ' '}));
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace audioplayer
