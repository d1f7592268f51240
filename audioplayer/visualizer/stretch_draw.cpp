/*
 * Paints picture scaled to fill the rectangle at (left, top), clipped to it and filtered
 * bilinearly, then restores the context's state. A missing picture, a non-image surface or an
 * empty size on either side draws nothing.
 */
#include "audioplayer/visualizer/stretch_draw.h"

namespace audioplayer {

void StretchDraw(cairo_t* cr, cairo_surface_t* picture, int32_t left, int32_t top, int32_t width,
                 int32_t height) {
  if (!picture || width <= 0 || height <= 0) return;
  double pw = 0;
  double ph = 0;
  if (cairo_surface_get_type(picture) == CAIRO_SURFACE_TYPE_IMAGE) {
    pw = cairo_image_surface_get_width(picture);
    ph = cairo_image_surface_get_height(picture);
  }
  if (pw <= 0 || ph <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, left, top, width, height);
  cairo_clip(cr);
  cairo_translate(cr, left, top);
  // Example: a 269 x 154 picture drawn into 173 x 129 is scaled by about 0.64 across and 0.84
  // down.
  cairo_scale(cr, width / pw, height / ph);
  cairo_set_source_surface(cr, picture, 0, 0);
  // Padding keeps the edges from fading into transparency when scaled.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace audioplayer
