/*
 * Implements the QuarnAudioPlay control: it wraps a TQuarnAudioPlay player, exposes the form's
 * properties and the player's methods through IQuarnAudioPlay, sends form input and player
 * callbacks as events to one connected sink, and lets a container draw and drive it through
 * IControlView or a GTK widget. Every member checks it runs on the loop's thread. Setters and
 * actions go through call, which holds a reference, raises callDepth_ and then asks for a redraw.
 * fire reads callDepth_ to decide whether it must hold the object itself, so a sink that releases
 * the control cannot free it mid-event.
 */
#include "audioplayer/com/quarn_audio_play_class.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "audioplayer/com/picture_bridge.h"
#include "audioplayer/gtk/gtk_system_colors.h"
#include "audioplayer/gtk/player_widget.h"
#include "audioplayer/render/form_renderer.h"
#include "platform/com/font.h"

namespace sonelle {

using com::ComPtr;

namespace {

// Any value other than VARIANT_FALSE counts as true, so both VARIANT_TRUE (-1) and 1 read as true.
bool isTrue(VARIANT_BOOL v) { return v != com::VARIANT_FALSE; }

}  // namespace

// The form's font, which the font objects handed out by Font read and write.
class QuarnAudioPlay::FormFont final : public com::FontStore {
public:
    com::FontDesc font() const override { return font_; }
    void setFont(const com::FontDesc& font) override { font_ = font; }

private:
    // One FormFont is shared through font_ by the control and by every font object get_Font hands
    // out, so a change made through any of them is seen by all.
    com::FontDesc font_ = designFont();

