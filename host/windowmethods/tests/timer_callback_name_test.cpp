/*
 * Checks FindTimerCallback. A declared name matches in any ASCII case and comes back in its
 * declared spelling, while prefixes, trailing spaces, other names and the empty name miss.
 */
#include "host/windowmethods/timer_callback_name.h"

#include <gtest/gtest.h>

#include <string>

namespace halvane {
namespace {

TEST(TimerCallbackName, FoundRegardlessOfAsciiCase) {
    EXPECT_EQ(FindTimerCallback("ee_remindmessage"), "EE_RemindMessage");
    EXPECT_EQ(FindTimerCallback("EE_GETPRIVATEMESSAGE"), "EE_GetPrivateMessage");
    EXPECT_EQ(FindTimerCallback("EE_UpdateUserState"), "EE_UpdateUserState");
    EXPECT_EQ(FindTimerCallback("EE_RemindMessag"), std::nullopt);
    EXPECT_EQ(FindTimerCallback("EE_RemindMessage "), std::nullopt);
    EXPECT_EQ(FindTimerCallback(""), std::nullopt);
    EXPECT_EQ(FindTimerCallback("Free"), std::nullopt);
    // Only the first 255 characters count.
    EXPECT_EQ(FindTimerCallback("EE_GetGroupMessage" + std::string(300, 'x')), std::nullopt);
}

}  // namespace
}  // namespace halvane
