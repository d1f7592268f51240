// The interfaces of the test server library (test_server.cpp) as its containers see them.
#pragma once

#include "platform/com/type_description.h"

namespace com::testing {

struct IGreeter : IDispatch {
    static constexpr GUID kIid = makeGuid("{3F6A1B20-7C4D-4E8F-A1B2-C3D4E5F60701}");
    using Base = IDispatch;
    virtual HRESULT Greet(BSTR name, BSTR* text) = 0;

protected:
    // The protected destructor keeps code from deleting an object through an IGreeter pointer.
    ~IGreeter() = default;
};

inline constexpr GUID kGreeterEventsIid = makeGuid("{3F6A1B20-7C4D-4E8F-A1B2-C3D4E5F60702}");
inline constexpr CLSID kGreeterClsid = makeGuid("{3F6A1B20-7C4D-4E8F-A1B2-C3D4E5F60703}");
inline constexpr const char* kGreeterProgId = "ComTest.Greeter";
// Event ids; OnCreate shares 0xC9 with Greet, which belongs to a different interface.
inline constexpr DISPID kOnCreateId = 0xC9;
inline constexpr DISPID kOnGreetId = 0xCA;

// retval makes Text the result that a dispatch caller receives from Greet.
inline constexpr MemberDesc kGreeterMembers[] = {
    method<&IGreeter::Greet>(0xC9, "Greet", "Name,Text", {.retval = true}),
};
inline constexpr InterfaceDesc kGreeterDesc{"IGreeter", IGreeter::kIid, kGreeterMembers};

inline constexpr MemberDesc kGreeterEventMembers[] = {
    dispMethod<>(kOnCreateId, "OnCreate"),
    dispMethod<VT_BSTR>(kOnGreetId, "OnGreet", "Text"),
};
// The events interface is dispatch-only, as TYPEFLAG_FDISPATCHABLE marks it, so sinks receive its
// events through Invoke.
inline constexpr InterfaceDesc kGreeterEventsDesc{
    "IGreeterEvents", kGreeterEventsIid, kGreeterEventMembers, "", TYPEFLAG_FDISPATCHABLE, true};

// The class description pairs IGreeter with the events interface as its source, which
// ProvideClassInfo2Impl reports to containers.
inline constexpr CoclassDesc kGreeterClass{"Greeter", kGreeterClsid, &kGreeterDesc, &kGreeterEventsDesc};

}  // namespace com::testing
