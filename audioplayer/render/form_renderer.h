// Draws the player's form with cairo and Pango: picture, shadowed labels, the
// spectrum box, bitmap buttons and sliders, for a window or a snapshot.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "audioplayer/control/player_form.h"

namespace audioplayer {

// paintFrame: what the spectrum box shows (may be null: left blank).
void RenderForm(const PlayerForm& form, cairo_surface_t* paintFrame, cairo_t* cr);

}  // namespace audioplayer
