// Mixers for tests: a tree the test builds, every change written to an operation log
// ("open quarn", "volume 0/2 65536 65536 mute=1", "mute 1/0 0"), mute states it can set.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/mixer/mixer.h"

namespace platform::mixer {

class FakeMixerSystem final : public MixerSystem {
public:
    struct Device {
        std::string key;
        std::string name;
        std::vector<MixerDestination> destinations;
        // Mute state per (destination, line); a missing entry is a line without a mute control.
        std::map<std::pair<int32_t, int32_t>, bool> mutes;
    };
    std::vector<Device> installed;
    std::vector<std::string> log;

    std::vector<MixerDevice> devices() override;
    std::unique_ptr<Mixer> open(const std::string& key) override;
};

}  // namespace platform::mixer