    // The form as designed: MS Sans Serif, 11 pixels high at 96 per inch (8 whole points).
    static com::FontDesc designFont() {
        com::FontDesc font;
        font.name = "MS Sans Serif";
        // CY holds the size scaled by 10000, so 80000 is 8.0 points; at 96 pixels per inch that is
        // 8 * 96 / 72, about 10.7, shown as 11 pixels.
        font.size = com::CY{80000};
        return font;
    }
};

// token_ counts the object in the module for its whole life only when a module is given. The
// connection point's callback ignores a null sink, and only the first non-null sink raises
// OnCreate.
QuarnAudioPlay::QuarnAudioPlay(player::IAudioEngine& engine, platform::EventLoop& loop,
                               std::shared_ptr<void> loopOwner, com::ServerModule* module)
    : loopOwner_(std::move(loopOwner)),
      loop_(loop),
      token_(module ? std::make_unique<com::ServerModule::ObjectToken>(*module) : nullptr),
      control_(std::make_unique<audioplayer::TQuarnAudioPlay>(engine, loop)),
      font_(std::make_shared<FormFont>()),
      events_(*this, DIID_IQuarnAudioPlayEvents, [this](com::IDispatch* sink) {
          // The container connecting its first sink is the form's creation for it.
          if (sink && !created_) {
              // Set before firing, so a sink that connects again from inside OnCreate does not
              // raise it a second time.
              created_ = true;
              ++callDepth_;  // inside Advise: the caller holds us
              fire(kOnCreate);
              --callDepth_;
          }
      }) {
    // The callbacks capture this, so they are wired only after control_ exists.
    routeFormEvents();
}

// destroying_ turns AddRef and Release into no-ops, so references the sink takes and drops during
// OnDestroy cannot start destruction again. The raised callDepth_ makes fire send OnDestroy
// straight to the sink, without taking a reference or posting one.
QuarnAudioPlay::~QuarnAudioPlay() {
    destroying_ = true;
    ++callDepth_;
    fire(kOnDestroy);
    // The sink goes before the site, widget and player, so fire finds no sink during their
    // teardown.
    events_.disconnect();
    site_.reset();
    widget_.reset();
    control_.reset();  // the player's clean-up: the stream is freed, the timers stopped
}

void QuarnAudioPlay::routeFormEvents() {
    audioplayer::FormInput& input = control_->input();
    // Each form callback routes through fire, which decides from callDepth_ how the control is
    // held during the event.
    input.OnClick = [this] { fire(kOnClick); };
    input.OnDblClick = [this] { fire(kOnDblClick); };
    input.OnKeyPress = [this](int16_t& key) { fireKeyPress(key); };
    control_->FOnAudioSyncStop = [this] { fire(kOnAudioSyncStop); };
    // A drag of the progress to its end raises OnAudioSyncStop from inside the form's
    // input, which a sink letting go of the control there must not free under it.
    audioplayer::Slider& progress = control_->form().MMSlider1;
    // The slider's own track handler is moved into this lambda and wrapped. When no member is on
    // the stack, the control holds itself and raises callDepth_ so OnAudioSyncStop reaches the
    // sink directly, then hands its reference to an empty posted task that drops it on a later
    // loop pass.
    progress.OnTrack = [this, track = std::move(progress.OnTrack)] {
        // Already inside a member or view call: the caller holds us, so the handler just runs.
        if (callDepth_ > 0) return track();
        ComPtr<IQuarnAudioPlay> self(this);
        ++callDepth_;
        track();
        --callDepth_;
        loop_.post([held = std::move(self)] {});
    };
    // A rectangle the player reports as changed is passed on to the widget and the site.
    control_->OnInvalidate = [this](const audioplayer::Rect& r) { invalidate(&r); };
}

void QuarnAudioPlay::fire(com::DISPID id) {
    // With no sink connected, no reference is taken and nothing is posted.
    if (!events_.sink()) return;
    // A caller on the stack holds us, so the event goes straight out.
    if (callDepth_ > 0) {
        events_.fire(id);
        return;
    }
    // Raised from a timer or a widget signal, where nobody else holds us: a sink that
    // releases the control must not free it under the code that raised the event. Timer
    // handlers may end their control; anything else lets go of it on the next loop pass.
    ComPtr<IQuarnAudioPlay> self(this);
    events_.fire(id);
    // For OnAudioSyncStop, self is released on return, so the sink's last release may end the
    // control as soon as the event returns. Every other event keeps the reference until the posted
    // empty task runs.
    if (id != kOnAudioSyncStop) loop_.post([held = std::move(self)] {});
}

// Sends OnKeyPress with the key passed by reference, so the sink may change it, and writes the
// sink's value back into key.
void QuarnAudioPlay::fireKeyPress(int16_t& key) {
    if (!events_.sink()) return;
    ComPtr<IQuarnAudioPlay> self(this);
    // The sink writes into this local copy; key itself changes only after the call.
    int16_t value = key;
    com::VARIANT arg{};
    // A by-reference 16-bit integer: the sink reads and writes through piVal.
    arg.vt = com::VT_I2 | com::VT_BYREF;
    arg.piVal = &value;
    // One positional argument and no named ones.
    com::DISPPARAMS params{&arg, nullptr, 1, 0};
    events_.sink()->Invoke(kOnKeyPress, com::GUID_NULL, 0, com::DISPATCH_METHOD, &params, nullptr, nullptr,
                           nullptr);
    // Only the low byte is kept: a sink that sets 0x141 leaves key at 0x41.
    key = static_cast<int16_t>(value & 0xFF);
    // self is always taken here. With no caller on the stack it moves into a posted empty task;
    // otherwise it is dropped on return.
    if (callDepth_ == 0) loop_.post([held = std::move(self)] {});
}

// Asks the GTK widget, once made, and the container's site, once set, to redraw. A null rect means
// the whole control.
void QuarnAudioPlay::invalidate(const audioplayer::Rect* rect) {
    if (widget_) {
        if (rect)
            gtk_widget_queue_draw_area(widget_->widget(), rect->left, rect->top, rect->width, rect->height);
        else
            gtk_widget_queue_draw(widget_->widget());
    }
    if (!site_) return;
    com::ControlRect r;
    // r is filled only for a non-null rect; otherwise the site gets null, meaning everything.
    if (rect) r = {rect->left, rect->top, rect->width, rect->height};
    site_->Invalidate(rect ? &r : nullptr);
}

template <class Body>
HRESULT QuarnAudioPlay::call(const char* member, Body&& body, bool redraw) {
    // A call from the wrong thread returns at once, without running the body or asking for a
    // redraw.
    if (!apartment().isCurrentThread()) return com::RPC_E_WRONG_THREAD;
    // A sink may let go of the control during the member; it goes when the member returns.
    ComPtr<IQuarnAudioPlay> self(this);
    ++callDepth_;
    HRESULT h = com::guardedCall(IQuarnAudioPlay::kIid, member, std::forward<Body>(body));
    --callDepth_;
    // The redraw follows whatever HRESULT the body gave. Once destruction has begun, members a
    // sink calls from OnDestroy still run but ask for no redraw.
    if (redraw && !destroying_) invalidate(nullptr);
    return h;
}

// Getters skip call: no reference is taken, no callDepth_ change, no exception frame and no
// redraw. The value is worked out by the caller before the thread is checked.
template <class T>
HRESULT QuarnAudioPlay::read(T* out, const T& value) {
    if (!apartment().isCurrentThread()) return com::RPC_E_WRONG_THREAD;
    if (!out) return com::E_POINTER;
    *out = value;
    return com::S_OK;
}

namespace {

// Free helpers cannot reach apartment(), so the thread check is passed in as rightThread.
HRESULT readBool(VARIANT_BOOL* out, bool value, bool rightThread) {
    if (!rightThread) return com::RPC_E_WRONG_THREAD;
    if (!out) return com::E_POINTER;
    *out = com::toVariantBool(value);
    return com::S_OK;
}

HRESULT readText(BSTR* out, const std::string& value, bool rightThread) {
    if (!rightThread) return com::RPC_E_WRONG_THREAD;
    if (!out) return com::E_POINTER;
    *out = com::bstrFromUtf8(value);
    return com::S_OK;
}

}  // namespace

// Defines a get/put pair for one field. The getter reads the field directly; the setter assigns
// inside call through a comma expression that yields S_OK, and so it asks for a redraw, even for
// stored_ fields that change nothing shown.
#define SONELLE_BOOL_PROPERTY(Name, field)                                                            \
    HRESULT QuarnAudioPlay::get_##Name(VARIANT_BOOL* Value) {                                         \
        return readBool(Value, field, apartment().isCurrentThread());                                 \
    }                                                                                                 \
    HRESULT QuarnAudioPlay::put_##Name(VARIANT_BOOL Value) {                                          \
        return call("put_" #Name, [&] { return field = isTrue(Value), com::S_OK; });                  \
    }

