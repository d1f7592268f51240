/*
 * Lists ALSA sound cards and configured control devices as MixerDevices, and opens one of them as
 * a Mixer over ALSA's simple-mixer elements. open accepts only a key that listDevices returns at
 * that moment, then attaches, registers and loads a mixer handle and hands it to AlsaMixer, which
 * owns it and closes it. AlsaMixer's build runs once, in the constructor, and fills destinations_
 * and controls_ side by side, so line l of destination d maps to controls_[d][l + 1]. Every later
 * call resolves its indexes through find, then drives the element's playback or capture side
 * according to the flag stored with it.
 */
#include "platform/mixer/alsa_mixer.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace platform::mixer {

namespace {

// The name ALSA knows a card by while it is plugged in (its id, not its number, which
// another card may take after a replug).
std::string cardControl(int card) {
    // The card-number name is the fallback key when the control cannot be opened, its info cannot
    // be allocated or read, or no id is reported; for example, card 2 gives "hw:CARD=<id>" when
    // its id is readable and "hw:2" otherwise.
    const std::string byNumber = "hw:" + std::to_string(card);
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, byNumber.c_str(), 0) < 0) return byNumber;
    snd_ctl_card_info_t* info = nullptr;
    std::string control = byNumber;
    if (snd_ctl_card_info_malloc(&info) == 0) {
        if (snd_ctl_card_info(ctl, info) == 0 && *snd_ctl_card_info_get_id(info))
            control = std::string("hw:CARD=") + snd_ctl_card_info_get_id(info);
        snd_ctl_card_info_free(info);
    }
    // Reached on every path after a successful open, so the control handle is never left open.
    snd_ctl_close(ctl);
    return control;
}

// Sound cards first, in card order, then the described control devices of the
// configuration; each keyed by what snd_mixer_attach takes.
std::vector<MixerDevice> listDevices() {
    std::vector<MixerDevice> devices;
    int card = -1;
    // Starting from -1, snd_card_next yields the first card and sets card to -1 after the last
    // one; an error also ends the loop.
    while (snd_card_next(&card) == 0 && card >= 0) {
        char* name = nullptr;
        // Falls back to "card N" when the name cannot be read; name stays null in that case, and
        // freeing null does nothing.
        const std::string label = snd_card_get_name(card, &name) == 0 && name ? name : "card " + std::to_string(card);
        std::free(name);
        devices.push_back({cardControl(card), label});
    }
    void** hints = nullptr;
    // Asks for ctl hints across all cards (-1); the array ends with a null entry and is released
    // with snd_device_name_free_hint.
    if (snd_device_name_hint(-1, "ctl", &hints) == 0) {
        for (void** hint = hints; *hint; ++hint) {
            char* name = snd_device_name_get_hint(*hint, "NAME");
            char* description = snd_device_name_get_hint(*hint, "DESC");
            // "hw" alone is the generic card device and "x:y" names a card's own, both
            // listed above already.
            if (name && description && std::strcmp(name, "hw") != 0 && !std::strchr(name, ':'))
                devices.push_back({name, description});
            // Both hint strings are allocated for the caller, so they are freed whether or not the
            // device was listed.
            std::free(name);
            std::free(description);
        }
        snd_device_name_free_hint(hints);
    }
    return devices;
}

// One simple-mixer element and whether it is driven through its capture side or its playback side.
// In slot 0 of the recording destination, elem is null when no "Capture" element exists, and find
// refuses that slot.
struct Control {
    snd_mixer_elem_t* elem = nullptr;
    bool capture = false;
};

class AlsaMixer final : public Mixer {
public:
    explicit AlsaMixer(snd_mixer_t* handle) : handle_(handle) { build(); }
    ~AlsaMixer() override { snd_mixer_close(handle_); }

    const std::vector<MixerDestination>& destinations() const override { return destinations_; }

