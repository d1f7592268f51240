/*
 * Keeps one IErrorInfo per thread: reportError builds an ErrorInfo from ErrorDetails, stores it
 * with SetErrorInfo and returns the code, and GetErrorInfo hands the stored object to one caller.
 */
#include "platform/com/error_info.h"

#include "platform/com/object.h"

namespace com {

namespace {

class ErrorInfo : public ComObject<ErrorInfo, IErrorInfo> {
public:
    explicit ErrorInfo(ErrorDetails details) : d_(std::move(details)) {}

    HRESULT GetGUID(GUID* guid) override {
        if (!guid) return E_POINTER;
        *guid = d_.iid;
        return S_OK;
    }
    HRESULT GetSource(BSTR* s) override { return text(d_.source, s); }
    HRESULT GetDescription(BSTR* s) override { return text(d_.description, s); }
    HRESULT GetHelpFile(BSTR* s) override { return text(d_.helpFile, s); }
    HRESULT GetHelpContext(uint32_t* c) override {
        if (!c) return E_POINTER;
        *c = d_.helpContext;
        return S_OK;
    }

private:
    // Each getter returns a new BSTR converted from the stored UTF-8 text.
    static HRESULT text(const std::string& value, BSTR* out) {
        if (!out) return E_POINTER;
        *out = bstrFromUtf8(value);
        return S_OK;
    }

    ErrorDetails d_;
};

// thread_local, so a report on one thread is never seen by another.
thread_local ComPtr<IErrorInfo> currentError;

}  // namespace

HRESULT SetErrorInfo(uint32_t, IErrorInfo* info) {
    currentError = ComPtr<IErrorInfo>(info);
    return S_OK;
}

HRESULT GetErrorInfo(uint32_t, IErrorInfo** info) {
    if (!info) return E_POINTER;
    *info = currentError.detach();
    return *info ? S_OK : S_FALSE;
}

ComPtr<IErrorInfo> makeErrorInfo(const ErrorDetails& details) { return ErrorInfo::create(details); }

HRESULT reportError(HRESULT code, const ErrorDetails& details) {
    SetErrorInfo(0, makeErrorInfo(details).get());
    return code;
}

}  // namespace com
