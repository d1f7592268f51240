// RegCBTimer's lookup of a polling method by the name a page gives.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace halvane {

// The published polling methods, in their declared spelling.
inline constexpr std::array<std::string_view, 5> kTimerCallbackNames{
    "EE_UpdateUserState", "EE_GetOnlineUserGroup", "EE_RemindMessage", "EE_GetGroupMessage",
    "EE_GetPrivateMessage"};

// The declared name that the first 255 characters of cbFun match, ignoring ASCII case.
std::optional<std::string_view> FindTimerCallback(std::string_view cbFun);

}  // namespace halvane