    // Reads only the front-left switch. A switch value of 1 lets sound through, so muted means on
    // == 0; the result is none when the side has no switch or the read fails.
    std::optional<bool> mute(int32_t d, int32_t l) override {
        const Control* c = find(d, l);
        if (!c) return std::nullopt;
        int on = 1;
        if (c->capture) {
            if (!snd_mixer_selem_has_capture_switch(c->elem) ||
                snd_mixer_selem_get_capture_switch(c->elem, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0)
                return std::nullopt;
        } else if (!snd_mixer_selem_has_playback_switch(c->elem) ||
                   snd_mixer_selem_get_playback_switch(c->elem, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0) {
            return std::nullopt;
        }
        return on == 0;
    }

    // Scales both volumes into the element's own range and writes them only to the channels it
    // has; channels it lacks are skipped rather than counted as failures. The result reflects the
    // volume writes alone.
    bool setVolume(int32_t d, int32_t l, uint32_t left, uint32_t right, bool muted) override {
        const Control* c = find(d, l);
        if (!c) return false;
        const bool hasVolume = c->capture ? snd_mixer_selem_has_capture_volume(c->elem)
                                          : snd_mixer_selem_has_playback_volume(c->elem);
        if (!hasVolume) return false;
        long low = 0, high = 0;  // the library's own type
        if (c->capture)
            snd_mixer_selem_get_capture_volume_range(c->elem, &low, &high);
        else
            snd_mixer_selem_get_playback_volume_range(c->elem, &low, &high);
        // Linear map with clamping and truncating division; for a range of 0..87, v = 32768 gives
        // 87*32768/65535 = 43, and v = 65536 clamps to 65535 and gives 87.
        auto scale = [&](uint32_t v) {
            return low + (high - low) * static_cast<long>(std::min(v, kMaxVolume)) / static_cast<long>(kMaxVolume);
        };
        bool ok = true;
        for (auto [channel, value] : {std::pair{SND_MIXER_SCHN_FRONT_LEFT, left},
                                      std::pair{SND_MIXER_SCHN_FRONT_RIGHT, right}}) {
            const bool has = c->capture ? snd_mixer_selem_has_capture_channel(c->elem, channel)
                                        : snd_mixer_selem_has_playback_channel(c->elem, channel);
            if (!has) continue;
            ok &= (c->capture ? snd_mixer_selem_set_capture_volume(c->elem, channel, scale(value))
                              : snd_mixer_selem_set_playback_volume(c->elem, channel, scale(value))) == 0;
        }
        // Applied after the volumes; its result does not change the return value, so an element
        // without a switch still reports success here.
        setSwitch(*c, muted);
        return ok;
    }

    bool setMute(int32_t d, int32_t l, bool muted) override {
        const Control* c = find(d, l);
        return c && setSwitch(*c, muted);
    }

private:
    // The _all setters write every channel; 0 silences. The result is false when that side has no
    // switch.
    static bool setSwitch(const Control& c, bool muted) {
        if (c.capture)
            return snd_mixer_selem_has_capture_switch(c.elem) &&
                   snd_mixer_selem_set_capture_switch_all(c.elem, muted ? 0 : 1) == 0;
        return snd_mixer_selem_has_playback_switch(c.elem) &&
               snd_mixer_selem_set_playback_switch_all(c.elem, muted ? 0 : 1) == 0;
    }

    // l = kDestinationItself (-1) selects slot 0 and l = 0 selects slot 1. For example, with PCM
    // and Line found under speakers, controls holds 3 slots, so l ranges over -1..1 and l = 2
    // (index 3) is refused.
    const Control* find(int32_t d, int32_t l) const {
        if (d < 0 || static_cast<size_t>(d) >= controls_.size()) return nullptr;
        const auto& lines = controls_[static_cast<size_t>(d)];
        const size_t index = static_cast<size_t>(l + 1);  // slot 0: the destination itself
        if (l < kDestinationItself || index >= lines.size() || !lines[index].elem) return nullptr;
        return &lines[index];
    }

    // Returns the first element with exactly this name that has a volume or a switch on the
    // requested side; a same-named element that lacks that side is passed over.
    snd_mixer_elem_t* element(const char* name, bool capture) const {
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(handle_); e; e = snd_mixer_elem_next(e)) {
            if (std::strcmp(snd_mixer_selem_get_name(e), name) != 0) continue;
            const bool fits = capture ? snd_mixer_selem_has_capture_volume(e) || snd_mixer_selem_has_capture_switch(e)
                                      : snd_mixer_selem_has_playback_volume(e) || snd_mixer_selem_has_playback_switch(e);
            if (fits) return e;
        }
        return nullptr;
    }

    // Builds the speakers destination first, if any candidate exists, then the recording
    // destination, if any element has a capture side. A line is added to d.lines only together
    // with its element in controls, which keeps the two in step.
    void build() {
        snd_mixer_elem_t* speakers = nullptr;
        // Preference order is Speaker, then Master, then Headphone; the first one found is kept.
        for (const char* name : {"Speaker", "Master", "Headphone"})
            if (!speakers) speakers = element(name, false);
        if (speakers) {
            MixerDestination d{"扬声器", ComponentType::DST_SPEAKERS, {}};
            std::vector<Control> controls{{speakers, false}};
            const std::array<std::tuple<const char*, const char*, ComponentType>, 3> lines = {{
                {"PCM", "波形", ComponentType::SRC_WAVEOUT},
                {"Mic", "麦克风", ComponentType::SRC_MICROPHONE},
                {"Line", "线路输入", ComponentType::SRC_LINE},
            }};
            for (const auto& [alsaName, name, type] : lines) {
                if (snd_mixer_elem_t* e = element(alsaName, false)) {
                    d.lines.push_back({name, type});
                    controls.push_back({e, false});
                }
            }
            destinations_.push_back(std::move(d));
            controls_.push_back(std::move(controls));
        }
        std::vector<snd_mixer_elem_t*> captures;
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(handle_); e; e = snd_mixer_elem_next(e))
            if (snd_mixer_selem_has_capture_volume(e) || snd_mixer_selem_has_capture_switch(e)) captures.push_back(e);
        if (!captures.empty()) {
            // own may be null; then the recording destination itself is refused by find while its
            // microphone line still works.
            snd_mixer_elem_t* own = element("Capture", true);
            snd_mixer_elem_t* mic = element("Mic", true);
            // With no Mic element and exactly one capture element, that element becomes the
            // microphone line; if that element is also named "Capture", slots 0 and 1 drive the
            // same element.
            if (!mic && captures.size() == 1) mic = captures.front();
            MixerDestination d{"捕获", ComponentType::DST_WAVEIN, {}};
            std::vector<Control> controls{{own, true}};
            if (mic) {
                d.lines.push_back({"麦克风", ComponentType::SRC_MICROPHONE});
                controls.push_back({mic, true});
            }
            destinations_.push_back(std::move(d));
            controls_.push_back(std::move(controls));
        }
    }

