// The control class on the fake engine and a hand-driven loop: dispatch, events and
// their moments, errors through error info and EXCEPINFO, properties, the apartment and
// the embedding view.
#include "audioplayer/com/quarn_audio_play_class.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <tuple>

#include "audioplayer/com/tests/recording_sink.h"
#include "audioplayer/control/tests/bmp_fixture.h"
#include "audioplayer/control/tests/fake_audio_engine.h"
#include "audioplayer/render/system_colors.h"
#include "platform/com/coercion.h"
#include "platform/com/variant.h"
#include "platform/eventloop/fake_event_loop.h"

// Fontconfig and Pango keep their font caches until the process ends; the leak
// checker of sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() {
    // One suppression per line. Each leak: pattern matches a shared library in a leak's stack, so
    // allocations those libraries keep are not reported.
    return "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\n";
}

namespace sonelle {
namespace {

using com::ComPtr;
using com::Variant;
using testing::RecordingSink;

// Invokes by DISPID with `args` in caller order (a put passes the value as its last).
com::HRESULT invoke(com::IDispatch* object, com::DISPID id, uint16_t flags, std::vector<Variant> args,
                    Variant* result = nullptr, com::EXCEPINFO* excep = nullptr) {
    // IDispatch::Invoke takes rgvarg last argument first, so {a, b, c} is passed as {c, b, a}. For
    // a put, the value, which is last in caller order, lands in rgvarg[0].
    std::vector<com::VARIANT> reversed(args.rbegin(), args.rend());
    // A put must carry exactly one named argument, DISPID_PROPERTYPUT, naming rgvarg[0] as the
    // value. Gets and methods pass no names.
    com::DISPID named = com::DISPID_PROPERTYPUT;
    const bool put = flags & (com::DISPATCH_PROPERTYPUT | com::DISPATCH_PROPERTYPUTREF);
    com::DISPPARAMS params{reversed.data(), put ? &named : nullptr, static_cast<uint32_t>(reversed.size()),
                           put ? 1u : 0u};
    // When the caller wants no result, Invoke still gets somewhere to write one.
    Variant ignored;
    return object->Invoke(id, com::GUID_NULL, 0, flags, &params, result ? result : &ignored, excep, nullptr);
}

class SonelleControlTest : public ::testing::Test {
protected:
    // engine_ and loop_ are declared before control_, so they are built before it. Moving those
    // members below it would hand create objects that are not yet constructed.
    SonelleControlTest() : control_(QuarnAudioPlay::create(engine_, loop_)) {}

    // gtest's ASSERT macros work only in functions returning void, so this helper reports failures
    // with EXPECT and returns the cookie regardless.
    uint32_t advise(RecordingSink* sink) {
        auto container = control_.as<com::IConnectionPointContainer>();
        ComPtr<com::IConnectionPoint> point;
        EXPECT_EQ(container->FindConnectionPoint(DIID_IQuarnAudioPlayEvents, point.put()), com::S_OK);
        uint32_t cookie = 0;
        EXPECT_EQ(point->Advise(static_cast<com::IDispatch*>(sink), &cookie), com::S_OK);
        return cookie;
    }
    com::HRESULT unadvise(uint32_t cookie) {
        ComPtr<com::IConnectionPoint> point;
        // control_ answers FindConnectionPoint itself, without the as<> query that advise() uses.
        // The result is returned so tests can check a bad cookie.
        control_->FindConnectionPoint(DIID_IQuarnAudioPlayEvents, point.put());
        return point->Unadvise(cookie);
    }
    // Plays a window of the fake stream and lets the engine end it on its own thread.
    void playToTheEnd() {
        VARIANT_BOOL ok{};
        com::Bstr name("call.mp3");
        // ASSERT is usable because this helper returns void; a failure returns from the helper at
        // once.
        ASSERT_EQ(control_->PlayMP3(name.get(), 0, -1, &ok), com::S_OK);
        ASSERT_EQ(ok, com::VARIANT_TRUE);
        // The fake ends stream 1 from its own thread. The control's end-of-window timer notices
        // this only when advance runs the loop.
        engine_.endStreamOnItsThread(1);
        loop_.advance(1000);
    }

