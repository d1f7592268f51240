/*
 * Tests the type information that objects hand out for their own interfaces, for a coclass, and
 * for an enum and an alias. Four helpers turn a type info into comparable text or values: one
 * function description as a line, the type attributes as a struct, the type reached through one
 * implemented-type slot, and the type's own name. Each test compares these against expected
 * values. For the dual interface, the test walks from the dispatch view to the v-table view, then
 * through IDispatch and IUnknown into stdole.
 */
#include "platform/com/typeinfo.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/com/font.h"
#include "platform/com/stdole.h"
#include "platform/com/tests/sample_interface.h"
#include "platform/com/typelib.h"

namespace com {
namespace {

using testing::Sample;

// What a function description says, in one line: "Add(I4,I4)->VARIANT dispatch @7".
std::string signature(ITypeInfo& info, uint32_t index) {
    // On failure no description was handed out, so there is nothing to release and "none" is
    // answered.
    FUNCDESC* f = nullptr;
    if (info.GetFuncDesc(index, &f) != S_OK) return "none";
    Bstr name;
    info.GetDocumentation(f->memid, name.out(), nullptr, nullptr, nullptr);
    // Each VT_PTR level becomes a trailing "*", so a pointer to a pointer to UINT reads "UINT**".
    const auto text = [](const TYPEDESC& t) {
        std::string s;
        const TYPEDESC* level = &t;
        for (; level->vt == VT_PTR; level = level->lptdesc) s += "*";
        const std::map<VARTYPE, std::string> names = {
            {VT_I4, "I4"},     {VT_UI4, "UI4"},   {VT_UI2, "UI2"},     {VT_UINT, "UINT"}, {VT_I1, "I1"},
            {VT_BSTR, "BSTR"}, {VT_BOOL, "BOOL"}, {VT_VARIANT, "VARIANT"}, {VT_VOID, "void"},
            {VT_HRESULT, "HRESULT"}, {VT_I2, "I2"}};
        // The at() call throws std::out_of_range for a VARTYPE missing from the map, so a new
        // parameter type makes the test throw rather than fail an expectation.
        return names.at(level->vt) + s;
    };
    std::string out = name.toUtf8() + "(";
    for (int16_t i = 0; i < f->cParams; ++i) {
        const uint16_t flags = f->lprgelemdescParam[i].paramdesc.wParamFlags;
        out += (i ? "," : "") + text(f->lprgelemdescParam[i].tdesc);
        // The retval flag is tested first because a retval also carries PARAMFLAG_FOUT. " out" is
        // printed only when the flags are exactly PARAMFLAG_FOUT, so an [in, out] parameter prints
        // no marker.
        if (flags & PARAMFLAG_FRETVAL) out += " retval";
        else if (flags == PARAMFLAG_FOUT) out += " out";
    }
    out += ")->" + text(f->elemdescFunc.tdesc);
    out += f->funckind == FUNC_DISPATCH ? " dispatch" : " virtual";
    // The slot is the byte offset divided by the pointer size: an offset of 56 on a 64-bit build
    // prints "@7".
    out += " @" + std::to_string(f->oVft / static_cast<int>(sizeof(void*)));
    if (f->wFuncFlags & FUNCFLAG_FRESTRICTED) out += " restricted";
    if (f->wFuncFlags & FUNCFLAG_FHIDDEN) out += " hidden";
    info.ReleaseFuncDesc(f);
    return out;
}

// The parts of a TYPEATTR the tests compare, with the defaulted == so a whole set is checked in
// one expectation.
struct Attributes {
    TYPEKIND kind;
    uint16_t flags, funcs, vtableSlots, implTypes;
    bool operator==(const Attributes&) const = default;
};

Attributes attributes(ITypeInfo& info) {
    TYPEATTR* attr = nullptr;
    // EXPECT rather than ASSERT, because ASSERT_* can only be used in functions returning void.
    EXPECT_EQ(info.GetTypeAttr(&attr), S_OK);
    const Attributes a{attr->typekind, attr->wTypeFlags, attr->cFuncs,
                       static_cast<uint16_t>(attr->cbSizeVft / sizeof(void*)), attr->cImplTypes};
    info.ReleaseTypeAttr(attr);
    return a;
}

// Answers an empty pointer when the slot has no referenced type. Index 0xFFFFFFFF (-1) asks a dual
// interface's dispatch view for its v-table view.
ComPtr<ITypeInfo> implemented(ITypeInfo& info, uint32_t index) {
    HREFTYPE ref = 0;
    ComPtr<ITypeInfo> other;
    if (info.GetRefTypeOfImplType(index, &ref) == S_OK) info.GetRefTypeInfo(ref, other.put());
    return other;
}

std::string nameOf(ITypeInfo& info) {
    Bstr name;
    // MEMBERID_NIL asks for the type's own name rather than a member's.
    info.GetDocumentation(MEMBERID_NIL, name.out(), nullptr, nullptr, nullptr);
    return name.toUtf8();
}

// IDispatch hands out a dual interface's dispatch view, as the platform does: IUnknown's and
// IDispatch's functions first, then the members as Invoke calls them, a [retval] as the
// result. Behind it (-1) the v-table view: the members as declared, each answering an HRESULT.
// Both derive from IDispatch, IDispatch from IUnknown, both described in stdole.
TEST(TypeInfo, ADualInterfaceShowsItsDispatchViewAndItsVTableBehindIt) {
    auto obj = Sample::create();
    uint32_t count = 0;
    ASSERT_EQ(obj->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* raw = nullptr;
    // The object reports one type info, so index 1 is out of range.
    EXPECT_EQ(obj->GetTypeInfo(1, 0, &raw), DISP_E_BADINDEX);
    ASSERT_EQ(obj->GetTypeInfo(0, 0, &raw), S_OK);
    // The adopt call takes over the reference GetTypeInfo returned, so nothing is added to the
    // count.
    auto info = ComPtr<ITypeInfo>::adopt(raw);

    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, testing::ISample::kIid);
    info->ReleaseTypeAttr(attr);
    // In the dispatch view, 0x1040 is the dual flags without TYPEFLAG_FOLEAUTOMATION. There are 20
    // functions (IUnknown's and IDispatch's 7, then the sample's 13) but only IDispatch's 7
    // v-table slots.
    EXPECT_EQ(attributes(*info), (Attributes{TKIND_DISPATCH, 0x1040, 7 + 13, 7, 1}));
    const std::vector<std::string> dispatchView = {
        "QueryInterface(void*,void** out)->void dispatch @0 restricted",
        "AddRef()->UI4 dispatch @1 restricted",
        "Release()->UI4 dispatch @2 restricted",
        "GetTypeInfoCount(UINT* out)->void dispatch @3 restricted",
        "GetTypeInfo(UINT,UI4,void** out)->void dispatch @4 restricted",
        "GetIDsOfNames(void*,I1**,UINT,UI4,I4* out)->void dispatch @5 restricted",
        "Invoke(I4,void*,UI4,UI2,void*,VARIANT* out,void* out,UINT* out)->void dispatch @6 restricted",
        "Add(I4,I4)->VARIANT dispatch @7",
        "Concat(BSTR,BSTR)->BSTR dispatch @8",
        "Title()->BSTR dispatch @9",
        "Title(BSTR)->void dispatch @10",
    };
    for (uint32_t i = 0; i < dispatchView.size(); ++i) EXPECT_EQ(signature(*info, i), dispatchView[i]);
    // The last function, index 19, keeps its hidden flag in this view.
    EXPECT_EQ(signature(*info, 7 + 12), "Secret()->I4 dispatch @19 hidden");
    // Index 20 is one past the 20 functions.
    EXPECT_EQ(signature(*info, 7 + 13), "none");

    BSTR names[4] = {};
    uint32_t got = 0;
    // Room is given for four names. The member and its two parameters fill three, since the
    // dispatch view of this member has no retval parameter.
    ASSERT_EQ(info->GetNames(0xC9, names, 4, &got), S_OK);
    ASSERT_EQ(got, 3u);
    // Each adopted Bstr frees its string when the temporary ends.
    EXPECT_EQ(Bstr::adopt(names[0]).toUtf8(), "Add");
    EXPECT_EQ(Bstr::adopt(names[1]).toUtf8(), "A");
    EXPECT_EQ(Bstr::adopt(names[2]).toUtf8(), "B");
    Bstr name, doc;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.out(), doc.out(), nullptr, nullptr), S_OK);
    EXPECT_EQ(name.toUtf8(), "ISample");
    EXPECT_EQ(doc.toUtf8(), "Sample dual interface");

