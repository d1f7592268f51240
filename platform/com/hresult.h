// Result codes of the component object layer, with the platform's real numeric values
// (pages see them as `e.number`, containers compare them), and the system's text for a code.
#pragma once

#include <string>

#include "platform/com/types.h"

namespace com {

// Converts an unsigned 32-bit value to HRESULT, so every failure code below, each with its top bit
// set, becomes negative and FAILED sees it as a failure.
constexpr HRESULT hr(uint32_t code) { return static_cast<HRESULT>(code); }
// Only the sign decides, so S_FALSE (1) and any other positive code count as success just like
// S_OK.
constexpr bool SUCCEEDED(HRESULT h) { return h >= 0; }
constexpr bool FAILED(HRESULT h) { return h < 0; }

// S_OK and S_FALSE are both successes; a caller that must tell them apart has to compare the
// value, not use SUCCEEDED.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;

inline constexpr HRESULT E_NOTIMPL = hr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = hr(0x80004002);
inline constexpr HRESULT E_POINTER = hr(0x80004003);
inline constexpr HRESULT E_ABORT = hr(0x80004004);
inline constexpr HRESULT E_FAIL = hr(0x80004005);
inline constexpr HRESULT E_BOUNDS = hr(0x8000000B);
inline constexpr HRESULT E_UNEXPECTED = hr(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = hr(0x80070005);
inline constexpr HRESULT E_HANDLE = hr(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = hr(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = hr(0x80070057);

// The dispatch failures run consecutively from 0x80020001 to 0x80020012, except that 0x80020002
// has no constant here.
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = hr(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = hr(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = hr(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = hr(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = hr(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = hr(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = hr(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = hr(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = hr(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = hr(0x8002000B);
inline constexpr HRESULT DISP_E_UNKNOWNLCID = hr(0x8002000C);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = hr(0x8002000D);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = hr(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = hr(0x8002000F);
inline constexpr HRESULT DISP_E_BADCALLEE = hr(0x80020010);
inline constexpr HRESULT DISP_E_NOTACOLLECTION = hr(0x80020011);
inline constexpr HRESULT DISP_E_DIVBYZERO = hr(0x80020012);

inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = hr(0x8002801D);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = hr(0x8002802B);
inline constexpr HRESULT TYPE_E_TYPEMISMATCH = hr(0x80028CA0);
inline constexpr HRESULT TYPE_E_OUTOFBOUNDS = hr(0x80028CA1);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = hr(0x80029C4A);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = hr(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hr(0x80040111);
inline constexpr HRESULT CLASS_E_NOTLICENSED = hr(0x80040112);

// ClassLoader returns REGDB_E_READREGDB when reading the registry store throws, and
// REGDB_E_CLASSNOTREG when a class has no in-process server entry.
inline constexpr HRESULT REGDB_E_READREGDB = hr(0x80040150);
inline constexpr HRESULT REGDB_E_KEYMISSING = hr(0x80040152);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hr(0x80040154);

inline constexpr HRESULT CONNECT_E_NOCONNECTION = hr(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = hr(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = hr(0x80040202);
inline constexpr HRESULT CONNECT_E_OVERRIDDEN = hr(0x80040203);

// Self-registration failures share their numbers with the connection codes above.
inline constexpr HRESULT SELFREG_E_TYPELIB = hr(0x80040200);
// Because SELFREG_E_TYPELIB and SELFREG_E_CLASS equal CONNECT_E_NOCONNECTION and
// CONNECT_E_ADVISELIMIT, a switch on HRESULT cannot list both names as cases, and the code alone
// does not say which failure happened.
inline constexpr HRESULT SELFREG_E_CLASS = hr(0x80040201);

// ClassLoader returns CO_E_CLASSSTRING for a class name that resolves to nothing, CO_E_DLLNOTFOUND
// when dlopen fails, and CO_E_ERRORINDLL when the library lacks DllGetClassObject.
inline constexpr HRESULT CO_E_NOTINITIALIZED = hr(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = hr(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = hr(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = hr(0x800401F9);

// This is the one RPC code here that describeHResult has its own message for; other codes in this
// family get the generic hex text.
inline constexpr HRESULT RPC_E_WRONG_THREAD = hr(0x8001010E);

// loadPicture returns CTL_E_FILENOTFOUND when the path is not a regular file and
// CTL_E_INVALIDPICTURE when gdk-pixbuf cannot decode the file.
inline constexpr HRESULT CTL_E_FILENOTFOUND = hr(0x800A0035);
inline constexpr HRESULT CTL_E_INVALIDPROPERTYVALUE = hr(0x800A017C);
inline constexpr HRESULT CTL_E_INVALIDPICTURE = hr(0x800A01E1);

// The system's message for a code (zh-CN, as the pages were written against), or a
// generic "error 0x........" text for codes it has no message for.
std::string describeHResult(HRESULT code);

}  // namespace com