    // A recording engine: tests set its data, end its streams and read back the calls it received
    // through takeCalls.
    audioplayer::testing::FakeAudioEngine engine_;
    // Runs timers only when advance is called, so the test chooses the moment of every event.
    platform::FakeEventLoop loop_;
    ComPtr<QuarnAudioPlay> control_;
    // Stays unadvised until a test calls advise, so it hears only what follows that call.
    ComPtr<RecordingSink> sink_ = RecordingSink::create();
};

TEST_F(SonelleControlTest, WithoutASinkMembersWorkAndNothingIsRaised) {
    playToTheEnd();
    int32_t length = 0;
    EXPECT_EQ(control_->get_AudioLength(&length), com::S_OK);
    EXPECT_EQ(length, 125);
    // sink_ was never advised, so playing to the end raises nothing it can see, while the members
    // still answer S_OK.
    EXPECT_TRUE(sink_->events.empty());
}

TEST_F(SonelleControlTest, FirstSinkHearsOnCreateInsideAdviseAndOnlyOnce) {
    const uint32_t cookie = advise(sink_.get());
    // OnCreate arrives during the Advise call itself, before the cookie is back.
    EXPECT_EQ(sink_->ids(), std::vector<com::DISPID>{kOnCreate});

    auto second = RecordingSink::create();
    ComPtr<com::IConnectionPoint> point;
    control_->FindConnectionPoint(DIID_IQuarnAudioPlayEvents, point.put());
    uint32_t other = 0;
    // Only one sink may be connected at a time, so a second Advise is refused. An unknown cookie
    // is also refused, and the live connection still unadvises afterwards.
    EXPECT_EQ(point->Advise(static_cast<com::IDispatch*>(second.get()), &other), com::CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(point->Unadvise(cookie + 100), com::CONNECT_E_NOCONNECTION);

    EXPECT_EQ(unadvise(cookie), com::S_OK);
    advise(sink_.get());
    // Re-advising after Unadvise raises no second OnCreate; the list still holds only the first.
    EXPECT_EQ(sink_->ids(), std::vector<com::DISPID>{kOnCreate});

    com::GUID source{};
    EXPECT_EQ(control_.as<com::IProvideClassInfo2>()->GetGUID(com::GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source),
              com::S_OK);
    EXPECT_EQ(source, DIID_IQuarnAudioPlayEvents);
}

TEST_F(SonelleControlTest, EndOfTheWindowRaisesOnAudioSyncStopWithoutArguments) {
    advise(sink_.get());
    playToTheEnd();
    // events[0] is the OnCreate raised by advise, so the end event is the second.
    ASSERT_EQ(sink_->events.size(), 2u);
    EXPECT_EQ(sink_->events[1].id, kOnAudioSyncStop);
    EXPECT_EQ(sink_->events[1].args, 0u);
}

TEST_F(SonelleControlTest, ReleaseWhileAdvisedSendsOnDestroyBeforeTheStreamIsFreed) {
    advise(sink_.get());
    VARIANT_BOOL ok{};
    com::Bstr name("call.mp3");
    control_->PlayMP3(name.get(), 0, -1, &ok);
    // Clears the engine's call log so that only calls made from here on are seen.
    engine_.takeCalls();
    std::vector<std::string> callsAtDestroy;
    sink_->onEvent = [&](com::DISPID id, com::DISPPARAMS*) {
        // At OnDestroy no engine call has happened yet; StreamFree(1) shows up only in the calls
        // taken after the release.
        if (id == kOnDestroy) callsAtDestroy = engine_.takeCalls();
    };
    control_.reset();
    EXPECT_EQ(sink_->ids(), (std::vector<com::DISPID>{kOnCreate, kOnDestroy}));
    EXPECT_TRUE(callsAtDestroy.empty());
    const std::vector<std::string> after = engine_.takeCalls();
    EXPECT_NE(std::find(after.begin(), after.end(), "StreamFree(1)"), after.end());
    loop_.advance(2000);  // no timer of the released control runs
}

TEST_F(SonelleControlTest, SinkMayReleaseTheControlInsideAnEvent) {
    // From the end-of-window timer.
    advise(sink_.get());
    sink_->onEvent = [&](com::DISPID id, com::DISPPARAMS*) {
        // The sink drops the test's reference during the event, and OnDestroy still follows as the
        // last event the sink hears.
        if (id == kOnAudioSyncStop) control_.reset();
    };
    playToTheEnd();
    EXPECT_FALSE(control_);
    EXPECT_EQ(sink_->ids().back(), kOnDestroy);
    loop_.advance(2000);

    // From a click on the form's own surface, through the view.
    control_ = QuarnAudioPlay::create(engine_, loop_);
    auto sink = RecordingSink::create();
    advise(sink.get());
    sink->onEvent = [&](com::DISPID id, com::DISPPARAMS*) {
        if (id == kOnClick) control_.reset();
    };
    // (180, 238) lies inside the 182 by 240 form with no border set, so the click is the form's
    // own and raises OnClick.
    ASSERT_EQ(control_->Mouse(com::MouseKind::Down, 180, 238, com::kMouseLeft), com::S_OK);
    ASSERT_EQ(control_->Mouse(com::MouseKind::Up, 180, 238, com::kMouseLeft), com::S_OK);
    // OnDestroy comes within the Up call that raised OnClick, after the sink released the control.
    EXPECT_EQ(sink->ids(), (std::vector<com::DISPID>{kOnCreate, kOnClick, kOnDestroy}));
    EXPECT_FALSE(control_);

    // From a drag of the progress to its end, through the form's input as a widget drives it:
    // the control outlives the input and goes on the next loop pass.
    control_ = QuarnAudioPlay::create(engine_, loop_);
    auto third = RecordingSink::create();
    advise(third.get());
    third->onEvent = [&](com::DISPID id, com::DISPPARAMS*) {
        if (id == kOnAudioSyncStop) control_.reset();
    };
    VARIANT_BOOL ok{};
    com::Bstr name("call.mp3");
    ASSERT_EQ(control_->PlayMP3(name.get(), 0, 10, &ok), com::S_OK);
    // A reference into the control's player. It stays usable after the sink's reset only because
    // the control is kept until the next loop pass.
    audioplayer::FormInput& input = control_->player().input();
    const audioplayer::Rect groove = control_->player().form().MMSlider1.bounds;
    // endX is the groove's last pixel column and y its middle row; for example, left 10 and width
    // 100 give an endX of 109. The press therefore seeks to the very end.
    const int32_t endX = groove.left + groove.width - 1, y = groove.top + groove.height / 2;
    input.mouse(audioplayer::MouseKind::Down, endX, y);
    // The press alone reaches the end of the window: OnAudioSyncStop is raised during Down and the
    // sink resets control_ there, yet no OnDestroy has come.
    EXPECT_EQ(third->ids(), (std::vector<com::DISPID>{kOnCreate, kOnAudioSyncStop}));
    input.mouse(audioplayer::MouseKind::Up, endX, y);
    // One loop pass lets the control go, and only then does OnDestroy reach the sink.
    loop_.advance(1);
    EXPECT_EQ(third->ids().back(), kOnDestroy);
    EXPECT_FALSE(control_);
}

TEST_F(SonelleControlTest, KeyPressGoesToTheSinkAsAShortByReference) {
    advise(sink_.get());
    // Turned on before any key, so each key below passes through the form's preview.
    control_->put_KeyPreview(com::VARIANT_TRUE);
    int16_t seen = 0;
    com::VARTYPE type = 0;
    sink_->onEvent = [&](com::DISPID id, com::DISPPARAMS* params) {
        if (id != kOnKeyPress) return;
        type = params->rgvarg[0].vt;
        seen = *params->rgvarg[0].piVal;
        *params->rgvarg[0].piVal = 0x142;  // only the low byte comes back
    };
    // A key the container passes to the view reaches the form's preview.
    EXPECT_EQ(control_->Key(com::KeyKind::Down, 'z', U'z'), com::S_OK);
    EXPECT_EQ(type, com::VT_I2 | com::VT_BYREF);
    EXPECT_EQ(seen, 'z');
    // A non-Latin key: the key code is 0x01000000 plus 0x4E2D, and the sink's short holds 0x4E2D,
    // the character passed with it.
    EXPECT_EQ(control_->Key(com::KeyKind::Down, 0x01000000 + 0x4E2D, U'中'), com::S_OK);
    EXPECT_EQ(seen, 0x4E2D);

    int16_t key = 'a';
    // Raised straight through the form's input, not through the view, so the written-back value
    // can be read from key.
    control_->player().input().OnKeyPress(key);
    EXPECT_EQ(seen, 'a');
    // The sink wrote 0x142, and 0x142 & 0xFF gives 0x42.
    EXPECT_EQ(key, 0x42);
    loop_.advance(1);  // the control's hold on itself for the event ends
}

TEST_F(SonelleControlTest, PictureErrorsComeBackThroughErrorInfoAndExcepInfo) {
    audioplayer::testing::TempDir dir;
    // The two paths fail for different reasons. The first file does not exist; the second holds a
    // valid BMP under an unknown extension, so its name alone makes it fail.
    for (const std::string& path : {dir.file("missing.bmp"), dir.file("picture.xyz")}) {
        SCOPED_TRACE(path);
        if (path.ends_with(".xyz")) audioplayer::testing::WriteBlocksBmp(path, 8, 8);
        com::Bstr name(path);
        VARIANT_BOOL ok{};
        EXPECT_EQ(control_->LoadPictureFromFille(name.get(), &ok), com::E_UNEXPECTED);
        ComPtr<com::IErrorInfo> info;
        // The failure leaves error info on this thread; GetErrorInfo takes it, and its description
        // must not be empty.
        ASSERT_EQ(com::GetErrorInfo(0, info.put()), com::S_OK);
        com::BSTR text = nullptr;
        info->GetDescription(&text);
        EXPECT_FALSE(com::bstrToUtf8(text).empty());
        com::SysFreeString(text);

        com::EXCEPINFO excep{};
        // Through Invoke the same failure becomes DISP_E_EXCEPTION, with E_UNEXPECTED in scode.
        // One argument suffices because bRet is the result, and the caller frees the three strings
        // in EXCEPINFO.
        EXPECT_EQ(invoke(control_.get(), 0xE8, com::DISPATCH_METHOD, {Variant(path)}, nullptr, &excep),
                  com::DISP_E_EXCEPTION);
        EXPECT_EQ(excep.scode, com::E_UNEXPECTED);
        EXPECT_FALSE(com::bstrToUtf8(excep.bstrDescription).empty());
        com::SysFreeString(excep.bstrDescription);
        com::SysFreeString(excep.bstrSource);
        com::SysFreeString(excep.bstrHelpFile);
    }
    EXPECT_EQ(control_.as<com::ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IQuarnAudioPlay::kIid), com::S_OK);

    // Only pictures of ours are taken.
    EXPECT_EQ(control_->put_BackGround(reinterpret_cast<com::IPictureDisp*>(static_cast<com::IDispatch*>(sink_.get()))),
              com::CTL_E_INVALIDPICTURE);
}

// A hostile picture fails the member; the control keeps its picture and goes on working.
TEST_F(SonelleControlTest, AHostilePictureFailsTheMemberAndTheControlLives) {
    audioplayer::testing::TempDir dir;
    const std::string path = dir.file("wide.bmp");
    audioplayer::testing::WriteRunLengthBmp(path, 32768, 1);
    // Held so the test can check that the failed load left the very same picture object in place.
    std::shared_ptr<const audioplayer::Picture> before = control_->player().BackGround();
    com::Bstr name(path);
    VARIANT_BOOL ok{};
    EXPECT_TRUE(com::FAILED(control_->LoadPictureFromFille(name.get(), &ok)));
    ComPtr<com::IErrorInfo> info;
    ASSERT_EQ(com::GetErrorInfo(0, info.put()), com::S_OK);
    com::Bstr text;
    info->GetDescription(text.out());
    // The error text names the file, so a caller can tell which picture failed.
    EXPECT_NE(text.toUtf8().find("wide.bmp"), std::string::npos) << text.toUtf8();
    EXPECT_EQ(control_->player().BackGround(), before);

    com::Bstr title("still here");
    EXPECT_EQ(control_->put_TitleText(title.get()), com::S_OK);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 182, 240);
    cairo_t* cr = cairo_create(surface);
    // After the failure, rendering on a full-size surface must still succeed.
    EXPECT_EQ(control_.as<com::IControlView>()->Render(cr), com::S_OK);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST_F(SonelleControlTest, DispatchFindsMembersInAnyCaseAndChecksKindAndArguments) {
    // Lookups ignore letter case, and -518 is the standard Caption id.
    const std::pair<const char16_t*, com::DISPID> names[] = {
        {u"playmp3", 0xDA}, {u"AUDIOVOLUME", 0xE0}, {u"LoadPictureFromFille", 0xE8}, {u"caption", -518}};
    for (const auto& [name, id] : names) {
        com::DISPID found = 0;
        const com::OLECHAR* list[] = {name};
        EXPECT_EQ(control_->GetIDsOfNames(com::GUID_NULL, list, 1, 0, &found), com::S_OK);
        EXPECT_EQ(found, id);
    }
    com::DISPID found = 0;
    const com::OLECHAR* unknown[] = {u"LoadPictureFromFile"};
    // A name that differs by one letter is unknown.
    EXPECT_EQ(control_->GetIDsOfNames(com::GUID_NULL, unknown, 1, 0, &found), com::DISP_E_UNKNOWNNAME);

    // Pause is a method, so asking for it as a property get finds no member.
    EXPECT_EQ(invoke(control_.get(), 0xDB, com::DISPATCH_PROPERTYGET, {}), com::DISP_E_MEMBERNOTFOUND);
    // PlayMP3 needs three arguments besides its result, so one is too few.
    EXPECT_EQ(invoke(control_.get(), 0xDA, com::DISPATCH_METHOD, {Variant("a.mp3")}), com::DISP_E_BADPARAMCOUNT);
    // The string "12" is coerced to the property's integer and reads back as VT_I4 12.
    EXPECT_EQ(invoke(control_.get(), 0xE0, com::DISPATCH_PROPERTYPUT, {Variant("12")}), com::S_OK);
    Variant volume;
    // METHOD and PROPERTYGET together, as callers often send for a property read, are served as a
    // get.
    EXPECT_EQ(invoke(control_.get(), 0xE0, com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET, {}, &volume),
              com::S_OK);
    EXPECT_EQ(volume.vt, com::VT_I4);
    EXPECT_EQ(volume.lVal, 12);

    // A player method through Invoke reaches the player.
    Variant ok;
    EXPECT_EQ(invoke(control_.get(), 0xDA, com::DISPATCH_METHOD, {Variant("a.mp3"), Variant(0), Variant(-1)}, &ok),
              com::S_OK);
    EXPECT_EQ(ok.vt, com::VT_BOOL);
    EXPECT_EQ(ok.boolVal, com::VARIANT_TRUE);

    // And with its arguments named, in another order.
    const com::OLECHAR* named[] = {u"PlayMP3", u"nLength", u"MP3FileName", u"nFromSec"};
    com::DISPID ids[4] = {};
    // The first name is the member and the rest are its parameters: id 218 (0xDA), then positions
    // 2, 0 and 1 from the list MP3FileName,nFromSec,nLength.
    ASSERT_EQ(control_->GetIDsOfNames(com::GUID_NULL, named, 4, 0, ids), com::S_OK);
    EXPECT_EQ(ids[0], 218);
    EXPECT_EQ(std::vector<com::DISPID>(ids + 1, ids + 4), (std::vector<com::DISPID>{2, 0, 1}));
    std::vector<Variant> args{Variant(-1), Variant("b.mp3"), Variant(0)};
    // rgdispidNamedArgs[i] names rgvarg[i], so -1 goes to nLength, "b.mp3" to MP3FileName and 0 to
    // nFromSec. All three are named, so cArgs and cNamedArgs are both 3.
    com::DISPPARAMS params{args.data(), ids + 1, 3, 3};
    engine_.takeCalls();
    Variant namedOk;
    ASSERT_EQ(control_->Invoke(ids[0], com::GUID_NULL, 0, com::DISPATCH_METHOD, &params, &namedOk, nullptr, nullptr),
              com::S_OK);
    EXPECT_EQ(namedOk.boolVal, com::VARIANT_TRUE);
    const std::vector<std::string> calls = engine_.takeCalls();
    // The engine's call log shows that the named file reached it.
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const std::string& c) { return c.find("b.mp3") != std::string::npos; }))
        << ::testing::PrintToString(calls);
    com::DISPID unknownId = 7;
    // A named id that is not a parameter of PlayMP3 is refused with DISP_E_PARAMNOTFOUND.
    com::DISPPARAMS wrong{args.data(), &unknownId, 1, 1};
    EXPECT_EQ(control_->Invoke(ids[0], com::GUID_NULL, 0, com::DISPATCH_METHOD, &wrong, nullptr, nullptr, nullptr),
              com::DISP_E_PARAMNOTFOUND);
}