    ComPtr<ITypeInfo> vtable = implemented(*info, 0xFFFFFFFF);
    ASSERT_TRUE(vtable);
    EXPECT_EQ(nameOf(*vtable), "ISample");
    // The v-table view carries kDualInterfaceFlags (0x1140). It lists only the 13 declared
    // members, yet spans 20 slots, because the members start after IDispatch's 7.
    EXPECT_EQ(attributes(*vtable), (Attributes{TKIND_INTERFACE, 0x1140, 13, 7 + 13, 1}));
    // Here the [retval] becomes a VARIANT* parameter and the function answers an HRESULT.
    EXPECT_EQ(signature(*vtable, 0), "Add(I4,I4,VARIANT* retval)->HRESULT virtual @7");
    EXPECT_EQ(signature(*vtable, 3), "Title(BSTR)->HRESULT virtual @10");
    EXPECT_EQ(signature(*vtable, 8), "Bump(I2*)->HRESULT virtual @15");
    // The v-table view has no further view behind it.
    EXPECT_FALSE(implemented(*vtable, 0xFFFFFFFF));

    // Both views must reach the same base chain through slot 0.
    for (ITypeInfo* view : {info.get(), vtable.get()}) {
        ComPtr<ITypeInfo> dispatch = implemented(*view, 0);
        ASSERT_TRUE(dispatch);
        EXPECT_EQ(nameOf(*dispatch), "IDispatch");
        // IDispatch adds 4 functions to IUnknown's 3, giving 7 slots.
        EXPECT_EQ(attributes(*dispatch), (Attributes{TKIND_INTERFACE, TYPEFLAG_FRESTRICTED, 4, 7, 1}));
        EXPECT_EQ(signature(*dispatch, 0), "GetTypeInfoCount(UINT* out)->HRESULT virtual @3 restricted");
        ComPtr<ITypeInfo> unknown = implemented(*dispatch, 0);
        ASSERT_TRUE(unknown);
        EXPECT_EQ(nameOf(*unknown), "IUnknown");
        // IUnknown has no base, so it implements nothing.
        EXPECT_EQ(attributes(*unknown), (Attributes{TKIND_INTERFACE, TYPEFLAG_FHIDDEN, 3, 3, 0}));
        EXPECT_FALSE(implemented(*unknown, 0));
        ComPtr<ITypeLib> library;
        ASSERT_EQ(unknown->GetContainingTypeLib(library.put(), nullptr), S_OK);
        Bstr libraryName;
        // Index -1 asks the library for its own name.
        library->GetDocumentation(-1, libraryName.out(), nullptr, nullptr, nullptr);
        EXPECT_EQ(libraryName.toUtf8(), "stdole");
    }
}

