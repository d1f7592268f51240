/*
 * Draws a PlayerForm onto a cairo context in a fixed order, each item covering the ones before it:
 * the frame, then, clipped to and translated into the inner area, the background colour, the
 * stretched picture, time and title labels, the spectrum surface, progress and volume labels, four
 * buttons and two sliders. Colours held as COLORREF are split into cairo's 0..1 components, and
 * system colours go through ResolveOleColor with the optional theme. Antialiasing is off so
 * rectangles land on whole pixels.
 */
#include "audioplayer/render/form_renderer.h"

#include <pango/pangocairo.h>

#include <memory>

#include "audioplayer/visualizer/stretch_draw.h"

namespace audioplayer {

namespace {

struct Rgb {
  double r, g, b;
};

// COLORREF is 0x00BBGGRR: 0x336699 gives r = 0x99/255, g = 0x66/255, b = 0x33/255.
Rgb fromColorRef(uint32_t c) {
  return {(c & 0xFF) / 255.0, (c >> 8 & 0xFF) / 255.0, (c >> 16 & 0xFF) / 255.0};
}


void fill(cairo_t* cr, double x, double y, double w, double h, Rgb c) {
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// Hidden or empty labels draw nothing. The caption is drawn twice, first in the shadow colour one
// pixel right and down, then in the text colour at the bounds' corner; the clip is one pixel wider
// and taller than the bounds so the shadow's last row and column still show. The font size is
// absolute, in pixels.
void drawLabel(cairo_t* cr, const ShadowLabel& label) {
  if (!label.visible || label.caption.empty()) return;
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, "Sans");
  pango_font_description_set_absolute_size(font, label.fontPixels * PANGO_SCALE);
  pango_font_description_set_weight(font, label.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, label.caption.c_str(), -1);
  const Rect& b = label.bounds;
  cairo_save(cr);
  cairo_rectangle(cr, b.left, b.top, b.width + 1, b.height + 1);
  cairo_clip(cr);
  const Rgb shadow = fromColorRef(label.shadowColor);
  cairo_set_source_rgb(cr, shadow.r, shadow.g, shadow.b);
  cairo_move_to(cr, b.left + 1, b.top + 1);
  pango_cairo_show_layout(cr, layout);
  const Rgb text = fromColorRef(label.color);
  cairo_set_source_rgb(cr, text.r, text.g, text.b);
  cairo_move_to(cr, b.left, b.top);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  pango_font_description_free(font);
  g_object_unref(layout);
}

// A one-pixel ring just inside b.
void drawRing(cairo_t* cr, const Rect& b, Rgb topLeft, Rgb bottomRight) {
  fill(cr, b.left, b.top, b.width, 1, topLeft);
  fill(cr, b.left, b.top, 1, b.height, topLeft);
  // The bottom and right edges are drawn last, so they take the bottom-left and top-right corner
  // pixels.
  fill(cr, b.left, b.top + b.height - 1, b.width, 1, bottomRight);
  fill(cr, b.left + b.width - 1, b.top, 1, b.height, bottomRight);
}

// Raised puts white on top and left and grey on bottom and right; sunken swaps them.
void drawBevel(cairo_t* cr, const Rect& b, bool raised) {
  const Rgb light{1, 1, 1};
  const Rgb dark{0.5, 0.5, 0.5};
  drawRing(cr, b, raised ? light : dark, raised ? dark : light);
}

// The form's frame in the desktop's colours: a line, a sunken client edge, or a raised
// edge with a ring of button face inside it.
void drawFormBorder(cairo_t* cr, const PlayerForm& form, const SystemColorTheme* theme) {
  // Setting the high bit turns an index into an OLE system colour, so the theme answers first and
  // the classic scheme otherwise.
  const auto system = [theme](int32_t index) { return fromColorRef(ResolveOleColor(0x80000000u | index, theme)); };
  Rect outer{0, 0, form.Width(), form.Height()};
  // Each ring inside the last.
  const auto ring = [&](int32_t topLeft, int32_t bottomRight) {
    drawRing(cr, outer, system(topLeft), system(bottomRight));
    // Each ring moves one pixel inward on every side: on a 182 x 240 form the second ring is drawn
    // on (1, 1) 180 x 238.
    outer = {outer.left + 1, outer.top + 1, outer.width - 2, outer.height - 2};
  };
  switch (form.BorderStyle) {
    case FormBorder::Single: ring(COLOR_WINDOWFRAME, COLOR_WINDOWFRAME); break;
    case FormBorder::Sunken:
      ring(COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
      ring(COLOR_3DDKSHADOW, COLOR_3DLIGHT);
      break;
    case FormBorder::Raised:
      ring(COLOR_3DLIGHT, COLOR_3DDKSHADOW);
      ring(COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
      ring(COLOR_BTNFACE, COLOR_BTNFACE);
      break;
    // Any other border style draws no frame.
    default: break;
  }
}

enum class Glyph { Replay, Play, Pause, Stop };

// Glyphs are centred on the button, dark green when enabled and grey when not.
void drawGlyph(cairo_t* cr, const Rect& b, Glyph glyph, bool enabled) {
  const Rgb c = enabled ? Rgb{0.0, 0.45, 0.0} : Rgb{0.62, 0.62, 0.62};
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  const double cx = b.left + b.width / 2.0;
  const double cy = b.top + b.height / 2.0;
  switch (glyph) {
    case Glyph::Replay:
      cairo_rectangle(cr, cx - 7, cy - 6, 2, 12);
      cairo_move_to(cr, cx + 6, cy - 6);
      cairo_line_to(cr, cx - 4, cy);
      cairo_line_to(cr, cx + 6, cy + 6);
      break;
    case Glyph::Play:
      cairo_move_to(cr, cx - 5, cy - 6);
      cairo_line_to(cr, cx + 6, cy);
      cairo_line_to(cr, cx - 5, cy + 6);
      break;
    case Glyph::Pause:
      cairo_rectangle(cr, cx - 5, cy - 6, 4, 12);
      cairo_rectangle(cr, cx + 1, cy - 6, 4, 12);
      break;
    case Glyph::Stop:
      cairo_rectangle(cr, cx - 5, cy - 5, 10, 10);
      break;
  }
  // Closing the path ends the open triangle of Play and Replay; rectangles are already closed, and
  // one fill paints every subpath.
  cairo_close_path(cr);
  cairo_fill(cr);
}

// The face is a fixed light grey under a raised bevel, not a system colour.
void drawButton(cairo_t* cr, const BitmapButton& button, Glyph glyph) {
  if (!button.visible) return;
  const Rect& b = button.bounds;
  fill(cr, b.left, b.top, b.width, b.height, {0.88, 0.88, 0.88});
  drawBevel(cr, b, true);
  drawGlyph(cr, b, glyph, button.enabled);
}

void drawSlider(cairo_t* cr, const Slider& slider) {
  if (!slider.visible) return;
  const Rect& b = slider.bounds;
  // The groove is a sunken 4-pixel bevel around the vertical middle; the thumb is centred
  // vertically, and thumbLeft gives its left edge from the position.
  const int32_t grooveTop = b.top + b.height / 2 - 2;
  drawBevel(cr, {b.left, grooveTop, b.width, 4}, false);
  const int32_t left = slider.thumbLeft();
  const int32_t top = b.top + (b.height - Slider::kThumbHeight) / 2;
  // An enabled thumb of 128/255 red reads back as 0xFF800000.
  const Rgb thumb = slider.enabled ? Rgb{128 / 255.0, 0, 0} : Rgb{0.6, 0.5, 0.5};
  fill(cr, left, top, Slider::kThumbWidth, Slider::kThumbHeight, thumb);
}

}  // namespace

void RenderForm(const PlayerForm& form, cairo_surface_t* paintFrame, cairo_t* cr,
                const SystemColorTheme* theme) {
  // Save and restore keep the caller's antialias, clip and transform as they were.
  if (!form.Visible) return;
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  drawFormBorder(cr, form, theme);
  // The form's own area lies inside its frame.
  const int32_t border = form.BorderWidth();
  // After this clip and translation every coordinate is relative to the inner area: with a border
  // of 2, form point (0, 0) lands at surface (2, 2), and the Width x Height fill is cut down to
  // the inner area.
  cairo_rectangle(cr, border, border, form.Width() - 2 * border, form.Height() - 2 * border);
  cairo_clip(cr);
  cairo_translate(cr, border, border);
  fill(cr, 0, 0, form.Width(), form.Height(), fromColorRef(ResolveOleColor(form.Color, theme)));

  const ImageBox& image = form.BackImageRes;
  if (image.visible && image.picture)
    StretchDraw(cr, image.picture->surface(), image.bounds.left, image.bounds.top,
                image.bounds.width, image.bounds.height);

  drawLabel(cr, form.RxLabel_Time);
  drawLabel(cr, form.RxLabel_Title);

  const Rect& box = form.PaintFrame.bounds;
  // With no frame surface the box keeps whatever was drawn beneath it.
  if (paintFrame) {
    cairo_save(cr);
    cairo_rectangle(cr, box.left, box.top, box.width, box.height);
    cairo_clip(cr);
    // Over, not a copy: a box nothing was drawn into yet shows the picture.
    cairo_set_source_surface(cr, paintFrame, box.left, box.top);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  // Progress and volume labels come after the spectrum so they stay on top of it.
  drawLabel(cr, form.RxLabel_Progress);
  drawLabel(cr, form.RxLabel_Volume);

  drawButton(cr, form.RzBitBtn_RePlay, Glyph::Replay);
  drawButton(cr, form.RzBitBtn_Play, Glyph::Play);
  drawButton(cr, form.RzBitBtn_Pause, Glyph::Pause);
  drawButton(cr, form.RzBitBtn_Stop, Glyph::Stop);
  drawSlider(cr, form.MMSlider1);
  drawSlider(cr, form.MMSlider2);
  cairo_restore(cr);
}

}  // namespace audioplayer
