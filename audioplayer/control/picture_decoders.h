// One decoder per picture format the control reads, each given the file's bytes and
// answering a cairo image (the caller owns its reference). Each decoder reads its own
// format only, so a file with the wrong extension fails instead of being recognised by
// its content. All throw std::runtime_error with the reason.
#pragma once

#include <cairo.h>

#include <string_view>

namespace audioplayer {

cairo_surface_t* DecodeBitmap(std::string_view bytes);
cairo_surface_t* DecodeIcon(std::string_view bytes);
// Metafiles are drawn in their own frame (a placeable metafile's bounds, an enhanced
// metafile's frame) at 96 pixels per inch, whatever part of it the drawing covers.
cairo_surface_t* DecodeWindowsMetafile(std::string_view bytes);
cairo_surface_t* DecodeEnhancedMetafile(std::string_view bytes);

}  // namespace audioplayer