TEST_F(SonelleControlTest, StandardPropertiesKeepWhatIsPut) {
    struct Case {
        com::DISPID id;
        Variant value;
    } cases[] = {
        {0xC9, Variant(false)},      {0xCA, Variant(true)},      {0xCB, Variant(true)},
        {0xCC, Variant(afbSunken)},  {-518, Variant("播放器")},   {-501, Variant(int32_t{0x00FF00})},
        {0xCD, Variant(true)},       {0xCE, Variant(120)},        {0xCF, Variant(poPrintToFit)},
        {0xD0, Variant(false)},      {0xD2, Variant(true)},       {0xD3, Variant("help.hlp")},
        {0xD4, Variant(true)},       {0xD5, Variant(7)},          {0xD6, Variant(true)},
        {-514, Variant(false)},      {0xE3, Variant("通话录音")},   {0xE4, Variant(true)},
    };
    // Each value is put and read back, and both sides are turned into strings first. A VT_BOOL, an
    // enum value and a string therefore all compare as text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_EQ(invoke(control_.get(), c.id, com::DISPATCH_PROPERTYPUT, {c.value}), com::S_OK);
        Variant got;
        ASSERT_EQ(invoke(control_.get(), c.id, com::DISPATCH_PROPERTYGET, {}, &got), com::S_OK);
        Variant expected(c.value);
        ASSERT_EQ(com::VariantChangeType(&expected, &expected, 0, com::VT_BSTR), com::S_OK);
        ASSERT_EQ(com::VariantChangeType(&got, &got, 0, com::VT_BSTR), com::S_OK);
        EXPECT_EQ(com::bstrToUtf8(got.bstrVal), com::bstrToUtf8(expected.bstrVal));
    }
    Variant color;
    // A fresh control shows the default colour. By the OLE_COLOR rule this is a system colour: the
    // high bit 0x80000000 with index 0x0F.
    ComPtr<QuarnAudioPlay> fresh = QuarnAudioPlay::create(engine_, loop_);
    invoke(fresh.get(), -501, com::DISPATCH_PROPERTYGET, {}, &color);
    EXPECT_EQ(static_cast<uint32_t>(color.lVal), 0x8000000Fu);

    // The form's size is held.
    EXPECT_EQ(control_->put_Width(500), com::S_OK);
    // put_Width succeeds, but the width stays 182 and the view's extent still reports a height of
    // 240.
    int32_t width = 0, height = 0;
    control_->get_Width(&width);
    EXPECT_EQ(width, 182);
    EXPECT_EQ(control_.as<com::IControlView>()->GetExtent(&width, &height), com::S_OK);
    EXPECT_EQ(height, 240);
}

