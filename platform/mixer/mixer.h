// The sound mixers of the machine in the shape the host's routing reads them: devices
// in id order, each with destinations (speakers, recording) whose source lines carry
// volume and mute. Volumes run 0..65535 on every backend.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::mixer {

enum class ComponentType { Other, DST_SPEAKERS, DST_WAVEIN, SRC_MICROPHONE, SRC_WAVEOUT, SRC_LINE };

struct MixerLine {
    std::string name;
    ComponentType type = ComponentType::Other;
};

struct MixerDestination {
    std::string name;
    ComponentType type = ComponentType::Other;
    std::vector<MixerLine> lines;
};

inline constexpr uint32_t kMaxVolume = 65535;
// Line index that means the destination itself.
inline constexpr int32_t kDestinationItself = -1;

class Mixer {
public:
    virtual ~Mixer() = default;
    virtual const std::vector<MixerDestination>& destinations() const = 0;
    // The mute state of a line (or kDestinationItself); none when there is no such line
    // or it has no mute control.
    virtual std::optional<bool> mute(int32_t destination, int32_t line) = 0;
    // Left and right volume (above kMaxVolume counts as kMaxVolume) and mute; false when
    // the line or its controls are missing.
    virtual bool setVolume(int32_t destination, int32_t line, uint32_t left, uint32_t right, bool mute) = 0;
    virtual bool setMute(int32_t destination, int32_t line, bool mute) = 0;
};

struct MixerDevice {
    std::string key;   // stays the same while the device is there, whatever else comes and goes
    std::string name;  // what people see
};

class MixerSystem {
public:
    virtual ~MixerSystem() = default;
    // A mixer's id is its position in this list, which shifts when devices come and go.
    virtual std::vector<MixerDevice> devices() = 0;
    // The mixer with this key; null when it is not there or cannot be opened.
    virtual std::unique_ptr<Mixer> open(const std::string& key) = 0;
};

}  // namespace platform::mixer