#define SONELLE_VALUE_PROPERTY(Name, Type, field)                                                     \
    HRESULT QuarnAudioPlay::get_##Name(Type* Value) { return read<Type>(Value, field); }              \
    HRESULT QuarnAudioPlay::put_##Name(Type Value) {                                                  \
        return call("put_" #Name, [&] { return field = Value, com::S_OK; });                          \
    }

// Visible, Color and KeyPreview are the player form's own fields; every other pair here only keeps
// its value in stored_.
SONELLE_BOOL_PROPERTY(Visible, control_->form().Visible)
SONELLE_BOOL_PROPERTY(AutoScroll, stored_.autoScroll)
SONELLE_BOOL_PROPERTY(AutoSize, stored_.autoSize)
SONELLE_VALUE_PROPERTY(Color, OLE_COLOR, control_->form().Color)
SONELLE_BOOL_PROPERTY(KeyPreview, control_->form().KeyPreview)
SONELLE_VALUE_PROPERTY(PixelsPerInch, int32_t, stored_.pixelsPerInch)
SONELLE_VALUE_PROPERTY(PrintScale, TxPrintScale, stored_.printScale)
SONELLE_BOOL_PROPERTY(Scaled, stored_.scaled)
SONELLE_BOOL_PROPERTY(DropTarget, stored_.dropTarget)
SONELLE_BOOL_PROPERTY(ScreenSnap, stored_.screenSnap)
SONELLE_VALUE_PROPERTY(SnapBuffer, int32_t, stored_.snapBuffer)
SONELLE_BOOL_PROPERTY(DoubleBuffered, stored_.doubleBuffered)
SONELLE_BOOL_PROPERTY(Enabled, stored_.enabled)

