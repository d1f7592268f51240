// A small container for the player control: registers libsonelle.so (found next to this
// program) in a private registry file, creates the control by its class id, listens to its
// events, plays a file and writes PNG pictures of the control as created, playing (with its
// spectrum) and paused. Sound goes to the default output when there is one.
// Usage: sonelle_container OUTPUT_FOLDER [FILE.mp3]
#include <cairo.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "audioplayer/com/sonelle_tlb.h"
#include "platform/com/class_info.h"
#include "platform/com/connection_point.h"
#include "platform/com/control_view.h"
#include "platform/com/loader.h"
#include "platform/player/tests/mp3_fixture.h"
#include "platform/registry/registry_store.h"
#include "platform/registry/server_registration.h"

namespace {

namespace fs = std::filesystem;
using com::ComPtr;

// Prints each event the control raises, and remembers the end of playback.
class PrintingSink : public com::ComObject<PrintingSink, com::IDispatch> {
public:
    // Set by Invoke when the end-of-playback event arrives; run polls it while waiting.
    bool ended = false;

    // Reporting zero type infos tells callers not to ask GetTypeInfo, which is not implemented.
    com::HRESULT GetTypeInfoCount(uint32_t* count) override { return *count = 0, com::S_OK; }
    com::HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
    com::HRESULT GetIDsOfNames(com::REFIID, const com::OLECHAR* const*, uint32_t, com::LCID,
                               com::DISPID*) override {
        return com::E_NOTIMPL;
    }
    com::HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, uint16_t, com::DISPPARAMS*, com::VARIANT*,
                        com::EXCEPINFO*, uint32_t*) override {
        // The DISPID is looked up in the event interface's member list so its name can be printed.
        // An unknown DISPID prints nothing but still returns S_OK.
        for (const com::MemberDesc& m : sonelle::kQuarnAudioPlayEventsDesc.members)
            if (m.dispid == id) std::printf("event %.*s\n", static_cast<int>(m.name.size()), m.name.data());
        if (id == sonelle::kOnAudioSyncStop) ended = true;
        return com::S_OK;
    }
};

// Runs the thread's GLib context (the control's timers live there) until `done` or ms pass.
template <class Done>
void runLoop(int32_t ms, Done done) {
    // The context is run without blocking, with a 2 ms sleep between passes, so done and the
    // deadline are checked often even when no source is ready. done is tested first, so a
    // condition that already holds returns at once.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
}

// Renders the control at its own extent into a new ARGB32 surface. A failed Render skips the PNG
// write, and the result tells whether a file was written.
bool snapshot(com::IControlView* view, const fs::path& file) {
    int32_t width = 0, height = 0;
    view->GetExtent(&width, &height);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    const bool drawn = view->Render(cr) == com::S_OK;
    cairo_destroy(cr);
    const bool ok = drawn && cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (ok)
        std::printf("wrote %s\n", file.c_str());
    else
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
    return ok;
}

int run(const fs::path& out, std::string mp3, const fs::path& library, const player::testing::TempDir& temp) {
    // Without a file argument a tone is generated in the temporary folder. Only in that case must
    // the run also reach the end of playback.
    const bool ownTone = mp3.empty();
    if (ownTone) {
        mp3 = temp.file("tone.mp3");
        player::testing::WriteToneMp3(mp3, {8000, 2, 32, 3.0, 300.0, 0.5});  // inside the shown bands
    }
    // Registers the library in the registry file chosen in main. On failure the run stops before
    // anything is created.
    const auto registered = platform::registry::runServerRegistration(library, false);
    if (registered.status != platform::registry::ServerRegistrationStatus::Succeeded) {
        std::fprintf(stderr, "%s\n", registered.message.c_str());
        return 1;
    }
    platform::registry::RegistryStore store;
    com::ClassLoader loader(store);
    com::HRESULT h = com::S_OK;
    ComPtr<sonelle::IQuarnAudioPlay> control =
        loader.create<sonelle::IQuarnAudioPlay>(com::formatGuid(sonelle::CLASS_QuarnAudioPlay), &h);
    if (!control) {
        std::fprintf(stderr, "cannot create the control: 0x%08X\n", static_cast<unsigned>(h));
        return 1;
    }
    // The control names its default event interface through IProvideClassInfo2. The sink is
    // connected to that interface's connection point, and the cookie is kept for Unadvise.
    com::GUID events{};
    control.as<com::IProvideClassInfo2>()->GetGUID(com::GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events);
    ComPtr<com::IConnectionPoint> point;
    control.as<com::IConnectionPointContainer>()->FindConnectionPoint(events, point.put());
    ComPtr<PrintingSink> sink = PrintingSink::create();
    uint32_t cookie = 0;
    if (!point || point->Advise(static_cast<com::IDispatch*>(sink.get()), &cookie) != com::S_OK) {
        std::fprintf(stderr, "cannot connect to the control's events\n");
        return 1;
    }
    ComPtr<com::IControlView> view = control.as<com::IControlView>();
    bool ok = snapshot(view.get(), out / "sonelle_created.png");

    com::Bstr device(""), file(mp3), title(fs::path(mp3).filename().string());
    com::VARIANT_BOOL played{};
    control->InitPlayer(device.get(), &played);
    control->put_TitleText(title.get());
    control->PlayMP3(file.get(), 0, -1, &played);
    if (played != com::VARIANT_TRUE) {
        std::fprintf(stderr, "cannot play %s\n", mp3.c_str());
        ok = false;
    } else {
        // The wait lets the control's timers, which run on this thread's GLib context, draw the
        // playing state and its spectrum before the picture is taken.
        runLoop(1500, [] { return false; });
        // snapshot is called before ok is combined, so an earlier failure does not stop later
        // pictures from being written.
        ok = snapshot(view.get(), out / "sonelle_playing.png") && ok;
        control->Pause();
        runLoop(300, [] { return false; });
        ok = snapshot(view.get(), out / "sonelle_paused.png") && ok;
        if (ownTone) {
            control->Continue();
            // Playback resumes, and the loop ends as soon as the sink reports the end or after
            // four seconds.
            runLoop(4000, [&] { return sink->ended; });
            if (!sink->ended) std::fprintf(stderr, "no end of playback came\n");
            ok = sink->ended && ok;
        }
    }
    // The sink is disconnected and every reference to the control is dropped before the
    // registration call with true.
    point->Unadvise(cookie);
    point.reset();
    view.reset();
    control.reset();
    platform::registry::runServerRegistration(library, true);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Usage errors exit with 2; every other failure exits with 1.
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [FILE.mp3]\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    std::error_code ec;
    // An error here is ignored; snapshot then reports each file it cannot write.
    fs::create_directories(out, ec);
    // /proc/self/exe links to the running program, so the library is looked for in the program's
    // own folder.
    const fs::path library = fs::read_symlink("/proc/self/exe", ec).parent_path() / "libsonelle.so";
    // A registry of its own, so the user's registrations stay as they are.
    player::testing::TempDir temp;
    // Set before run, so every registry access in run uses the temporary file. The TempDir lives
    // in main, so that file outlives run.
    setenv("HALVANE_REGISTRY_FILE", temp.file("registry").c_str(), 1);
    try {
        return run(out, argc == 3 ? argv[2] : "", library, temp);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
