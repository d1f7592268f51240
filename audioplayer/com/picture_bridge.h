// Between the control's pictures (cairo images) and the picture objects containers see.
#pragma once

#include <memory>

#include "audioplayer/control/picture.h"
#include "platform/com/picture.h"

namespace sonelle {

// A picture object showing the same pixels and of the same kind.
com::ComPtr<com::IPictureDisp> PictureObjectOf(const audioplayer::Picture& picture);
// The image of one of our picture objects; null for an empty one.
std::shared_ptr<const audioplayer::Picture> PictureFromObject(com::IPictureData& data);

}  // namespace sonelle
