#include "platform/com/stdole.h"

namespace com {

namespace {

std::span<const TypeRef> stdoleTypes() {
    static constexpr TypeRef kTypes[] = {kOleColorType, kFontDispDesc, kPictureDispDesc};
    return kTypes;
}

}  // namespace

constexpr LibraryDesc kStdOleLibrary{"stdole", LIBID_stdole, "OLE Automation", 2, 0, 0, 0, &stdoleTypes};

constexpr TypeDefDesc kOleColorType{TypeDefDesc::Kind::Alias, "OLE_COLOR",
                                    makeGuid("{66504301-BE0F-101A-8BBB-00AA00300CAB}"), {}, VT_UI4, {},
                                    &kStdOleLibrary};

}  // namespace com
