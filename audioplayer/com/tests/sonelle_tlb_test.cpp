// The type library against the control's published member table: slots, DISPIDs, invoke
// kinds and hidden flags, transcribed independently of sonelle_tlb.h.
#include "audioplayer/com/sonelle_tlb.h"

#include <gtest/gtest.h>

#include "platform/com/class_info.h"
#include "platform/com/typelib.h"

namespace sonelle {
namespace {

using com::InvokeKind;
// One-letter aliases for get, put, putref and method keep each row of the published table short.
constexpr InvokeKind G = InvokeKind::PropertyGet, P = InvokeKind::PropertyPut,
                     R = InvokeKind::PropertyPutRef, M = InvokeKind::Method;

// One v-table slot of IQuarnAudioPlay. A property takes one row per accessor, so Font has three
// rows: get, put and putref.
struct Row {
    int slot;
    com::DISPID id;
    const char* name;
    InvokeKind kind;
    bool hidden;
    // The parameters a caller supplies, not counting the [retval]: a put has one and a get has
    // none.
    int inputs;
};

// Slot, DISPID, member, access, hidden, parameters a caller passes.
const Row kPublished[] = {
    {7, 0xC9, "Visible", G, true, 0},       {8, 0xC9, "Visible", P, true, 1},
    {9, 0xCA, "AutoScroll", G, false, 0},   {10, 0xCA, "AutoScroll", P, false, 1},
    {11, 0xCB, "AutoSize", G, false, 0},    {12, 0xCB, "AutoSize", P, false, 1},
    {13, 0xCC, "AxBorderStyle", G, false, 0}, {14, 0xCC, "AxBorderStyle", P, false, 1},
    {15, -518, "Caption", G, false, 0},     {16, -518, "Caption", P, false, 1},
    {17, -501, "Color", G, false, 0},       {18, -501, "Color", P, false, 1},
    {19, -512, "Font", G, false, 0},        {20, -512, "Font", P, false, 1},
    {21, -512, "Font", R, false, 1},        {22, 0xCD, "KeyPreview", G, false, 0},
    {23, 0xCD, "KeyPreview", P, false, 1},  {24, 0xCE, "PixelsPerInch", G, false, 0},
    {25, 0xCE, "PixelsPerInch", P, false, 1}, {26, 0xCF, "PrintScale", G, false, 0},
    {27, 0xCF, "PrintScale", P, false, 1},  {28, 0xD0, "Scaled", G, false, 0},
    {29, 0xD0, "Scaled", P, false, 1},      {30, 0xD1, "Active", G, true, 0},
    {31, 0xD2, "DropTarget", G, true, 0},   {32, 0xD2, "DropTarget", P, true, 1},
    {33, 0xD3, "HelpFile", G, true, 0},     {34, 0xD3, "HelpFile", P, true, 1},
    {35, 0xD4, "ScreenSnap", G, true, 0},   {36, 0xD4, "ScreenSnap", P, true, 1},
    {37, 0xD5, "SnapBuffer", G, true, 0},   {38, 0xD5, "SnapBuffer", P, true, 1},
    {39, 0xD6, "DoubleBuffered", G, true, 0}, {40, 0xD6, "DoubleBuffered", P, true, 1},
    {41, 0xD7, "AlignDisabled", G, true, 0}, {42, 0xD8, "VisibleDockClientCount", G, true, 0},
    {43, -514, "Enabled", G, true, 0},      {44, -514, "Enabled", P, true, 1},
    {45, 0xD9, "InitPlayer", M, false, 1},  {46, 0xDA, "PlayMP3", M, false, 3},
    {47, 0xDB, "Pause", M, false, 0},       {48, 0xDC, "Stop", M, false, 0},
    {49, 0xDD, "RePlay", M, false, 0},      {50, 0xDE, "Continue", M, false, 0},
    {51, 0xDF, "AudioFileName", G, false, 0}, {52, 0xE0, "AudioVolume", G, false, 0},
    {53, 0xE0, "AudioVolume", P, false, 1}, {54, 0xE1, "AudioPosition", G, false, 0},
    {55, 0xE1, "AudioPosition", P, false, 1}, {56, 0xE2, "AudioLength", G, false, 0},
    {57, 0xE3, "TitleText", G, false, 0},   {58, 0xE3, "TitleText", P, false, 1},
    {59, 0xE4, "CyclePlayMode", G, false, 0}, {60, 0xE4, "CyclePlayMode", P, false, 1},
    {61, 0xE5, "Width", G, false, 0},       {62, 0xE5, "Width", P, false, 1},
    {63, 0xE6, "Height", G, false, 0},      {64, 0xE6, "Height", P, false, 1},
    {65, 0xE7, "BackGround", G, false, 0},  {66, 0xE7, "BackGround", P, false, 1},
    {67, 0xE8, "LoadPictureFromFille", M, false, 1}, {68, 0xE9, "ChannelFree", M, false, 0},
};

// Compares the descriptor table row by row with kPublished. The first member sits in slot 7, after
// IUnknown's three and IDispatch's four functions, so row i is slot i + 7.
TEST(SonelleTypeLibrary, EveryMemberSitsInItsPublishedSlotWithItsDispid) {
    ASSERT_EQ(std::size(kPublished), kQuarnAudioPlayDesc.members.size());
    // The test requires -1 from firstMisplacedMember before it checks the rows one by one.
    EXPECT_EQ(com::firstMisplacedMember(kQuarnAudioPlayDesc), -1);
    for (size_t i = 0; i < std::size(kPublished); ++i) {
        const Row& row = kPublished[i];
        const com::MemberDesc& m = kQuarnAudioPlayDesc.members[i];
        // SCOPED_TRACE adds the member name to any failure reported in this iteration.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(m.vtableSlot(), row.slot);
        EXPECT_EQ(m.name, row.name);
        EXPECT_EQ(m.dispid, row.id);
        EXPECT_EQ(m.kind, row.kind);
        EXPECT_EQ(m.options.hidden, row.hidden);
        EXPECT_EQ(m.inputCount(), row.inputs);
        // Every getter has a [retval]. Among the methods only InitPlayer (0xD9), PlayMP3 (0xDA)
        // and LoadPictureFromFille (0xE8) have one, so hasRetval must be false for Pause, Stop and
        // the rest.
        EXPECT_EQ(m.hasRetval(), row.kind == G || (row.kind == M && (row.id == 0xD9 || row.id == 0xDA ||
                                                                      row.id == 0xE8)));
    }
}

// The v-table view behind a dual interface's dispatch view.
com::ComPtr<com::ITypeInfo> vtableView(com::ITypeInfo& dispatchView) {
    // 0xFFFFFFFF is -1 as the implemented-type index, which on a dual interface's dispatch view
    // gives the href of its v-table interface. Using EXPECT instead of ASSERT lets a failure
    // return an empty pointer, which callers check.
    com::HREFTYPE ref = 0;
    com::ComPtr<com::ITypeInfo> view;
    EXPECT_EQ(dispatchView.GetRefTypeOfImplType(0xFFFFFFFF, &ref), com::S_OK);
    EXPECT_EQ(dispatchView.GetRefTypeInfo(ref, view.put()), com::S_OK);
    return view;
}

// As automation clients walk it: the dispatch view that the library lists and IDispatch hands
// out (IUnknown's and IDispatch's seven functions, then the members), and behind it the
// v-table view (the members in their slots).
TEST(SonelleTypeLibrary, TypeInfoShowsTheInterfaceAsContainersReadIt) {
    com::ComPtr<com::ITypeInfo> info = com::makeTypeInfo(kQuarnAudioPlayDesc);
    com::ComPtr<com::ITypeInfo> vtable = vtableView(*info);
    ASSERT_TRUE(vtable);
    const struct {
        com::ITypeInfo* view;
        com::TYPEKIND kind;
        uint16_t flags;
        uint32_t inherited;
    } views[] = {{info.get(), com::TKIND_DISPATCH, 0x1040, 7}, {vtable.get(), com::TKIND_INTERFACE, 0x1140, 0}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.kind);
        com::TYPEATTR* attr = nullptr;
        ASSERT_EQ(v.view->GetTypeAttr(&attr), com::S_OK);
        EXPECT_EQ(attr->guid, IQuarnAudioPlay::kIid);
        EXPECT_EQ(attr->typekind, v.kind);
        EXPECT_EQ(attr->cFuncs, v.inherited + 62);
        EXPECT_EQ(attr->wTypeFlags, v.flags);
        v.view->ReleaseTypeAttr(attr);
        com::BSTR name = nullptr, doc = nullptr;
        // MEMBERID_NIL asks for the interface's own name and doc string. Both BSTRs belong to the
        // caller and are freed after conversion.
        ASSERT_EQ(v.view->GetDocumentation(com::MEMBERID_NIL, &name, &doc, nullptr, nullptr), com::S_OK);
        EXPECT_EQ(com::bstrToUtf8(name), "IQuarnAudioPlay");
        EXPECT_EQ(com::bstrToUtf8(doc), "Dispatch interface for QuarnAudioPlay Control");
        com::SysFreeString(name);
        com::SysFreeString(doc);
        for (size_t i = 0; i < std::size(kPublished); ++i) {
            com::FUNCDESC* f = nullptr;
            // Member i sits at index inherited + i in either view. PlayMP3, row 39, is at 46 in
            // the dispatch view and at 39 in the v-table view.
            ASSERT_EQ(v.view->GetFuncDesc(static_cast<uint32_t>(v.inherited + i), &f), com::S_OK);
            EXPECT_EQ(f->memid, kPublished[i].id) << kPublished[i].name;
            // oVft is the slot's byte offset, slot times pointer size. On a 64-bit build PlayMP3's
            // slot 46 gives 368.
            EXPECT_EQ(f->oVft, kPublished[i].slot * static_cast<int16_t>(sizeof(void*))) << kPublished[i].name;
            // Only the hidden bit of wFuncFlags is compared; other function flags are not checked.
            EXPECT_EQ((f->wFuncFlags & com::FUNCFLAG_FHIDDEN) != 0, kPublished[i].hidden) << kPublished[i].name;
            v.view->ReleaseFuncDesc(f);
        }
    }