#undef SONELLE_BOOL_PROPERTY
#undef SONELLE_VALUE_PROPERTY

HRESULT QuarnAudioPlay::get_Caption(BSTR* Value) {
    return readText(Value, control_->form().Caption, apartment().isCurrentThread());
}
HRESULT QuarnAudioPlay::put_Caption(BSTR Value) {
    return call("put_Caption", [&] { return control_->form().Caption = com::bstrToUtf8(Value), com::S_OK; });
}

HRESULT QuarnAudioPlay::get_AxBorderStyle(TxActiveFormBorderStyle* Value) {
    // The value is cast straight between the two enums, so TxActiveFormBorderStyle and FormBorder
    // must keep the same numbers.
    return read<TxActiveFormBorderStyle>(Value, static_cast<TxActiveFormBorderStyle>(control_->form().BorderStyle));
}
HRESULT QuarnAudioPlay::put_AxBorderStyle(TxActiveFormBorderStyle Value) {
    return call("put_AxBorderStyle", [&] {
        return control_->form().BorderStyle = static_cast<audioplayer::FormBorder>(Value), com::S_OK;
    });
}

HRESULT QuarnAudioPlay::get_HelpFile(BSTR* Value) {
    return readText(Value, stored_.helpFile, apartment().isCurrentThread());
}
HRESULT QuarnAudioPlay::put_HelpFile(BSTR Value) {
    return call("put_HelpFile", [&] { return stored_.helpFile = com::bstrToUtf8(Value), com::S_OK; });
}

// Runs through call without a redraw. Each get makes a new font object bound to the shared
// FormFont, and detach hands its reference to the caller.
HRESULT QuarnAudioPlay::get_Font(com::IFontDisp** Value) {
    return call("get_Font", [&] {
        if (!Value) return com::E_POINTER;
        *Value = com::createBoundFont(font_).detach();
        return com::S_OK;
    }, false);
}
HRESULT QuarnAudioPlay::put_Font(com::IFontDisp* Value) {
    return call("put_Font", [&] {
        if (!Value) return com::E_POINTER;
        com::FontDesc desc;
        HRESULT h = com::readFont(Value, &desc);
        // The form font changes only when readFont succeeds; a failure code from readFont is
        // returned as it is.
        if (com::SUCCEEDED(h)) font_->setFont(desc);
        return h;
    });
}
// Same as put_Font: the description is copied, and the object passed in is not kept.
HRESULT QuarnAudioPlay::putref_Font(com::IFontDisp* Value) { return put_Font(Value); }

HRESULT QuarnAudioPlay::get_Active(VARIANT_BOOL* Value) {
    // Follows focused_, which only Focus changes.
    return readBool(Value, focused_, apartment().isCurrentThread());
}
HRESULT QuarnAudioPlay::get_AlignDisabled(VARIANT_BOOL* Value) {
    return readBool(Value, false, apartment().isCurrentThread());
}
HRESULT QuarnAudioPlay::get_VisibleDockClientCount(int32_t* Value) { return read<int32_t>(Value, 0); }

// bRet is checked inside call, so a null bRet returns E_POINTER but still asks for a redraw.
HRESULT QuarnAudioPlay::InitPlayer(BSTR sPlayDeviceName, VARIANT_BOOL* bRet) {
    return call("InitPlayer", [&] {
        if (!bRet) return com::E_POINTER;
        *bRet = com::toVariantBool(control_->InitPlayer(com::bstrToUtf8(sPlayDeviceName)));
        return com::S_OK;
    });
}

HRESULT QuarnAudioPlay::PlayMP3(BSTR MP3FileName, int32_t nFromSec, int32_t nLength, VARIANT_BOOL* bRet) {
    return call("PlayMP3", [&] {
        if (!bRet) return com::E_POINTER;
        *bRet = com::toVariantBool(control_->PlayMP3(com::bstrToUtf8(MP3FileName), nFromSec, nLength));
        return com::S_OK;
    });
}

