/*
 * Pins findServerStartMode on argument lists: a switch counts only after a single '/' or '-',
 * matches the whole word regardless of case, and anything else leaves the mode Normal. Both
 * "/Embedding" and "-automation" give Automation. The two cases with two switches fix which one
 * wins: automation over regserver, and regserver over unregserver.
 */
#include "platform/registry/server_start_mode.h"

#include <gtest/gtest.h>

namespace platform::registry {
namespace {

TEST(ServerStartMode, SwitchesAfterSlashOrHyphenInAnyCase) {
    using Mode = ServerStartMode;
    const std::vector<std::pair<std::vector<std::string_view>, Mode>> cases = {
        {{}, Mode::Normal},
        {{"/REGSERVER"}, Mode::RegServer},
        {{"-regserver"}, Mode::RegServer},
        {{"/RegServer", "x"}, Mode::RegServer},
        {{"-UnRegServer"}, Mode::UnregServer},
        {{"/Embedding"}, Mode::Automation},
        {{"-automation", "/regserver"}, Mode::Automation},
        {{"/unregserver", "/regserver"}, Mode::RegServer},
        {{"REGSERVER"}, Mode::Normal},       // no switch character
        {{"--regserver"}, Mode::Normal},     // not this switch
        {{"/regserverx"}, Mode::Normal},
        {{"/"}, Mode::Normal},
    };
    for (const auto& [args, mode] : cases) {
        // The failure message shows the first argument, or nothing when the list is empty.
        EXPECT_EQ(findServerStartMode(args), mode) << (args.empty() ? "" : args[0]);
    }
}

}  // namespace
}  // namespace platform::registry
