// Writes PNG pictures of the player control for a person to look at: as
// created, arranged, playing a tone with its spectrum, and paused.
// Usage: audioplayer_snapshot OUTPUT_FOLDER
#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "audioplayer/control/quarn_audio_play.h"
#include "audioplayer/render/form_renderer.h"
#include "platform/eventloop/fake_event_loop.h"
#include "platform/player/audio_engine.h"
#include "platform/player/tests/mp3_fixture.h"

namespace {

// Renders form and spectrum with no theme, so system colours take the classic defaults, onto an
// ARGB image the control's size, then writes it as PNG; a failed write is reported on stderr and
// returns false.
bool writeSnapshot(const audioplayer::TQuarnAudioPlay& control, const std::string& path) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, control.Width(), control.Height());
  cairo_t* cr = cairo_create(surface);
  audioplayer::RenderForm(control.form(), control.paintFrameSurface(), cr);
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return ok;
}

// Lets playback and the control's timers run together for ms.
void run(player::AudioEngine& engine, platform::FakeEventLoop& loop, int32_t ms) {
  // Engine and loop advance alternately in 11 ms slices, rounded up: 1500 ms runs 137 slices, 1507
  // ms in all.
  for (int32_t t = 0; t < ms; t += 11) {
    engine.Step(11);
    loop.advance(11);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  // The error code keeps create_directories from throwing; its result is not checked, so a folder
  // problem appears only as failed writes.
  std::filesystem::create_directories(out, ec);

  player::testing::TempDir dir;
  const std::string mp3 = dir.file("tone.mp3");
  player::testing::WriteToneMp3(mp3, {8000, 2, 32, 3.0, 300.0, 0.5});

  player::AudioEngine engine{{player::EngineOptions::Output::Null, true}};
  platform::FakeEventLoop loop;
  audioplayer::TQuarnAudioPlay control(engine, loop);
  bool ok = writeSnapshot(control, (out / "sonelle_created.png").string());
  // Between the first two snapshots only this call, a width set to its own value, happens, so any
  // difference between them comes from it.
  control.SetWidth(control.Width());
  // The write comes before && ok so every snapshot is attempted even after an earlier failure.
  ok = writeSnapshot(control, (out / "sonelle_arranged.png").string()) && ok;

  control.InitPlayer("");
  control.SetTitleText("tone.mp3");
  // A tone that will not play ends the run with status 1 before the playing and paused snapshots.
  if (!control.PlayMP3(mp3, 0, -1)) {
    std::fprintf(stderr, "cannot play %s\n", mp3.c_str());
    return 1;
  }
  run(engine, loop, 1500);
  ok = writeSnapshot(control, (out / "sonelle_playing.png").string()) && ok;
  control.Pause();
  run(engine, loop, 500);
  ok = writeSnapshot(control, (out / "sonelle_paused.png").string()) && ok;
  if (ok) std::printf("snapshots written to %s\n", out.string().c_str());
  // Exit 0 only when all four writes succeeded, 1 otherwise, and 2 for wrong usage.
  return ok ? 0 : 1;
}
