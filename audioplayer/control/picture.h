// A picture the control shows: a bitmap, icon or metafile read from a file, held
// as a cairo image so that it can be stretched onto the form and the spectrum.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>

namespace audioplayer {

class Picture {
 public:
  // The picture types of the object layer (PICTYPE_*).
  enum class Kind { Bitmap = 1, Metafile = 2, Icon = 3, EnhMetafile = 4 };

  Picture(Kind kind, cairo_surface_t* surface);  // takes the surface's reference
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  Kind kind() const { return kind_; }
  int32_t width() const;
  int32_t height() const;
  cairo_surface_t* surface() const { return surface_; }

 private:
  Kind kind_;
  cairo_surface_t* surface_;
};

// Reads a .bmp, .ico, .wmf (placeable) or .emf file with the decoder its extension
// (in any case) names; throws std::runtime_error for a missing file, any other
// extension, or content that decoder cannot read.
std::shared_ptr<const Picture> LoadPicture(const std::string& path);

// The control's own background: a 269 x 154 gradient.
std::shared_ptr<const Picture> BuiltInBackground();

// A new cairo image (the caller owns its reference); throws std::runtime_error when none
// can be made, for a size cairo does not take or for want of memory.
cairo_surface_t* NewImageSurface(cairo_format_t format, int32_t width, int32_t height);

}  // namespace audioplayer