// Visible and AxBorderStyle act on the form: a hidden control draws nothing, paints and
// takes no input; a border is drawn in the desktop's colours around the form's own area,
// and a click on it is not the form's.
TEST_F(SonelleControlTest, VisibleAndBorderStyleActOnTheForm) {
    advise(sink_.get());
    auto view = control_.as<com::IControlView>();
    // 182 by 240 matches the control's extent.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 182, 240);
    const auto render = [&] {
        cairo_t* cr = cairo_create(surface);
        // Every render first fills with 0x123456, so a pixel the control leaves alone reads
        // 0xFF123456 as cairo's ARGB32 word.
        cairo_set_source_rgb(cr, 0x12 / 255.0, 0x34 / 255.0, 0x56 / 255.0);
        cairo_paint(cr);
        view->Render(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    };
    const auto pixel = [&](int x, int y) {
        return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                 y * cairo_image_surface_get_stride(surface))[x];
    };
    const auto click = [&](int x, int y) {
        view->Mouse(com::MouseKind::Down, x, y, com::kMouseLeft);
        view->Mouse(com::MouseKind::Up, x, y, com::kMouseLeft);
    };

    ASSERT_EQ(invoke(control_.get(), 0xC9, com::DISPATCH_PROPERTYPUT, {Variant(false)}), com::S_OK);
    render();
    EXPECT_EQ(pixel(90, 200), 0xFF123456u);
    // While hidden, the view declines input with S_FALSE and a full click raises nothing.
    EXPECT_EQ(view->Mouse(com::MouseKind::Down, 181, 239, com::kMouseLeft), com::S_FALSE);
    click(181, 239);
    EXPECT_EQ(sink_->ids(), (std::vector<com::DISPID>{kOnCreate}));
    ASSERT_EQ(invoke(control_.get(), 0xC9, com::DISPATCH_PROPERTYPUT, {Variant(true)}), com::S_OK);
    render();
    EXPECT_NE(pixel(90, 200), 0xFF123456u);
    // Once visible, the form draws over the fill, and the full paint raises OnPaint.
    EXPECT_EQ(sink_->ids(), (std::vector<com::DISPID>{kOnCreate, kOnPaint}));

    // The colour of a system colour index, as the surface holds it.
    const auto system = [](int32_t index) {
        // ClassicSystemColor gives 0x00BBGGRR, so red and blue swap into cairo's order; for
        // example, 0x00332211 becomes 0xFF112233.
        const uint32_t c = audioplayer::ClassicSystemColor(index);
        return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    };
    using namespace audioplayer;
    // Each ring is one pixel wide: afbSingle draws one, afbSunken two and afbRaised three. They
    // are checked at the corners or on the left edge, with each row giving x, y and the expected
    // colour index.
    const struct {
        TxActiveFormBorderStyle style;
        std::vector<std::tuple<int, int, int32_t>> rings;  // x, y, colour index
    } table[] = {
        {afbSingle, {{0, 0, COLOR_WINDOWFRAME}, {181, 239, COLOR_WINDOWFRAME}}},
        {afbSunken, {{0, 0, COLOR_BTNSHADOW}, {1, 1, COLOR_3DDKSHADOW}, {181, 239, COLOR_BTNHIGHLIGHT},
                     {180, 238, COLOR_3DLIGHT}}},
        {afbRaised, {{0, 120, COLOR_3DLIGHT}, {1, 120, COLOR_BTNHIGHLIGHT}, {2, 120, COLOR_BTNFACE},
                     {181, 239, COLOR_3DDKSHADOW}, {180, 238, COLOR_BTNSHADOW}, {179, 237, COLOR_BTNFACE}}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.style);
        ASSERT_EQ(invoke(control_.get(), 0xCC, com::DISPATCH_PROPERTYPUT, {Variant(row.style)}), com::S_OK);
        render();
        for (const auto& [x, y, index] : row.rings) EXPECT_EQ(pixel(x, y), system(index)) << x << "," << y;
        sink_->events.clear();
        click(181, 239);  // the border
        click(178, 236);  // the form's own surface, inside every border
        // Of the two clicks, only the one inside the border raises OnClick.
        EXPECT_EQ(sink_->ids(), (std::vector<com::DISPID>{kOnClick}));
    }
    ASSERT_EQ(invoke(control_.get(), 0xCC, com::DISPATCH_PROPERTYPUT, {Variant(afbNone)}), com::S_OK);
    sink_->events.clear();
    // With no border, (181, 239) is the form's own corner, so the click counts.
    click(181, 239);
    EXPECT_EQ(sink_->ids(), (std::vector<com::DISPID>{kOnClick}));
    cairo_surface_destroy(surface);
}

