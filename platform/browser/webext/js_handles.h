// Engine values the extension keeps outside the script's own stack. The engine
// finds the values a running call holds in locals on its own, but not what sits
// in the extension's tables or vectors: those are protected while held.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <utility>
#include <vector>

namespace platform::browser::webext {

// One protected value, with its context kept alive as long as the value is.
class ProtectedValue {
public:
    ProtectedValue() = default;
    ProtectedValue(JSContextRef ctx, JSValueRef v)
        : ctx_(v ? JSGlobalContextRetain(JSContextGetGlobalContext(ctx)) : nullptr), v_(v) {
        if (v_) JSValueProtect(ctx_, v_);
    }
    ProtectedValue(const ProtectedValue& o) : ProtectedValue(o.ctx_, o.v_) {}
    ProtectedValue(ProtectedValue&& o) noexcept
        : ctx_(std::exchange(o.ctx_, nullptr)), v_(std::exchange(o.v_, nullptr)) {}
    ProtectedValue& operator=(ProtectedValue o) noexcept {
        std::swap(ctx_, o.ctx_);
        std::swap(v_, o.v_);
        return *this;
    }
    ~ProtectedValue() {
        if (!v_) return;
        JSValueUnprotect(ctx_, v_);
        JSGlobalContextRelease(ctx_);
    }

    explicit operator bool() const { return v_ != nullptr; }
    JSValueRef get() const { return v_; }
    // The value as an object; only for values that are objects.
    JSObjectRef object() const { return const_cast<JSObjectRef>(v_); }
    JSGlobalContextRef context() const { return ctx_; }

private:
    JSGlobalContextRef ctx_ = nullptr;
    JSValueRef v_ = nullptr;
};

// Values gathered for one call, protected until the call is done.
class ProtectedArgs {
public:
    explicit ProtectedArgs(JSContextRef ctx) : ctx_(ctx) {}
    ~ProtectedArgs() {
        for (JSValueRef v : values_) JSValueUnprotect(ctx_, v);
    }
    ProtectedArgs(const ProtectedArgs&) = delete;
    ProtectedArgs& operator=(const ProtectedArgs&) = delete;

    void push(JSValueRef v) {
        JSValueProtect(ctx_, v);
        values_.push_back(v);
    }
    size_t size() const { return values_.size(); }
    const JSValueRef* data() const { return values_.data(); }

private:
    JSContextRef ctx_;
    std::vector<JSValueRef> values_;
};

}  // namespace platform::browser::webext
