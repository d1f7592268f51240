/*
 * Converts between the control's cairo pictures and the picture objects handed to containers,
 * going through a GdkPixbuf in both directions. PictureObjectOf copies the whole surface into a
 * pixbuf and wraps it with the picture's kind. PictureFromObject paints an object's pixbuf onto a
 * new ARGB32 surface and maps the object's type back to a kind.
 */
#include "audioplayer/com/picture_bridge.h"

#include <gdk/gdk.h>

#include <stdexcept>

namespace sonelle {

com::ComPtr<com::IPictureDisp> PictureObjectOf(const audioplayer::Picture& picture) {
  GdkPixbuf* pixbuf =
      gdk_pixbuf_get_from_surface(picture.surface(), 0, 0, picture.width(), picture.height());
  if (!pixbuf) throw std::runtime_error("Cannot copy the picture");
  return com::createPicture(pixbuf, static_cast<int16_t>(picture.kind()));
}

std::shared_ptr<const audioplayer::Picture> PictureFromObject(com::IPictureData& data) {
  GdkPixbuf* pixbuf = data.pixbuf();
  if (!pixbuf) return nullptr;
  cairo_surface_t* surface =
      audioplayer::NewImageSurface(CAIRO_FORMAT_ARGB32, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
  cairo_t* cr = cairo_create(surface);
  gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
  // SOURCE replaces the new surface's pixels instead of blending over them, so the pixbuf's alpha
  // is copied as it is.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // Any type that is not icon, metafile or enhanced metafile becomes Bitmap.
  audioplayer::Picture::Kind kind = audioplayer::Picture::Kind::Bitmap;
  if (data.type() == com::PICTYPE_ICON) kind = audioplayer::Picture::Kind::Icon;
  if (data.type() == com::PICTYPE_METAFILE) kind = audioplayer::Picture::Kind::Metafile;
  if (data.type() == com::PICTYPE_ENHMETAFILE) kind = audioplayer::Picture::Kind::EnhMetafile;
  return std::make_shared<const audioplayer::Picture>(kind, surface);
}

}  // namespace sonelle