TEST_F(SonelleControlTest, FontIsBoundToTheFormAndPutAndPutrefCopyAlike) {
    ComPtr<com::IFontDisp> bound;
    ASSERT_EQ(control_->get_Font(bound.put()), com::S_OK);
    com::FontDesc designed;
    ASSERT_EQ(com::readFont(bound.get(), &designed), com::S_OK);
    // The designed font. CY is scaled by 10000, so 80000 is 8 points.
    EXPECT_EQ(designed.name, "MS Sans Serif");
    EXPECT_EQ(designed.size, com::CY{80000});
    EXPECT_FALSE(designed.bold());
    // A name set on the returned font shows up in the control's next get_Font.
    ASSERT_EQ(invoke(bound.get(), com::DISPID_FONT_NAME, com::DISPATCH_PROPERTYPUT, {Variant("黑体")}), com::S_OK);
    ComPtr<com::IFontDisp> again;
    control_->get_Font(again.put());
    com::FontDesc desc;
    ASSERT_EQ(com::readFont(again.get(), &desc), com::S_OK);
    EXPECT_EQ(desc.name, "黑体");

    com::FontDesc big;
    big.name = "Sans";
    big.size = com::CY{120000};
    big.weight = com::FW_BOLD;
    com::FontDesc italic = big;
    italic.italic = true;
    // again was fetched before the loop and never fetched afresh. Both put and putref copy the new
    // values into the control's existing font object instead of replacing it.
    for (const auto& [flag, wanted] : {std::pair{com::DISPATCH_PROPERTYPUT, big},
                                       std::pair{com::DISPATCH_PROPERTYPUTREF, italic}}) {
        ComPtr<com::IFontDisp> font = com::createFont(wanted);
        ASSERT_EQ(invoke(control_.get(), com::DISPID_FONT, flag,
                         {Variant(static_cast<com::IDispatch*>(font.get()))}),
                  com::S_OK);
        ASSERT_EQ(com::readFont(again.get(), &desc), com::S_OK);
        EXPECT_EQ(desc, wanted);
    }
}

