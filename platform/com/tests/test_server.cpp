// A small in-process server library: one control-like class with a dual interface, a
// single-sink event source and class info, and the four server entries.

#include "platform/com/class_factory.h"
#include "platform/com/class_info.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/library_path.h"
#include "platform/com/tests/greeter_interface.h"
#include "platform/registry/com_registration.h"

namespace com::testing {
namespace {

// Counts live objects and server locks; DllCanUnloadNow answers from these counts.
ServerModule module;

class Greeter : public ComObject<Greeter, DispatchImpl<IGreeter, kGreeterDesc>, IConnectionPointContainer,
                                 ProvideClassInfo2Impl<kGreeterClass>, NoPropertyPagesImpl> {
public:
    HRESULT Greet(BSTR name, BSTR* text) override {
        // Calls from any thread other than the object's apartment are refused with
        // RPC_E_WRONG_THREAD.
        if (!apartment().isCurrentThread()) return RPC_E_WRONG_THREAD;
        Bstr greeting("你好, " + bstrToUtf8(name));
        Variant args[] = {Variant(greeting.toUtf8())};
        // The event reaches the connected sink, if there is one, before the greeting is returned;
        // release then hands the BSTR to the caller.
        events_.fire(kOnGreetId, args);
        *text = greeting.release();
        return S_OK;
    }

    // The control has a single connection point, so both lookups work over a one-entry list.
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
        IConnectionPoint* all[] = {&events_};
        return enumConnectionPoints(all, points);
    }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        IConnectionPoint* all[] = {&events_};
        return findConnectionPoint(all, iid, point);
    }

private:
    // The token keeps the module's object count raised while this object lives, which makes
    // DllCanUnloadNow answer S_FALSE.
    ServerModule::ObjectToken token_{module};
    // Set when the first sink connects, so OnCreate fires once for the object's whole life rather
    // than once per connection.
    bool created_ = false;
    // The callback can receive a null sink, which it ignores.
    SingleSinkConnectionPoint events_{*this, kGreeterEventsIid, [this](IDispatch* sink) {
                                          // The first sink hears the creation event.
                                          if (sink && !created_) {
                                              created_ = true;
                                              events_.fire(kOnCreateId);
                                          }
                                      }};
};

// The factory is created on first use and kept in a function-local static; each CreateInstance
// makes a new Greeter.
ClassFactory& factory() {
    static ComPtr<ClassFactory> instance =
        ClassFactory::create(module, [] { return ComPtr<IUnknown>(Greeter::create()->unknown()); });
    return *instance;
}

}  // namespace
}  // namespace com::testing

using namespace com;

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Only the Greeter CLSID is served; QueryInterface on the factory then decides whether the
    // requested IID is supported.
    if (clsid != testing::kGreeterClsid) return CLASS_E_CLASSNOTAVAILABLE;
    return testing::factory().QueryInterface(iid, object);
}

extern "C" HRESULT DllCanUnloadNow() { return testing::module.canUnloadNow(); }

extern "C" HRESULT DllRegisterServer() {
    // The server path comes from the address of a function in this library, so it names this file
    // wherever the library was loaded from.
    std::string path = libraryPathOf(reinterpret_cast<const void*>(&DllRegisterServer));
    if (path.empty()) return SELFREG_E_CLASS;
    // Failures in the registry store arrive as exceptions and are turned into SELFREG_E_CLASS.
    try {
        platform::registry::RegistryStore().update([&](platform::registry::RegistryEditor& editor) {
            platform::registry::InprocServerClass entry;
            entry.clsid = formatGuid(testing::kGreeterClsid);
            entry.description = "Greeter Control";
            entry.server = path;
            entry.progId = testing::kGreeterProgId;
            platform::registry::registerInprocServer(editor, entry);
        });
    } catch (const std::exception&) {
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

extern "C" HRESULT DllUnregisterServer() {
    try {
        platform::registry::RegistryStore().update([](platform::registry::RegistryEditor& editor) {
            platform::registry::unregisterInprocServer(editor, formatGuid(testing::kGreeterClsid),
                                                       testing::kGreeterProgId);
        });
    } catch (const std::exception&) {
        return SELFREG_E_CLASS;
    }
    return S_OK;
}