// These actions return S_OK whatever the player does; they report no outcome.
HRESULT QuarnAudioPlay::Pause() { return call("Pause", [&] { return control_->Pause(), com::S_OK; }); }
HRESULT QuarnAudioPlay::Stop() { return call("Stop", [&] { return control_->Stop(), com::S_OK; }); }
HRESULT QuarnAudioPlay::RePlay() { return call("RePlay", [&] { return control_->RePlay(), com::S_OK; }); }
HRESULT QuarnAudioPlay::Continue() { return call("Continue", [&] { return control_->Continue(), com::S_OK; }); }
HRESULT QuarnAudioPlay::ChannelFree() {
    return call("ChannelFree", [&] { return control_->ChannelFree(), com::S_OK; });
}

HRESULT QuarnAudioPlay::get_AudioFileName(BSTR* Value) {
    return readText(Value, control_->AudioFileName(), apartment().isCurrentThread());
}
// Getters read the player's current values each time; nothing is cached.
HRESULT QuarnAudioPlay::get_AudioVolume(int32_t* Value) { return read<int32_t>(Value, control_->AudioVolume()); }
HRESULT QuarnAudioPlay::put_AudioVolume(int32_t Value) {
    return call("put_AudioVolume", [&] { return control_->SetAudioVolume(Value), com::S_OK; });
}
HRESULT QuarnAudioPlay::get_AudioPosition(int32_t* Value) {
    return read<int32_t>(Value, control_->AudioPosition());
}
HRESULT QuarnAudioPlay::put_AudioPosition(int32_t Value) {
    return call("put_AudioPosition", [&] { return control_->SetAudioPosition(Value), com::S_OK; });
}
HRESULT QuarnAudioPlay::get_AudioLength(int32_t* Value) { return read<int32_t>(Value, control_->AudioLength()); }
HRESULT QuarnAudioPlay::get_TitleText(BSTR* Value) {
    return readText(Value, control_->TitleText(), apartment().isCurrentThread());
}
HRESULT QuarnAudioPlay::put_TitleText(BSTR Value) {
    return call("put_TitleText", [&] { return control_->SetTitleText(com::bstrToUtf8(Value)), com::S_OK; });
}
HRESULT QuarnAudioPlay::get_CyclePlayMode(VARIANT_BOOL* Value) {
    return readBool(Value, control_->CyclePlayMode(), apartment().isCurrentThread());
}
HRESULT QuarnAudioPlay::put_CyclePlayMode(VARIANT_BOOL Value) {
    return call("put_CyclePlayMode", [&] { return control_->SetCyclePlayMode(isTrue(Value)), com::S_OK; });
}
HRESULT QuarnAudioPlay::get_Width(int32_t* Value) { return read<int32_t>(Value, control_->Width()); }
HRESULT QuarnAudioPlay::put_Width(int32_t Value) {
    return call("put_Width", [&] { return control_->SetWidth(Value), com::S_OK; });
}
HRESULT QuarnAudioPlay::get_Height(int32_t* Value) { return read<int32_t>(Value, control_->Height()); }
HRESULT QuarnAudioPlay::put_Height(int32_t Value) {
    return call("put_Height", [&] { return control_->SetHeight(Value), com::S_OK; });
}

// The picture object is cached. A new one is made only when the player shows a different image
// from the last call, or when none exists yet; otherwise the same object is handed out again.
HRESULT QuarnAudioPlay::get_BackGround(com::IPictureDisp** Value) {
    return call("get_BackGround", [&] {
        if (!Value) return com::E_POINTER;
        std::shared_ptr<const audioplayer::Picture> shown = control_->BackGround();
        if (shown != backgroundOf_ || !background_) {
            // With no image, the caller gets an empty picture object rather than null.
            background_ = shown ? PictureObjectOf(*shown) : com::createEmptyPicture();
            backgroundOf_ = shown;
        }
        return com::copyOut(background_.get(), Value);
    }, false);
}

