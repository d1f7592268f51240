// The main window's slide-in notifications: ShowNotifier makes a fresh TPopUp for each
// message and frees it with its last toast; LastNotifier only observes it.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "host/notifier/popup.h"

namespace halvane {

class Notifier {
public:
    explicit Notifier(PopupEnvironment env);
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // One toast: no title, the three texts two carriage returns apart, 200 x 120, sliding
    // in; nTimeOutSec <= 0 keeps it until clicked. Returns ShowPopUp's result.
    int32_t ShowNotifier(std::string_view text1, std::string_view text2, std::string_view text3,
                         int32_t nTimeOutSec, int32_t nType, int32_t nParam);

    // The TPopUp of the last message while any of its toasts is left, else null.
    TPopUp* LastNotifier() const;
    // TPopUps that still have toasts.
    size_t liveCount() const { return live_.size(); }

private:
    PopupEnvironment env_;
    std::vector<std::unique_ptr<TPopUp>> live_;
    TPopUp* last_ = nullptr;
};

}  // namespace halvane
