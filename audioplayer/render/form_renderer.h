// Draws the player's form with cairo and Pango: picture, shadowed labels, the
// spectrum box, bitmap buttons and sliders, for a window or a snapshot.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "audioplayer/control/player_form.h"
#include "audioplayer/render/system_colors.h"

namespace audioplayer {

// paintFrame: what the spectrum box shows (may be null: left blank). theme: the
// desktop's system colours (null: the classic defaults). A hidden form draws nothing; a
// form with a border draws it and its own area inside it.
void RenderForm(const PlayerForm& form, cairo_surface_t* paintFrame, cairo_t* cr,
                const SystemColorTheme* theme = nullptr);

}  // namespace audioplayer