HRESULT QuarnAudioPlay::put_BackGround(com::IPictureDisp* Value) {
    return call("put_BackGround", [&] {
        ComPtr<com::IPictureData> data = com::pictureDataOf(Value);
        // A non-null object that is not one of this library's pictures is refused with
        // CTL_E_INVALIDPICTURE; a null Value clears the background.
        if (Value && !data) throw com::ComError(com::CTL_E_INVALIDPICTURE, "not a picture of this library");
        // An empty picture object of ours gives a null picture, just as null does.
        std::shared_ptr<const audioplayer::Picture> picture = data ? PictureFromObject(*data) : nullptr;
        control_->SetBackGround(picture);
        // The caller's own object is kept, and later gets return it as long as the player still
        // shows this picture.
        background_ = ComPtr<com::IPictureDisp>(Value);
        backgroundOf_ = picture;
        return com::S_OK;
    });
}

HRESULT QuarnAudioPlay::LoadPictureFromFille(BSTR sFileName, VARIANT_BOOL* bRet) {
    return call("LoadPictureFromFille", [&] {
        if (!bRet) return com::E_POINTER;
        *bRet = com::toVariantBool(control_->LoadPictureFromFille(com::bstrToUtf8(sFileName)));
        return com::S_OK;
    });
}

HRESULT QuarnAudioPlay::EnumConnectionPoints(com::IEnumConnectionPoints** points) {
    // The control has one connection point, so enumerating and finding only ever see events_.
    com::IConnectionPoint* all[] = {&events_};
    return com::enumConnectionPoints(all, points);
}

HRESULT QuarnAudioPlay::FindConnectionPoint(com::REFIID iid, com::IConnectionPoint** point) {
    com::IConnectionPoint* all[] = {&events_};
    return com::findConnectionPoint(all, iid, point);
}

// Reports the player's own width and height; like the getters, it takes no reference and asks for
// no redraw.
HRESULT QuarnAudioPlay::GetExtent(int32_t* width, int32_t* height) {
    if (!apartment().isCurrentThread()) return com::RPC_E_WRONG_THREAD;
    if (!width || !height) return com::E_POINTER;
    *width = control_->Width();
    *height = control_->Height();
    return com::S_OK;
}

HRESULT QuarnAudioPlay::Render(cairo_t* cr) {
    if (!apartment().isCurrentThread()) return com::RPC_E_WRONG_THREAD;
    if (!cr) return com::E_POINTER;
    // The reference and the raised callDepth_ let OnPaint go straight to the sink while Render
    // runs.
    ComPtr<IQuarnAudioPlay> self(this);
    ++callDepth_;
    // The desktop theme's colours once the container has brought the toolkit up.
    if (!theme_ && gdk_display_get_default()) theme_ = std::make_unique<audioplayer::GtkSystemColorTheme>();
    // Until a display exists, theme_ stays null and RenderForm is given null.
    audioplayer::RenderForm(control_->form(), control_->paintFrameSurface(), cr, theme_.get());
    // A repaint of the whole form is the form's paint; the spectrum's own updates are not,
    // and a hidden form does not paint.
    double x1, y1, x2, y2;
    // Clip extents in the drawing's user space decide whether this draw covers the whole control.
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    // For a 300 by 100 control, a clip of 0,0 to 300,100 fires OnPaint; a clip of 0,0 to 300,40
    // does not.
    if (control_->form().Visible && x1 <= 0 && y1 <= 0 && x2 >= control_->Width() && y2 >= control_->Height())
        fire(kOnPaint);
    --callDepth_;
    return com::S_OK;
}