    // PlayMP3 through Invoke: three parameters, the [retval] its result; in the v-table: four,
    // answering an HRESULT.
    const struct {
        com::ITypeInfo* view;
        uint32_t index;
        com::FUNCKIND kind;
        int16_t params;
        com::VARTYPE result;
    } playMP3[] = {{info.get(), 7 + 39, com::FUNC_DISPATCH, 3, com::VT_BOOL},
                   {vtable.get(), 39, com::FUNC_PUREVIRTUAL, 4, com::VT_HRESULT}};
    for (const auto& row : playMP3) {
        com::FUNCDESC* f = nullptr;
        // Index 46 is 7 + 39 in the dispatch view and 39 in the v-table view, the same member, so
        // both must report DISPID 0xDA.
        ASSERT_EQ(row.view->GetFuncDesc(row.index, &f), com::S_OK);
        EXPECT_EQ(f->memid, 0xDA);
        EXPECT_EQ(f->funckind, row.kind);
        ASSERT_EQ(f->cParams, row.params);
        EXPECT_EQ(f->elemdescFunc.tdesc.vt, row.result);
        EXPECT_EQ(f->lprgelemdescParam[0].tdesc.vt, com::VT_BSTR);
        EXPECT_EQ(f->lprgelemdescParam[2].tdesc.vt, com::VT_I4);
        // Only the v-table form has a fourth parameter: a pointer to VARIANT_BOOL flagged as both
        // out and retval.
        if (row.params == 4) {
            EXPECT_EQ(f->lprgelemdescParam[3].tdesc.vt, com::VT_PTR);
            EXPECT_EQ(f->lprgelemdescParam[3].tdesc.lptdesc->vt, com::VT_BOOL);
            EXPECT_EQ(f->lprgelemdescParam[3].paramdesc.wParamFlags, com::PARAMFLAG_FOUT | com::PARAMFLAG_FRETVAL);
        }
        row.view->ReleaseFuncDesc(f);
    }
}

// What a call carries: the automation type each parameter travels as.
TEST(SonelleTypeLibrary, ParameterTypesFollowTheDeclarations) {
    // index is a member index, which is slot minus 7. So 13 is slot 20 (put Font) and 6 is slot 13
    // (get AxBorderStyle). A getter's value travels as a VT_BYREF parameter, a put's value travels
    // by value, and PlayMP3's fourth type is its [retval] pointer.
    struct Case {
        size_t index;
        std::vector<com::VARTYPE> types;
    } cases[] = {
        {13, {com::VT_DISPATCH}},                                              // put Font
        {12, {com::VT_BYREF | com::VT_DISPATCH}},                              // get Font
        {39, {com::VT_BSTR, com::VT_I4, com::VT_I4, com::VT_BYREF | com::VT_BOOL}},  // PlayMP3
        {6, {com::VT_BYREF | com::VT_I4}},                                     // get AxBorderStyle
        {59, {com::VT_DISPATCH}},                                              // put BackGround
    };
    for (const Case& c : cases) {
        const com::MemberDesc& m = kQuarnAudioPlayDesc.members[c.index];
        SCOPED_TRACE(std::string(m.name));
        // paramCount includes the [retval]: PlayMP3 counts four here, while its row lists three
        // inputs.
        ASSERT_EQ(m.paramCount, c.types.size());
        for (size_t i = 0; i < c.types.size(); ++i) EXPECT_EQ(m.paramTypes[i], c.types[i]);
    }
}

namespace {

// Holds the result of following one parameter's declared type: the pointer levels crossed, then
// the named type's name and kind, and its containing library's name, version and flags.
struct Declared {
    std::vector<com::VARTYPE> pointers;  // VT_PTR levels down to VT_USERDEFINED
    std::string name;                    // of the type it names
    com::TYPEKIND kind;
    std::string library;
    uint16_t major, minor, flags;
};

// Follows the last parameter's declared type to the named type and its library.
Declared declaredValueType(com::ITypeInfo& info, uint32_t index) {
    // A failed COM call only records an expectation, so d can come back partly filled. Callers
    // compare every field, so a gap still fails the test.
    Declared d{};
    com::FUNCDESC* f = nullptr;
    EXPECT_EQ(info.GetFuncDesc(index, &f), com::S_OK);
    // The last parameter carries the property's value: for a getter it is the out pointer, for a
    // put it is the value itself.
    const com::TYPEDESC* t = &f->lprgelemdescParam[f->cParams - 1].tdesc;
    // Each VT_PTR level is recorded and followed. A double pointer records two entries and ends on
    // the named VT_USERDEFINED type.
    while (t->vt == com::VT_PTR) {
        d.pointers.push_back(t->vt);
        t = t->lptdesc;
    }
    EXPECT_EQ(t->vt, com::VT_USERDEFINED);
    com::ComPtr<com::ITypeInfo> named;
    // The hreftype resolves through the interface's own type info. For OLE_COLOR and the font and
    // picture types it leads into stdole.
    EXPECT_EQ(info.GetRefTypeInfo(t->hreftype, named.put()), com::S_OK);
    // The FUNCDESC is released only after its type description has been used to resolve the
    // reference.
    info.ReleaseFuncDesc(f);
    // Without a resolved type there is nothing more to read. The empty fields left in d make the
    // caller's comparisons fail.
    if (!named) return d;
    com::Bstr name;
    named->GetDocumentation(com::MEMBERID_NIL, name.out(), nullptr, nullptr, nullptr);
    d.name = name.toUtf8();
    com::TYPEATTR* attr = nullptr;
    EXPECT_EQ(named->GetTypeAttr(&attr), com::S_OK);
    d.kind = attr->typekind;
    named->ReleaseTypeAttr(attr);
    com::ComPtr<com::ITypeLib> library;
    uint32_t at = 99;
    EXPECT_EQ(named->GetContainingTypeLib(library.put(), &at), com::S_OK);
    com::Bstr libraryName;
    // Index -1 asks the containing library for its own name.
    library->GetDocumentation(-1, libraryName.out(), nullptr, nullptr, nullptr);
    d.library = libraryName.toUtf8();
    com::TLIBATTR* libAttr = nullptr;
    EXPECT_EQ(library->GetLibAttr(&libAttr), com::S_OK);
    d.major = libAttr->wMajorVerNum;
    d.minor = libAttr->wMinorVerNum;
    d.flags = libAttr->wLibFlags;
    library->ReleaseTLibAttr(libAttr);
    return d;
}

}  // namespace

// What a container browsing the library sees: enums of the library, standard types of stdole,
// as the v-table declares them.
TEST(SonelleTypeLibrary, PropertiesNameTheirEnumAndStandardTypes) {
    // Uses the v-table view, where a getter's value is an out parameter, so the pointer depth can
    // be compared. The index is again slot minus 7: 6 is get AxBorderStyle and 12 is get Font.
    com::ComPtr<com::ITypeInfo> info = vtableView(*com::makeTypeInfo(kQuarnAudioPlayDesc));
    ASSERT_TRUE(info);
    // Pointer depth per case: a put passes an enum or alias by value (no level) and an interface
    // through one pointer. The matching get adds one more level.
    const std::vector<com::VARTYPE> none, one{com::VT_PTR}, two{com::VT_PTR, com::VT_PTR};
    const struct {
        uint32_t index;
        std::vector<com::VARTYPE> pointers;
        const char* name;
        com::TYPEKIND kind;
        const char* library;
        uint16_t major, flags;
    } table[] = {
        {6, one, "TxActiveFormBorderStyle", com::TKIND_ENUM, "Sonelle", 1, 2},   // get AxBorderStyle
        {7, none, "TxActiveFormBorderStyle", com::TKIND_ENUM, "Sonelle", 1, 2},  // put
        {10, one, "OLE_COLOR", com::TKIND_ALIAS, "stdole", 2, 0},                // get Color
        {11, none, "OLE_COLOR", com::TKIND_ALIAS, "stdole", 2, 0},
        {12, two, "IFontDisp", com::TKIND_DISPATCH, "stdole", 2, 0},             // get Font
        {13, one, "IFontDisp", com::TKIND_DISPATCH, "stdole", 2, 0},
        {14, one, "IFontDisp", com::TKIND_DISPATCH, "stdole", 2, 0},             // putref Font
        {19, one, "TxPrintScale", com::TKIND_ENUM, "Sonelle", 1, 2},             // get PrintScale
        {20, none, "TxPrintScale", com::TKIND_ENUM, "Sonelle", 1, 2},
        {58, two, "IPictureDisp", com::TKIND_DISPATCH, "stdole", 2, 0},          // get BackGround
        {59, one, "IPictureDisp", com::TKIND_DISPATCH, "stdole", 2, 0},
    };
    // The enums come from this library at version 1 with flags 2, and the standard types come from
    // stdole at version 2 with flags 0. Every minor version is 0.
    for (const auto& row : table) {
        SCOPED_TRACE(std::string(kQuarnAudioPlayDesc.members[row.index].name));
        const Declared d = declaredValueType(*info, row.index);
        EXPECT_EQ(d.pointers, row.pointers);
        EXPECT_EQ(d.name, row.name);
        EXPECT_EQ(d.kind, row.kind);
        EXPECT_EQ(d.library, row.library);
        EXPECT_EQ(d.major, row.major);
        EXPECT_EQ(d.minor, 0);
        EXPECT_EQ(d.flags, row.flags);
    }
    // The other members keep their plain types: Caption's value is a BSTR.
    com::FUNCDESC* f = nullptr;
    // Index 9 is slot 16, the put of Caption, whose only parameter is the value.
    ASSERT_EQ(info->GetFuncDesc(9, &f), com::S_OK);
    EXPECT_EQ(f->lprgelemdescParam[0].tdesc.vt, com::VT_BSTR);
    info->ReleaseFuncDesc(f);

    // Through Invoke a property's value is the result: reading Font gives an IFontDisp.
    com::ComPtr<com::ITypeInfo> dispatch = com::makeTypeInfo(kQuarnAudioPlayDesc);
    // In the dispatch view get Font is at 7 + 12. It takes no parameters, and its value is the
    // function's result, a pointer to the user-defined type.
    ASSERT_EQ(dispatch->GetFuncDesc(7 + 12, &f), com::S_OK);
    EXPECT_EQ(f->cParams, 0);
    ASSERT_EQ(f->elemdescFunc.tdesc.vt, com::VT_PTR);
    ASSERT_EQ(f->elemdescFunc.tdesc.lptdesc->vt, com::VT_USERDEFINED);
    com::ComPtr<com::ITypeInfo> font;
    // The result's hreftype is resolved through the dispatch view itself.
    ASSERT_EQ(dispatch->GetRefTypeInfo(f->elemdescFunc.tdesc.lptdesc->hreftype, font.put()), com::S_OK);
    dispatch->ReleaseFuncDesc(f);
    com::Bstr fontName;
    font->GetDocumentation(com::MEMBERID_NIL, fontName.out(), nullptr, nullptr, nullptr);
    EXPECT_EQ(fontName.toUtf8(), "IFontDisp");
}

// The coclass's type info leads to its library. Index 5 makes the class the last of the library's
// six entries, and the first three entries are the enums in table order.
TEST(SonelleTypeLibrary, TheLibraryListsItsEnumsWithTheirValues) {
    com::ComPtr<com::ITypeInfo> info = com::makeTypeInfo(kQuarnAudioPlayClass);
    com::ComPtr<com::ITypeLib> library;
    uint32_t at = 0;
    ASSERT_EQ(info->GetContainingTypeLib(library.put(), &at), com::S_OK);
    EXPECT_EQ(at, 5u);
    com::TLIBATTR* attr = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attr), com::S_OK);
    EXPECT_EQ(attr->guid, LIBID_Sonelle);
    EXPECT_EQ(attr->wLibFlags, com::LIBFLAG_FCONTROL);
    library->ReleaseTLibAttr(attr);
    com::Bstr name, doc;
    ASSERT_EQ(library->GetDocumentation(-1, name.out(), doc.out(), nullptr, nullptr), com::S_OK);
    EXPECT_EQ(name.toUtf8(), "Sonelle");
    EXPECT_EQ(doc.toUtf8(), "Sonelle Library");

    const struct {
        const char* name;
        std::vector<std::pair<std::string, int32_t>> values;
    } enums[] = {
        {"TxActiveFormBorderStyle", {{"afbNone", 0}, {"afbSingle", 1}, {"afbSunken", 2}, {"afbRaised", 3}}},
        {"TxPrintScale", {{"poNone", 0}, {"poProportional", 1}, {"poPrintToFit", 2}}},
        {"TxMouseButton", {{"mbLeft", 0}, {"mbRight", 1}, {"mbMiddle", 2}}},
    };
    // Only entries 0 to 2 are checked by position. The interface is then found by its IID, not by
    // its index.
    ASSERT_EQ(library->GetTypeInfoCount(), 6u);
    for (uint32_t i = 0; i < std::size(enums); ++i) {
        SCOPED_TRACE(enums[i].name);
        com::TYPEKIND kind{};
        ASSERT_EQ(library->GetTypeInfoType(i, &kind), com::S_OK);
        EXPECT_EQ(kind, com::TKIND_ENUM);
        com::ComPtr<com::ITypeInfo> type;
        ASSERT_EQ(library->GetTypeInfo(i, type.put()), com::S_OK);
        com::Bstr typeName;
        type->GetDocumentation(com::MEMBERID_NIL, typeName.out(), nullptr, nullptr, nullptr);
        EXPECT_EQ(typeName.toUtf8(), enums[i].name);
        com::TYPEATTR* typeAttr = nullptr;
        ASSERT_EQ(type->GetTypeAttr(&typeAttr), com::S_OK);
        ASSERT_EQ(typeAttr->cVars, enums[i].values.size());
        type->ReleaseTypeAttr(typeAttr);
        // Each enum constant is a VAR_CONST with its value in lVal, and its name is fetched by
        // memid through GetNames.
        for (uint32_t v = 0; v < enums[i].values.size(); ++v) {
            com::VARDESC* var = nullptr;
            ASSERT_EQ(type->GetVarDesc(v, &var), com::S_OK);
            EXPECT_EQ(var->varkind, com::VAR_CONST);
            EXPECT_EQ(var->lpvarValue->lVal, enums[i].values[v].second);
            com::BSTR valueName = nullptr;
            uint32_t got = 0;
            ASSERT_EQ(type->GetNames(var->memid, &valueName, 1, &got), com::S_OK);
            // adopt takes ownership of the returned BSTR, so it is freed once converted.
            EXPECT_EQ(com::Bstr::adopt(valueName).toUtf8(), enums[i].values[v].first);
            type->ReleaseVarDesc(var);
        }
    }
    com::ComPtr<com::ITypeInfo> byGuid;
    ASSERT_EQ(library->GetTypeInfoOfGuid(IQuarnAudioPlay::kIid, byGuid.put()), com::S_OK);
    com::Bstr interfaceName;
    byGuid->GetDocumentation(com::MEMBERID_NIL, interfaceName.out(), nullptr, nullptr, nullptr);
    EXPECT_EQ(interfaceName.toUtf8(), "IQuarnAudioPlay");
}

