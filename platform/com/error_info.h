// Per-thread error information: a failing member stores an IErrorInfo (description, source,
// help file and context, interface GUID) that the caller, or Invoke's EXCEPINFO, picks up.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

namespace com {

struct IErrorInfo : IUnknown {
    static constexpr GUID kIid = makeGuid("{1CF2B120-547D-101B-8E65-08002B2BD119}");
    using Base = IUnknown;

    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(uint32_t* helpContext) = 0;

protected:
    ~IErrorInfo() = default;
};

// Answered by objects whose members set error information for the interface asked about.
struct ISupportErrorInfo : IUnknown {
    static constexpr GUID kIid = makeGuid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
    using Base = IUnknown;

    virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

// Replaces this thread's error information (null clears it).
HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* info);
// Takes this thread's error information (S_FALSE and null when there is none).
HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** info);

struct ErrorDetails {
    std::string description;
    std::string source;
    GUID iid = GUID_NULL;
    std::string helpFile;
    uint32_t helpContext = 0;
};

ComPtr<IErrorInfo> makeErrorInfo(const ErrorDetails& details);

// Sets this thread's error information and answers `code`, for `return reportError(...)`.
HRESULT reportError(HRESULT code, const ErrorDetails& details);

// A failure with its own HRESULT, thrown inside member bodies and turned into the member's
// result by guardedCall.
class ComError : public std::runtime_error {
public:
    ComError(HRESULT code, const std::string& description, uint32_t helpContext = 0)
        : std::runtime_error(description), code_(code), helpContext_(helpContext) {}
    HRESULT code() const { return code_; }
    uint32_t helpContext() const { return helpContext_; }

private:
    HRESULT code_;
    uint32_t helpContext_;
};

// Runs a member body inside an exception frame: a ComError gives its own code (E_UNEXPECTED
// when it is not a failure code), any other exception E_UNEXPECTED; the message becomes this
// thread's error information for `iid`.
template <class Body>
HRESULT guardedCall(REFIID iid, std::string_view source, Body&& body) noexcept {
    try {
        return body();
    } catch (const ComError& e) {
        return reportError(FAILED(e.code()) ? e.code() : E_UNEXPECTED,
                           {e.what(), std::string(source), iid, {}, e.helpContext()});
    } catch (const std::exception& e) {
        return reportError(E_UNEXPECTED, {e.what(), std::string(source), iid, {}, 0});
    } catch (...) {
        return reportError(E_UNEXPECTED, {{}, std::string(source), iid, {}, 0});
    }
}

// ISupportErrorInfo for objects whose members report errors for one interface.
template <const GUID& Iid>
class SupportErrorInfoImpl : public ISupportErrorInfo {
public:
    using Interface = ISupportErrorInfo;
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override { return iid == Iid ? S_OK : S_FALSE; }
};

}  // namespace com