HRESULT QuarnAudioPlay::Mouse(com::MouseKind kind, int32_t x, int32_t y, uint32_t buttons) {
    if (!apartment().isCurrentThread()) return com::RPC_E_WRONG_THREAD;
    // A move with the left button up: a press the form still holds lost its release (refused
    // while the control was disabled or hidden, or gone with the pointer grab).
    if (kind == com::MouseKind::Move && !(buttons & com::kMouseLeft)) control_->input().endPress();
    // A disabled or hidden form gets S_FALSE, and the form never sees the event.
    if (!takesInput()) return com::S_FALSE;
    audioplayer::MouseKind ours;
    switch (kind) {
        case com::MouseKind::Move: ours = audioplayer::MouseKind::Move; break;
        case com::MouseKind::Down: ours = audioplayer::MouseKind::Down; break;
        case com::MouseKind::Up: ours = audioplayer::MouseKind::Up; break;
        case com::MouseKind::DoubleClick: ours = audioplayer::MouseKind::DoubleClick; break;
        // Other kinds of mouse events are not passed to the form.
        default: return com::S_FALSE;
    }
    // The form answers the left button only; a move carries the buttons held.
    if (kind != com::MouseKind::Move && !(buttons & com::kMouseLeft)) return com::S_FALSE;
    // Hovering changes nothing shown; pressing and dragging do.
    const bool redraw = kind != com::MouseKind::Move || (buttons & com::kMouseLeft);
    return call("Mouse", [&] { return control_->input().mouse(ours, x, y), com::S_OK; }, redraw);
}

HRESULT QuarnAudioPlay::Key(com::KeyKind kind, uint32_t keyval, char32_t unicode) {
    if (!apartment().isCurrentThread()) return com::RPC_E_WRONG_THREAD;
    // Only key presses reach the form; releases, and any key sent to a disabled or hidden form,
    // get S_FALSE.
    if (!takesInput() || kind != com::KeyKind::Down) return com::S_FALSE;
    audioplayer::KeyKind ours;
    uint32_t character = 0;
    // No modifiers are passed. A keyval that KeyFromGdk cannot map falls back to the character the
    // container supplies; with neither, the key is not taken.
    if (!audioplayer::KeyFromGdk(keyval, static_cast<GdkModifierType>(0), &ours, &character)) {
        if (unicode == 0) return com::S_FALSE;
        ours = audioplayer::KeyKind::Char;
        character = static_cast<uint32_t>(unicode);
    }
    return call("Key", [&] { return control_->input().key(ours, character), com::S_OK; });
}

HRESULT QuarnAudioPlay::Focus(bool focused) {
    if (!apartment().isCurrentThread()) return com::RPC_E_WRONG_THREAD;
    // Repeated calls with the same state fire nothing, so activate and deactivate each fire once
    // per change.
    if (focused == focused_) return com::S_OK;
    focused_ = focused;
    ComPtr<IQuarnAudioPlay> self(this);
    ++callDepth_;
    fire(focused ? kOnActivate : kOnDeactivate);
    --callDepth_;
    return com::S_OK;
}

HRESULT QuarnAudioPlay::GetWidget(GtkWidget** widget) {
    if (!apartment().isCurrentThread()) return com::RPC_E_WRONG_THREAD;
    if (!widget) return com::E_POINTER;
    *widget = nullptr;
    // The widget is made once and reused on later calls.
    if (!widget_) {
        // GTK is brought up if the container has not done so already. With no display this fails,
        // and the error is reported as coming from IControlView.
        if (!gtk_init_check(nullptr, nullptr))
            return com::reportError(com::E_FAIL, {"no display for a widget", "GetWidget", IControlView::kIid, {}, 0});
        // The widget's signal handlers call in with nobody else holding the control: a sink
        // that lets go of it there frees it on the loop's next pass.
        widget_ = std::make_unique<audioplayer::PlayerWidget>(
            static_cast<com::IControlView&>(*this),
            [this](int32_t x, int32_t y) { return control_->input().hintAt(x, y); },
            [this] { loop_.post([held = ComPtr<IQuarnAudioPlay>(this)] {}); });
    }
    *widget = widget_->widget();
    return com::S_OK;
}

HRESULT QuarnAudioPlay::SetSite(com::IControlSite* site) {
    if (!apartment().isCurrentThread()) return com::RPC_E_WRONG_THREAD;
    // A null site clears it. The site is held until it is replaced or the destructor releases it.
    site_ = ComPtr<com::IControlSite>(site);
    return com::S_OK;
}

}  // namespace sonelle
