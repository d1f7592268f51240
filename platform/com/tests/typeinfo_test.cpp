#include "platform/com/typeinfo.h"

#include <gtest/gtest.h>

#include "platform/com/font.h"
#include "platform/com/stdole.h"
#include "platform/com/tests/sample_interface.h"
#include "platform/com/typelib.h"

namespace com {
namespace {

using testing::Sample;

TEST(TypeInfo, DescribesTheDualInterface) {
    auto obj = Sample::create();
    uint32_t count = 0;
    ASSERT_EQ(obj->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* raw = nullptr;
    EXPECT_EQ(obj->GetTypeInfo(1, 0, &raw), DISP_E_BADINDEX);
    ASSERT_EQ(obj->GetTypeInfo(0, 0, &raw), S_OK);
    auto info = ComPtr<ITypeInfo>::adopt(raw);

    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, testing::ISample::kIid);
    EXPECT_EQ(attr->wTypeFlags, 0x1140);
    EXPECT_EQ(attr->cFuncs, 13);
    info->ReleaseTypeAttr(attr);

    FUNCDESC* f = nullptr;
    ASSERT_EQ(info->GetFuncDesc(0, &f), S_OK);  // Add(A, B, [out, retval] Sum)
    EXPECT_EQ(f->memid, 0xC9);
    EXPECT_EQ(f->invkind, InvokeKind::Method);
    ASSERT_EQ(f->cParams, 3);
    EXPECT_EQ(f->lprgelemdescParam[0].tdesc.vt, VT_I4);
    EXPECT_EQ(f->lprgelemdescParam[0].paramdesc.wParamFlags, PARAMFLAG_FIN);
    EXPECT_EQ(f->lprgelemdescParam[2].tdesc.vt, VT_PTR);
    EXPECT_EQ(f->lprgelemdescParam[2].tdesc.lptdesc->vt, VT_VARIANT);
    EXPECT_EQ(f->lprgelemdescParam[2].paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
    EXPECT_EQ(f->oVft, 7 * static_cast<int>(sizeof(void*)));
    info->ReleaseFuncDesc(f);

    ASSERT_EQ(info->GetFuncDesc(12, &f), S_OK);  // the hidden Secret
    EXPECT_EQ(f->wFuncFlags, FUNCFLAG_FHIDDEN);
    EXPECT_EQ(f->invkind, InvokeKind::PropertyGet);
    info->ReleaseFuncDesc(f);
    EXPECT_EQ(info->GetFuncDesc(13, &f), TYPE_E_ELEMENTNOTFOUND);

    BSTR names[4] = {};
    uint32_t got = 0;
    ASSERT_EQ(info->GetNames(0xC9, names, 4, &got), S_OK);
    ASSERT_EQ(got, 3u);
    EXPECT_EQ(Bstr::adopt(names[0]).toUtf8(), "Add");
    EXPECT_EQ(Bstr::adopt(names[1]).toUtf8(), "A");
    EXPECT_EQ(Bstr::adopt(names[2]).toUtf8(), "B");

    Bstr name, doc;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.out(), doc.out(), nullptr, nullptr), S_OK);
    EXPECT_EQ(name.toUtf8(), "ISample");
    EXPECT_EQ(doc.toUtf8(), "Sample dual interface");
}

TEST(TypeInfo, ClassNamesItsDefaultAndEventInterfaces) {
    static constexpr MemberDesc events[] = {dispMethod<VT_I2 | VT_BYREF>(0xCF, "OnKeyPress", "Key")};
    static constexpr InterfaceDesc eventDesc{"ISampleEvents", makeGuid("{6D1C2A40-3B5E-4F70-9A81-B2C3D4E5F602}"),
                                             events, "", TYPEFLAG_FDISPATCHABLE, true};
    static constexpr CoclassDesc coclass{"SampleClass", makeGuid("{6D1C2A40-3B5E-4F70-9A81-B2C3D4E5F603}"),
                                         &testing::kSampleDesc, &eventDesc};
    auto info = makeTypeInfo(coclass);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    EXPECT_EQ(attr->wTypeFlags, 0x22);
    EXPECT_EQ(attr->cImplTypes, 2);
    info->ReleaseTypeAttr(attr);

    int32_t flags = 0;
    ASSERT_EQ(info->GetImplTypeFlags(1, &flags), S_OK);
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
    HREFTYPE ref = 0;
    ASSERT_EQ(info->GetRefTypeOfImplType(1, &ref), S_OK);
    ITypeInfo* raw = nullptr;
    ASSERT_EQ(info->GetRefTypeInfo(ref, &raw), S_OK);
    auto source = ComPtr<ITypeInfo>::adopt(raw);
    FUNCDESC* f = nullptr;
    ASSERT_EQ(source->GetFuncDesc(0, &f), S_OK);
    EXPECT_EQ(f->memid, 0xCF);
    EXPECT_EQ(f->lprgelemdescParam[0].tdesc.lptdesc->vt, VT_I2);
    source->ReleaseFuncDesc(f);
}

TEST(TypeInfo, EnumsAndAliasesDescribeTheirValuesAndType) {
    static constexpr EnumValue values[] = {{"lowTide", -1}, {"highTide", 7}};
    static constexpr TypeDefDesc tide{TypeDefDesc::Kind::Enum, "Tide", {}, values};
    auto info = makeTypeInfo(tide);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_ENUM);
    EXPECT_EQ(attr->cVars, 2);
    info->ReleaseTypeAttr(attr);
    VARDESC* var = nullptr;
    ASSERT_EQ(info->GetVarDesc(1, &var), S_OK);
    EXPECT_EQ(var->lpvarValue->vt, VT_I4);
    EXPECT_EQ(var->lpvarValue->lVal, 7);
    const MEMBERID highTide = var->memid;
    info->ReleaseVarDesc(var);
    EXPECT_EQ(info->GetVarDesc(2, &var), TYPE_E_ELEMENTNOTFOUND);
    const OLECHAR* name[] = {u"HIGHTIDE"};
    MEMBERID id = 0;
    ASSERT_EQ(info->GetIDsOfNames(name, 1, &id), S_OK);
    EXPECT_EQ(id, highTide);
    const OLECHAR* unknown[] = {u"ebb"};
    EXPECT_EQ(info->GetIDsOfNames(unknown, 1, &id), DISP_E_UNKNOWNNAME);
    // Described without a library: there is none to give.
    ComPtr<ITypeLib> library;
    EXPECT_EQ(info->GetContainingTypeLib(library.put(), nullptr), E_NOTIMPL);
    EXPECT_FALSE(library);