TEST_F(SonelleControlTest, BackgroundMovesBetweenControlsWithItsPixels) {
    audioplayer::testing::TempDir dir;
    const std::string path = dir.file("blocks.bmp");
    audioplayer::testing::WriteBlocksBmp(path, 16, 16);
    com::Bstr name(path);
    VARIANT_BOOL ok{};
    // A 16 by 16 BMP of blocks loads as a bitmap picture.
    ASSERT_EQ(control_->LoadPictureFromFille(name.get(), &ok), com::S_OK);
    ComPtr<com::IPictureDisp> picture;
    ASSERT_EQ(control_->get_BackGround(picture.put()), com::S_OK);
    Variant type;
    invoke(picture.get(), com::DISPID_PICT_TYPE, com::DISPATCH_PROPERTYGET, {}, &type);
    EXPECT_EQ(type.iVal, com::PICTYPE_BITMAP);

    ComPtr<QuarnAudioPlay> other = QuarnAudioPlay::create(engine_, loop_);
    // A picture made by one control is taken by another, which must hold the same pixels; these
    // are checked at four points inside the blocks.
    ASSERT_EQ(other->put_BackGround(picture.get()), com::S_OK);
    cairo_surface_t* a = control_->player().BackGround()->surface();
    cairo_surface_t* b = other->player().BackGround()->surface();
    ASSERT_EQ(cairo_image_surface_get_width(b), 16);
    for (int y : {2, 13})
        for (int x : {2, 13}) {
            auto pixel = [&](cairo_surface_t* s) {
                return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                         y * cairo_image_surface_get_stride(s))[x];
            };
            EXPECT_EQ(pixel(a), pixel(b)) << x << "," << y;
        }
}