    snd_mixer_t* handle_;
    std::vector<MixerDestination> destinations_;
    std::vector<std::vector<Control>> controls_;  // per destination: itself, then its lines
};

}  // namespace

// The list is rebuilt on every call, so positions reflect the devices present right now.
std::vector<MixerDevice> AlsaMixerSystem::devices() { return listDevices(); }

std::unique_ptr<Mixer> AlsaMixerSystem::open(const std::string& key) {
    // Only a device of the list: the key is handed to ALSA as a device name.
    const std::vector<MixerDevice> present = listDevices();
    // The list is fetched again, so a key that has gone since the caller's last devices() call is
    // refused before ALSA sees it.
    if (std::none_of(present.begin(), present.end(), [&](const MixerDevice& d) { return d.key == key; }))
        return nullptr;
    snd_mixer_t* handle = nullptr;
    if (snd_mixer_open(&handle, 0) < 0) return nullptr;
    // Attach, register and load must run in this order, because the simple elements that build
    // walks exist only after load; any failure closes the handle.
    if (snd_mixer_attach(handle, key.c_str()) < 0 || snd_mixer_selem_register(handle, nullptr, nullptr) < 0 ||
        snd_mixer_load(handle) < 0) {
        snd_mixer_close(handle);
        return nullptr;
    }
    // The handle's ownership passes to AlsaMixer, whose destructor closes it.
    return std::make_unique<AlsaMixer>(handle);
}

}  // namespace platform::mixer
