// The script that defines window.external and host-object proxies in a page.
#pragma once

namespace platform::browser::webext {

// Evaluates to a function (native, memberNames) that installs window.external
// and returns [makeHost(id), hostIdOf(value), makeDate(ms), timeOf(value),
// primitiveOf(object)].
extern const char* const kPrelude;

// Operation codes of the native function the prelude receives.
enum NativeOp : int {
    kOpCall = 1,     // (name, argsArray)
    kOpGet = 2,      // (hostId, name, methodMark) -> value, or methodMark for a method
    kOpPut = 3,      // (hostId, name, value)
    kOpInvoke = 4,   // (hostId, name or "", argsArray)
    kOpRelease = 5,  // (hostId, deliveries)
    kOpErrorNumber = 6,
};

}  // namespace platform::browser::webext