TEST(TypeInfo, ClassNamesItsDefaultAndEventInterfaces) {
    // A VT_BYREF parameter is expected to come back as a VT_PTR level, which signature prints as
    // "I2*".
    static constexpr MemberDesc events[] = {dispMethod<VT_I2 | VT_BYREF>(0xCF, "OnKeyPress", "Key")};
    static constexpr InterfaceDesc eventDesc{"ISampleEvents", makeGuid("{6D1C2A40-3B5E-4F70-9A81-B2C3D4E5F602}"),
                                             events, "", TYPEFLAG_FDISPATCHABLE, true};
    static constexpr CoclassDesc coclass{"SampleClass", makeGuid("{6D1C2A40-3B5E-4F70-9A81-B2C3D4E5F603}"),
                                         &testing::kSampleDesc, &eventDesc};
    auto info = makeTypeInfo(coclass);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    // The value 0x22 is kControlClassFlags, the default CoclassDesc flags.
    EXPECT_EQ(attr->wTypeFlags, 0x22);
    // There are two implemented types: the default interface at index 0 and the event interface at
    // index 1.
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
    // A dispinterface lists its own methods only, and derives from IDispatch.
    EXPECT_EQ(attributes(*source), (Attributes{TKIND_DISPATCH, TYPEFLAG_FDISPATCHABLE, 1, 7, 1}));
    // The event's slot counts from 0, not after IDispatch's 7, since a dispinterface has no
    // v-table of its own.
    EXPECT_EQ(signature(*source, 0), "OnKeyPress(I2*)->void dispatch @0");
    ASSERT_TRUE(implemented(*source, 0));
    EXPECT_EQ(nameOf(*implemented(*source, 0)), "IDispatch");
    // A pure dispinterface has no v-table view behind it.
    EXPECT_FALSE(implemented(*source, 0xFFFFFFFF));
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
    // Index 1 is the second value, highTide, carried as an I4 constant.
    ASSERT_EQ(info->GetVarDesc(1, &var), S_OK);
    EXPECT_EQ(var->lpvarValue->vt, VT_I4);
    EXPECT_EQ(var->lpvarValue->lVal, 7);
    // The member id is kept so the name lookup below can be checked against it.
    const MEMBERID highTide = var->memid;
    info->ReleaseVarDesc(var);
    // Index 2 is past the two values.
    EXPECT_EQ(info->GetVarDesc(2, &var), TYPE_E_ELEMENTNOTFOUND);
    // An upper-case spelling still matches, because names compare without regard to ASCII case.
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
    // The version is read from the declaring library, not from the alias itself.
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
    // The index is preset so that the documentation lookup below shows GetContainingTypeLib wrote
    // the font's real position.
    uint32_t index = 99;
    ASSERT_EQ(info->GetContainingTypeLib(library.put(), &index), S_OK);
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, LIBID_stdole);
    EXPECT_EQ(attr->wMajorVerNum, 2);
    library->ReleaseTLibAttr(attr);
    ASSERT_EQ(library->GetTypeInfoCount(), 5u);
    Bstr name;
    ASSERT_EQ(library->GetDocumentation(static_cast<int32_t>(index), name.out(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.toUtf8(), "IFontDisp");
    ComPtr<ITypeInfo> picture;
    // Looks a type up by its GUID; only success is checked.
    ASSERT_EQ(library->GetTypeInfoOfGuid(makeGuid("{7BF80981-BF32-101A-8BBB-00AA00300CAB}"), picture.put()), S_OK);
    TYPEKIND kind{};
    // The library's first type is an alias.
    ASSERT_EQ(library->GetTypeInfoType(0, &kind), S_OK);
    EXPECT_EQ(kind, TKIND_ALIAS);
    EXPECT_EQ(library->GetTypeInfoOfGuid(GUID_NULL, picture.put()), TYPE_E_ELEMENTNOTFOUND);
}

}  // namespace
}  // namespace com
