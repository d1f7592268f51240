/*
 * Gives each message its own TPopUp and owns it in live_ until that TPopUp reports, from a loop
 * task, that its last toast is freed. A TPopUp that found no room is never stored.
 */
#include "host/notifier/notifier.h"

#include <string>

namespace halvane {

Notifier::Notifier(PopupEnvironment env) : env_(std::move(env)) {}

Notifier::~Notifier() = default;

int32_t Notifier::ShowNotifier(std::string_view text1, std::string_view text2, std::string_view text3,
                               int32_t nTimeOutSec, int32_t nType, int32_t nParam) {
    auto popup = std::make_unique<TPopUp>(env_);
    popup->nType = nType;
    popup->nParam = nParam;
    popup->Title.clear();
    popup->TimeOut = nTimeOutSec;
    popup->Text = std::string(text1) + "\r\r" + std::string(text2) + "\r\r" + std::string(text3);
    popup->Width = 200;
    popup->Height = 120;
    popup->Options = {PopupOption::AllowScroll};
    // Erasing destroys gone itself; TPopUp calls this from a copy and touches nothing after it.
    popup->setOnAllToastsFreed([this](TPopUp& gone) {
        if (last_ == &gone) last_ = nullptr;
        std::erase_if(live_, [&](const std::unique_ptr<TPopUp>& p) { return p.get() == &gone; });
    });
    TPopUp& shown = *popup;
    const int32_t result = shown.ShowPopUp();
    // With no room, popup is destroyed on return and last_ keeps its old value.
    if (result == 0) return 0;
    live_.push_back(std::move(popup));
    last_ = &shown;
    return result;
}

TPopUp* Notifier::LastNotifier() const {
    return last_;
}

}  // namespace halvane