    auto color = makeTypeInfo(kOleColorType);
    ASSERT_EQ(color->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_ALIAS);
    EXPECT_EQ(attr->tdescAlias.vt, VT_UI4);
    EXPECT_EQ(attr->wMajorVerNum, 2);
    color->ReleaseTypeAttr(attr);
}

// A font object's own type info belongs to the standard library, beside OLE_COLOR and IPictureDisp.
TEST(TypeInfo, StandardObjectsBelongToStdole) {
    ComPtr<IFontDisp> font = createFont(FontDesc{});
    ITypeInfo* raw = nullptr;
    ASSERT_EQ(font->GetTypeInfo(0, 0, &raw), S_OK);
    auto info = ComPtr<ITypeInfo>::adopt(raw);
    ComPtr<ITypeLib> library;
    uint32_t index = 99;
    ASSERT_EQ(info->GetContainingTypeLib(library.put(), &index), S_OK);
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, LIBID_stdole);
    EXPECT_EQ(attr->wMajorVerNum, 2);
    library->ReleaseTLibAttr(attr);
    ASSERT_EQ(library->GetTypeInfoCount(), 3u);
    Bstr name;
    ASSERT_EQ(library->GetDocumentation(static_cast<int32_t>(index), name.out(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.toUtf8(), "IFontDisp");
    ComPtr<ITypeInfo> picture;
    ASSERT_EQ(library->GetTypeInfoOfGuid(makeGuid("{7BF80981-BF32-101A-8BBB-00AA00300CAB}"), picture.put()), S_OK);
    TYPEKIND kind{};
    ASSERT_EQ(library->GetTypeInfoType(0, &kind), S_OK);
    EXPECT_EQ(kind, TKIND_ALIAS);
    EXPECT_EQ(library->GetTypeInfoOfGuid(GUID_NULL, picture.put()), TYPE_E_ELEMENTNOTFOUND);
}

}  // namespace
}  // namespace com
