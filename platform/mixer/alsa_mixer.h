// Mixers over ALSA's simple mixer: the sound cards (keyed by card id), then the control
// devices the ALSA configuration describes (such as a PulseAudio-backed one). Each card's elements are
// arranged as destinations and lines by a table of the usual element names:
// speakers ("扬声器") from Speaker/Master/Headphone with the lines wave ("波形", PCM),
// microphone sidetone ("麦克风", Mic) and line in (Line); recording ("捕获") from the
// capture elements with its microphone line ("麦克风", Mic, or the sole capture element).
#pragma once

#include "platform/mixer/mixer.h"

namespace platform::mixer {

class AlsaMixerSystem final : public MixerSystem {
public:
    std::vector<MixerDevice> devices() override;
    std::unique_ptr<Mixer> open(const std::string& key) override;
};

}  // namespace platform::mixer
