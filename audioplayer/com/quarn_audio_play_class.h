// The control class QuarnAudioPlay: the player control behind IQuarnAudioPlay, its events
// through one held sink, class info, error info and the view a container embeds it by.
#pragma once

#include <memory>
#include <string>

#include "audioplayer/com/sonelle_tlb.h"
#include "audioplayer/control/quarn_audio_play.h"
#include "platform/com/class_factory.h"
#include "platform/com/class_info.h"
#include "platform/com/connection_point.h"
#include "platform/com/control_view.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"

namespace audioplayer {
class GtkSystemColorTheme;
class PlayerWidget;
}

namespace sonelle {

class QuarnAudioPlay
    : public com::ComObject<QuarnAudioPlay, com::DispatchImpl<IQuarnAudioPlay, kQuarnAudioPlayDesc>,
                            com::IConnectionPointContainer, com::ProvideClassInfo2Impl<kQuarnAudioPlayClass>,
                            com::SupportErrorInfoImpl<IQuarnAudioPlay::kIid>, com::NoPropertyPagesImpl,
                            com::IControlView> {
    using Base = com::ComObject<QuarnAudioPlay, com::DispatchImpl<IQuarnAudioPlay, kQuarnAudioPlayDesc>,
                                com::IConnectionPointContainer, com::ProvideClassInfo2Impl<kQuarnAudioPlayClass>,
                                com::SupportErrorInfoImpl<IQuarnAudioPlay::kIid>, com::NoPropertyPagesImpl,
                                com::IControlView>;

public:
    // Runs on `loop`'s thread, which becomes the object's apartment. `loopOwner` (may be
    // empty) keeps the loop alive as long as the object; `module` (may be null) counts it.
    QuarnAudioPlay(player::IAudioEngine& engine, platform::EventLoop& loop,
                   std::shared_ptr<void> loopOwner = {}, com::ServerModule* module = nullptr);
    ~QuarnAudioPlay() override;

    // While the object is being destroyed (OnDestroy is being sent), references taken by the
    // sink are not counted, so they cannot destroy it a second time.
    com::ULONG AddRef() override { return destroying_ ? 1 : Base::AddRef(); }
    com::ULONG Release() override { return destroying_ ? 1 : Base::Release(); }

    // IQuarnAudioPlay: the form's standard properties.
    HRESULT get_Visible(VARIANT_BOOL* Value) override;
    HRESULT put_Visible(VARIANT_BOOL Value) override;
    HRESULT get_AutoScroll(VARIANT_BOOL* Value) override;
    HRESULT put_AutoScroll(VARIANT_BOOL Value) override;
    HRESULT get_AutoSize(VARIANT_BOOL* Value) override;
    HRESULT put_AutoSize(VARIANT_BOOL Value) override;
    HRESULT get_AxBorderStyle(TxActiveFormBorderStyle* Value) override;
    HRESULT put_AxBorderStyle(TxActiveFormBorderStyle Value) override;
    HRESULT get_Caption(BSTR* Value) override;
    HRESULT put_Caption(BSTR Value) override;
    HRESULT get_Color(OLE_COLOR* Value) override;
    HRESULT put_Color(OLE_COLOR Value) override;
    HRESULT get_Font(com::IFontDisp** Value) override;
    HRESULT put_Font(com::IFontDisp* Value) override;
    HRESULT putref_Font(com::IFontDisp* Value) override;
    HRESULT get_KeyPreview(VARIANT_BOOL* Value) override;
    HRESULT put_KeyPreview(VARIANT_BOOL Value) override;
    HRESULT get_PixelsPerInch(int32_t* Value) override;
    HRESULT put_PixelsPerInch(int32_t Value) override;
    HRESULT get_PrintScale(TxPrintScale* Value) override;
    HRESULT put_PrintScale(TxPrintScale Value) override;
    HRESULT get_Scaled(VARIANT_BOOL* Value) override;
    HRESULT put_Scaled(VARIANT_BOOL Value) override;
    HRESULT get_Active(VARIANT_BOOL* Value) override;
    HRESULT get_DropTarget(VARIANT_BOOL* Value) override;
    HRESULT put_DropTarget(VARIANT_BOOL Value) override;
    HRESULT get_HelpFile(BSTR* Value) override;
    HRESULT put_HelpFile(BSTR Value) override;
    HRESULT get_ScreenSnap(VARIANT_BOOL* Value) override;
    HRESULT put_ScreenSnap(VARIANT_BOOL Value) override;
    HRESULT get_SnapBuffer(int32_t* Value) override;
    HRESULT put_SnapBuffer(int32_t Value) override;
    HRESULT get_DoubleBuffered(VARIANT_BOOL* Value) override;
    HRESULT put_DoubleBuffered(VARIANT_BOOL Value) override;
    HRESULT get_AlignDisabled(VARIANT_BOOL* Value) override;
    HRESULT get_VisibleDockClientCount(int32_t* Value) override;
    HRESULT get_Enabled(VARIANT_BOOL* Value) override;
    HRESULT put_Enabled(VARIANT_BOOL Value) override;

    // IQuarnAudioPlay: the player.
    HRESULT InitPlayer(BSTR sPlayDeviceName, VARIANT_BOOL* bRet) override;
    HRESULT PlayMP3(BSTR MP3FileName, int32_t nFromSec, int32_t nLength, VARIANT_BOOL* bRet) override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT RePlay() override;
    HRESULT Continue() override;
    HRESULT get_AudioFileName(BSTR* Value) override;
    HRESULT get_AudioVolume(int32_t* Value) override;
    HRESULT put_AudioVolume(int32_t Value) override;
    HRESULT get_AudioPosition(int32_t* Value) override;
    HRESULT put_AudioPosition(int32_t Value) override;
    HRESULT get_AudioLength(int32_t* Value) override;
    HRESULT get_TitleText(BSTR* Value) override;
    HRESULT put_TitleText(BSTR Value) override;
    HRESULT get_CyclePlayMode(VARIANT_BOOL* Value) override;
    HRESULT put_CyclePlayMode(VARIANT_BOOL Value) override;
    HRESULT get_Width(int32_t* Value) override;
    HRESULT put_Width(int32_t Value) override;
    HRESULT get_Height(int32_t* Value) override;
    HRESULT put_Height(int32_t Value) override;
    HRESULT get_BackGround(com::IPictureDisp** Value) override;
    HRESULT put_BackGround(com::IPictureDisp* Value) override;
    HRESULT LoadPictureFromFille(BSTR sFileName, VARIANT_BOOL* bRet) override;
    HRESULT ChannelFree() override;

    // IConnectionPointContainer.
    HRESULT EnumConnectionPoints(com::IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(com::REFIID iid, com::IConnectionPoint** point) override;

    // IControlView.
    HRESULT GetExtent(int32_t* width, int32_t* height) override;
    HRESULT Render(cairo_t* cr) override;
    HRESULT Mouse(com::MouseKind kind, int32_t x, int32_t y, uint32_t buttons) override;
    HRESULT Key(com::KeyKind kind, uint32_t keyval, char32_t unicode) override;
    HRESULT Focus(bool focused) override;
    // The widget stays the control's: it is valid while the control lives.
    HRESULT GetWidget(GtkWidget** widget) override;
    HRESULT SetSite(com::IControlSite* site) override;

    // The player behind the interface (for tests that drive its timers and engine).
    audioplayer::TQuarnAudioPlay& player() { return *control_; }

private:
    class FormFont;
    // The form's properties that only hold a value (none of them changes what is shown).
    struct StoredProperties {
        bool autoScroll = false;
        bool autoSize = false;
        int32_t pixelsPerInch = 96;
        TxPrintScale printScale = poProportional;
        bool scaled = true;
        bool dropTarget = false;
        std::string helpFile;
        bool screenSnap = false;
        int32_t snapBuffer = 10;
        bool doubleBuffered = false;
        bool enabled = true;
    };

    // Runs a member on the object's thread inside the exception frame, then (when it may
    // change what is shown) asks the container to redraw.
    template <class Body>
    HRESULT call(const char* member, Body&& body, bool redraw = true);
    template <class T>
    HRESULT read(T* out, const T& value);

    // Input reaches an enabled, shown form only.
    bool takesInput() { return stored_.enabled && control_->form().Visible; }
    void fire(com::DISPID id);
    void fireKeyPress(int16_t& key);
    void routeFormEvents();
    void invalidate(const audioplayer::Rect* rect);

    std::shared_ptr<void> loopOwner_;  // first: the loop outlives the timers
    platform::EventLoop& loop_;
    std::unique_ptr<com::ServerModule::ObjectToken> token_;
    std::unique_ptr<audioplayer::TQuarnAudioPlay> control_;
    std::unique_ptr<audioplayer::PlayerWidget> widget_;
    std::unique_ptr<audioplayer::GtkSystemColorTheme> theme_;  // what Render paints system colours in
    std::shared_ptr<FormFont> font_;
    StoredProperties stored_;
    com::ComPtr<com::IPictureDisp> background_;  // the picture object last handed out
    std::shared_ptr<const audioplayer::Picture> backgroundOf_;  // the image it shows
    com::ComPtr<com::IControlSite> site_;
    com::SingleSinkConnectionPoint events_;
    bool created_ = false;   // OnCreate went to the first sink
    bool focused_ = false;
    bool destroying_ = false;
    int32_t callDepth_ = 0;  // members and view calls on the stack (their caller holds us)
};

}  // namespace sonelle