// Event DISPIDs run from 0xC9 to 0xD1 in table order. They reuse numbers that the control's own
// properties also use, since each interface has its own DISPID space.
TEST(SonelleTypeLibrary, EventsClassAndLibraryDescribeTheControl) {
    const std::pair<com::DISPID, const char*> events[] = {
        {0xC9, "OnActivate"}, {0xCA, "OnClick"},    {0xCB, "OnCreate"},
        {0xCC, "OnDblClick"}, {0xCD, "OnDestroy"},  {0xCE, "OnDeactivate"},
        {0xCF, "OnKeyPress"}, {0xD0, "OnPaint"},    {0xD1, "OnAudioSyncStop"},
    };
    ASSERT_EQ(kQuarnAudioPlayEventsDesc.members.size(), std::size(events));
    for (size_t i = 0; i < std::size(events); ++i) {
        EXPECT_EQ(kQuarnAudioPlayEventsDesc.members[i].dispid, events[i].first);
        EXPECT_EQ(kQuarnAudioPlayEventsDesc.members[i].name, events[i].second);
    }
    // Member 6 is OnKeyPress: one short passed by reference and flagged both in and out, so a sink
    // can change the key it receives.
    const com::MemberDesc& keyPress = kQuarnAudioPlayEventsDesc.members[6];
    ASSERT_EQ(keyPress.paramCount, 1);
    EXPECT_EQ(keyPress.paramTypes[0], com::VT_I2 | com::VT_BYREF);
    EXPECT_EQ(keyPress.paramFlags(0), com::PARAMFLAG_FIN | com::PARAMFLAG_FOUT);

    // These are the same GUID strings that the server tests' golden registry listing writes.
    EXPECT_EQ(com::formatGuid(IQuarnAudioPlay::kIid), "{99DD75A7-A437-4DC7-9CE1-249E0B7A2F0C}");
    EXPECT_EQ(com::formatGuid(DIID_IQuarnAudioPlayEvents), "{3523B71B-3900-4883-A7BB-ED863491456E}");
    EXPECT_EQ(com::formatGuid(CLASS_QuarnAudioPlay), "{E356F0A9-CC99-4054-8162-330D9C3AC827}");
    EXPECT_EQ(com::formatGuid(LIBID_Sonelle), "{D22F8FBA-EFC2-4E9F-BC5F-323DB8A929BA}");
    // The descriptor's typeFlags equal the wTypeFlags the v-table view reports above.
    EXPECT_EQ(kQuarnAudioPlayDesc.typeFlags, 0x1140);
    EXPECT_EQ(kQuarnAudioPlayClass.typeFlags, 0x22);
    EXPECT_EQ(kSonelleLibrary.flags, 2);
    EXPECT_EQ(kSonelleLibrary.doc, "Sonelle Library");

    com::ComPtr<com::ITypeInfo> info = com::makeTypeInfo(kQuarnAudioPlayClass);
    com::TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), com::S_OK);
    EXPECT_EQ(attr->guid, CLASS_QuarnAudioPlay);
    // The coclass implements two types. Index 1 is flagged as the default source, the event
    // interface that containers connect their sinks to.
    EXPECT_EQ(attr->cImplTypes, 2);
    info->ReleaseTypeAttr(attr);
    int32_t flags = 0;
    ASSERT_EQ(info->GetImplTypeFlags(1, &flags), com::S_OK);
    EXPECT_EQ(flags, com::IMPLTYPEFLAG_FDEFAULT | com::IMPLTYPEFLAG_FSOURCE);
}

}  // namespace
}  // namespace sonelle
