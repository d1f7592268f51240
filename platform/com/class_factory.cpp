/*
 * Creates objects through the maker and returns the requested interface, turning maker exceptions
 * into HRESULTs; LockServer moves the module's lock count.
 */
#include "platform/com/class_factory.h"

#include <new>

#include "platform/com/error_info.h"

namespace com {

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<IUnknown> made;
    try {
        made = make_();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        // bad_alloc is caught first because it also derives from std::exception.
        return reportError(E_UNEXPECTED, {e.what(), "ClassFactory", IClassFactory::kIid, {}, 0});
    }
    if (!made) return E_UNEXPECTED;
    return made->QueryInterface(iid, object);
}

HRESULT ClassFactory::LockServer(int32_t lock) {
    if (lock)
        module_.lock();
    else
        module_.unlock();
    return S_OK;
}

}  // namespace com