TEST_F(SonelleControlTest, MetafilesLoadAsPicturesOfTheirType) {
    audioplayer::testing::TempDir dir;
    const struct {
        const char* name;
        void (*write)(const std::string&, int32_t, int32_t);
        int16_t type;
    } table[] = {{"back.wmf", audioplayer::testing::WriteBlocksWmf, com::PICTYPE_METAFILE},
                 {"back.emf", audioplayer::testing::WriteBlocksEmf, com::PICTYPE_ENHMETAFILE}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        row.write(dir.file(row.name), 96, 48);
        com::Bstr name(dir.file(row.name));
        VARIANT_BOOL ok{};
        ASSERT_EQ(control_->LoadPictureFromFille(name.get(), &ok), com::S_OK);
        EXPECT_EQ(ok, com::VARIANT_TRUE);
        ComPtr<com::IPictureDisp> picture;
        ASSERT_EQ(control_->get_BackGround(picture.put()), com::S_OK);
        Variant type, width;
        invoke(picture.get(), com::DISPID_PICT_TYPE, com::DISPATCH_PROPERTYGET, {}, &type);
        invoke(picture.get(), com::DISPID_PICT_WIDTH, com::DISPATCH_PROPERTYGET, {}, &width);
        // Each metafile keeps its own picture type, and 2540 HIMETRIC units of 0.01 mm make one
        // inch.
        EXPECT_EQ(type.iVal, row.type);
        EXPECT_EQ(width.lVal, 2540);  // one inch
        // The spectrum box at (4, 36) of the stretched image: its (10, 10) is in the red quarter.
        EXPECT_EQ(control_->player().spectrum().backgroundBitmap().pixel(10, 10), 0xFFFF0000u);
    }
}

