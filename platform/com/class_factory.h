// IClassFactory and the counts a server library answers DllCanUnloadNow from:
// ServerModule counts the library's live objects and server locks; ClassFactory makes
// objects of one class and refuses aggregation.
#pragma once

#include <atomic>
#include <functional>

#include "platform/com/object.h"

namespace com {

struct IClassFactory : IUnknown {
    static constexpr GUID kIid = makeGuid("{00000001-0000-0000-C000-000000000046}");
    using Base = IUnknown;

    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(int32_t lock) = 0;  // a BOOL: nonzero locks

protected:
    ~IClassFactory() = default;
};

// The live objects and locks of one server library (one per library, as its global).
class ServerModule {
public:
    // Held as a member by every object the library hands out.
    class ObjectToken {
    public:
        explicit ObjectToken(ServerModule& module) : module_(module) { ++module_.objects_; }
        ObjectToken(const ObjectToken&) = delete;
        ObjectToken& operator=(const ObjectToken&) = delete;
        ~ObjectToken() { --module_.objects_; }

    private:
        ServerModule& module_;
    };

    void lock() { ++locks_; }
    void unlock() { --locks_; }
    int32_t objectCount() const { return objects_; }
    int32_t lockCount() const { return locks_; }
    // What DllCanUnloadNow answers: S_OK when nothing is alive or locked, else S_FALSE.
    HRESULT canUnloadNow() const { return objects_ == 0 && locks_ == 0 ? S_OK : S_FALSE; }

private:
    std::atomic<int32_t> objects_{0};
    std::atomic<int32_t> locks_{0};
};

// Makes objects of one class through `make`; a throwing `make` gives E_OUTOFMEMORY or
// E_UNEXPECTED with the message as error info.
class ClassFactory : public ComObject<ClassFactory, IClassFactory> {
public:
    using Maker = std::function<ComPtr<IUnknown>()>;
    ClassFactory(ServerModule& module, Maker make) : module_(module), make_(std::move(make)) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT LockServer(int32_t lock) override;

private:
    ServerModule& module_;
    Maker make_;
};

}  // namespace com
