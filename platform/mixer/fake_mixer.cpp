/*
 * Serves the test-built devices of FakeMixerSystem as Mixers that read and write the Device in
 * place, so a test sees every change through installed. open logs each attempt, found or not, and
 * the FakeMixer it returns keeps references to the device and the log. Both must therefore outlive
 * the mixer, and installed must not reallocate while the mixer lives.
 */
#include "platform/mixer/fake_mixer.h"

namespace platform::mixer {

namespace {

class FakeMixer final : public Mixer {
public:
    FakeMixer(FakeMixerSystem::Device& device, std::vector<std::string>& log) : device_(device), log_(log) {}
    const std::vector<MixerDestination>& destinations() const override { return device_.destinations; }
    std::optional<bool> mute(int32_t d, int32_t l) override {
        const auto it = device_.mutes.find({d, l});
        if (it == device_.mutes.end()) return std::nullopt;
        return it->second;
    }
    // Logs before checking that the line exists, so refused calls show up in the log too. The mute
    // is updated only where an entry exists, and the volumes are only logged.
    bool setVolume(int32_t d, int32_t l, uint32_t left, uint32_t right, bool muted) override {
        log_.push_back("volume " + std::to_string(d) + "/" + std::to_string(l) + " " + std::to_string(left) + " " +
                       std::to_string(right) + " mute=" + std::to_string(muted));
        if (!exists(d, l)) return false;
        if (device_.mutes.count({d, l})) device_.mutes[{d, l}] = muted;
        return true;
    }
    bool setMute(int32_t d, int32_t l, bool muted) override {
        log_.push_back("mute " + std::to_string(d) + "/" + std::to_string(l) + " " + std::to_string(muted));
        const auto it = device_.mutes.find({d, l});
        if (it == device_.mutes.end()) return false;
        it->second = muted;
        return true;
    }

private:
    // Accepts lines from kDestinationItself (-1) up to lines.size() - 1 for a destination index
    // within range.
    bool exists(int32_t d, int32_t l) const {
        if (d < 0 || static_cast<size_t>(d) >= device_.destinations.size()) return false;
        return l >= kDestinationItself && l < static_cast<int32_t>(device_.destinations[size_t(d)].lines.size());
    }
    FakeMixerSystem::Device& device_;
    std::vector<std::string>& log_;
};

}  // namespace

std::vector<MixerDevice> FakeMixerSystem::devices() {
    std::vector<MixerDevice> list;
    for (const Device& d : installed) list.push_back({d.key, d.name});
    return list;
}

std::unique_ptr<Mixer> FakeMixerSystem::open(const std::string& key) {
    log.push_back("open " + key);
    for (Device& d : installed)
        if (d.key == key) return std::make_unique<FakeMixer>(d, log);
    return nullptr;
}

}  // namespace platform::mixer