TEST_F(SonelleControlTest, OtherThreadsAreRefused) {
    std::vector<com::HRESULT> results;
    std::thread([&] {
        int32_t value = 0;
        // Every call, whether direct, through Invoke or on the view, is refused from any thread
        // other than the one that made the control.
        results.push_back(control_->Pause());
        results.push_back(control_->get_AudioVolume(&value));
        results.push_back(control_->put_TitleText(nullptr));
        results.push_back(invoke(control_.get(), 0xDB, com::DISPATCH_METHOD, {}));
        results.push_back(control_->GetExtent(&value, &value));
    }).join();
    for (com::HRESULT h : results) EXPECT_EQ(h, com::RPC_E_WRONG_THREAD);
}

class RecordingSite : public com::ComObject<RecordingSite, com::IControlSite> {
public:
    std::vector<com::ControlRect> rects;
    com::HRESULT Invalidate(const com::ControlRect* rect) override {
        // A null rectangle means the whole control; it is recorded with width -1 to tell it apart.
        rects.push_back(rect ? *rect : com::ControlRect{0, 0, -1, -1});
        return com::S_OK;
    }
};

TEST_F(SonelleControlTest, ViewPaintsAndAsksItsSiteForRedraws) {
    advise(sink_.get());
    auto view = control_.as<com::IControlView>();
    auto site = RecordingSite::create();
    // With a site attached, changes ask it for redraws through Invalidate.
    view->SetSite(site.get());

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 182, 240);
    cairo_t* cr = cairo_create(surface);
    EXPECT_EQ(view->Render(cr), com::S_OK);
    // The clip covers only the spectrum box at (4, 36), 170 by 127.
    cairo_rectangle(cr, 4, 36, 170, 127);
    cairo_clip(cr);
    EXPECT_EQ(view->Render(cr), com::S_OK);  // a part only: no paint event
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // Only the full render raised OnPaint.
    EXPECT_EQ(sink_->ids(), (std::vector<com::DISPID>{kOnCreate, kOnPaint}));

    // Reads and hovering leave the picture alone; a change asks for the whole control.
    site->rects.clear();
    ComPtr<com::IFontDisp> font;
    control_->get_Font(font.put());
    // Reading the font and hovering ask for no redraw. A title change asks once, for the whole
    // control (width -1).
    view->Mouse(com::MouseKind::Move, 10, 10, 0);
    EXPECT_TRUE(site->rects.empty());
    com::Bstr title("标题");
    control_->put_TitleText(title.get());
    ASSERT_EQ(site->rects.size(), 1u);
    EXPECT_EQ(site->rects[0].width, -1);

    view->Focus(true);
    // Focusing twice raises OnActivate only once, and losing focus raises OnDeactivate.
    view->Focus(true);
    view->Focus(false);
    EXPECT_EQ(sink_->ids(), (std::vector<com::DISPID>{kOnCreate, kOnPaint, kOnActivate, kOnDeactivate}));

    // The spectrum's ticks ask for the paint box only.
    engine_.fft.assign(512, 0.1f);
    VARIANT_BOOL ok{};
    com::Bstr name("call.mp3");
    control_->PlayMP3(name.get(), 0, -1, &ok);
    site->rects.clear();
    loop_.advance(100);
    ASSERT_FALSE(site->rects.empty());
    // A tick's redraw covers the paint box at (4, 36), not the whole control.
    EXPECT_EQ(site->rects.back().x, 4);
    EXPECT_EQ(site->rects.back().y, 36);
    // Detaches the site before the local site is released at the end of the test body, ahead of
    // the fixture's control.
    view->SetSite(nullptr);
}

}  // namespace
}  // namespace sonelle
