// The standard OLE types that control interfaces declare their fonts, pictures and colours
// with, as the library "stdole" (OLE Automation, 2.0) describes them: IFontDisp,
// IPictureDisp and OLE_COLOR; and IUnknown and IDispatch, which every automation interface
// derives from.
#pragma once

#include "platform/com/type_description.h"

namespace com {

inline constexpr GUID LIBID_stdole = makeGuid("{00020430-0000-0000-C000-000000000046}");

extern const LibraryDesc kStdOleLibrary;
// The font and picture objects' dispinterfaces (font.cpp, picture.cpp).
extern const InterfaceDesc kFontDispDesc;
extern const InterfaceDesc kPictureDispDesc;
// OLE_COLOR: unsigned long, 0x00BBGGRR or 0x80000000 | a system colour index.
extern const TypeDefDesc kOleColorType;
// The v-table interfaces at the root of every automation interface (restricted functions).
extern const InterfaceDesc kUnknownDesc;
extern const InterfaceDesc kDispatchDesc;

}  // namespace com
