/*
 * Finds the telephone box's sound input and mixer by the device mark in their names, routes that
 * mixer for recording or playing, and runs one recording into an MP3 file. Positions are found by
 * searching the device lists afresh and then held by key, and every mixer change reopens the mixer
 * by MixerDeviceKey. A start turns the route and the box's switch on, waits, then starts the
 * recorder. Every failing start and every stop turns the switch off again and restores the play
 * route.
 */
#include "host/recording/call_recording.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace halvane {

using platform::mixer::ComponentType;
using platform::mixer::kDestinationItself;

namespace {

// It is compared against upper-cased path characters, so it must stay upper case; its length of 4
// is also what StartCallRecording cuts off.
constexpr std::string_view kExtension = ".MP3";

// Maps the kind numbers used by SetMixerMute and route to component types; any number above 3
// gives Other.
ComponentType kindType(uint8_t kind) {
    switch (kind) {
        case 0: return ComponentType::DST_SPEAKERS;
        case 1: return ComponentType::SRC_MICROPHONE;
        case 2: return ComponentType::SRC_WAVEOUT;
        case 3: return ComponentType::SRC_LINE;
        default: return ComponentType::Other;
    }
}

// A device whose name marks it as the box's.
template <class Device>
bool isBoxDevice(const Device& device) {
    return device.name.find(CallRecording::kDeviceMark) != std::string::npos;
}

// Returns the first position from the left where four characters match regardless of case, or
// npos; the match may lie inside the path rather than at its end.
size_t findExtension(std::string_view path) {
    for (size_t at = 0; at + kExtension.size() <= path.size(); ++at) {
        bool same = true;
        for (size_t i = 0; i < kExtension.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(path[at + i])) == kExtension[i];
        if (same) return at;
    }
    return std::string_view::npos;
}

}  // namespace

// Everything after the first extension is dropped: "Rec/Call.mp3.bak" gives Full "Rec/Call.mp3"
// and Base "Rec/Call". Without one, "Rec/Call" gives Full "Rec/Call.MP3".
RecordingPaths RecordingFileNames(std::string_view path) {
    const size_t at = findExtension(path);
    if (at == std::string_view::npos) return {std::string(path), std::string(path) + std::string(kExtension)};
    const std::string full(path.substr(0, at + kExtension.size()));
    return {full.substr(0, at), full};
}

CallRecording::CallRecording(Services services) : s_(std::move(services)) {}

// A handler is set even though it ignores its data: the recorder test shows that an MP3 file
// written with no OnData holds only the encoder's last bytes. EncBufferSize 0 encodes each
// one-second buffer as it arrives.
void CallRecording::ConfigureRecorder(TAudioRecord& r) {
    r.OnData = [](const void*, int32_t) {};
    r.SetRecBufferSize(4);
    r.SetRecChannels(LMODE::STEREO);
    r.SetRecSamplesPerSec(TSamplesPerSec::s8K);
    r.SetRecBitsperSample(TBitsperSample::bs16Bit);
    r.Mp3Quality = lQUALITY::LOW;
    r.SetMp3BitRate(LBITRATE::b32);
    r.SetMp3MaxBitRate(LMAXBITRATE::m320);
    r.Mp3Private = r.Mp3CopyRight = r.Mp3Original = r.Mp3WriteVBRHeader = r.Mp3EnableVBR = false;
    r.Mp3CRC = true;
    r.Mp3VBRQuality = LVBRQUALITY::v4;
    r.SetEncBufferSize(0);
    r.OutType = TOutType::Mp3FileStream;
}

// When no input carries the mark it returns false and leaves the earlier id and key as they were.
bool CallRecording::findBoxWaveIn() {
    const std::vector<platform::wavein::WaveInDevice> inputs = s_.waveIns.devices();
    const auto it = std::find_if(inputs.begin(), inputs.end(), isBoxDevice<platform::wavein::WaveInDevice>);
    if (it == inputs.end()) return false;
    WaveInDeviceId = static_cast<int32_t>(it - inputs.begin());
    WaveInDeviceKey = it->key;
    return true;
}

// If the mixer is found but cannot be opened, its name is still returned and the destination and
// line indices keep their old values. Inside the mixer a later matching destination or line
// overwrites an earlier one.
std::optional<std::string> CallRecording::detectMixer() {
    const std::vector<platform::mixer::MixerDevice> mixers = s_.mixers.devices();
    const auto it = std::find_if(mixers.begin(), mixers.end(), isBoxDevice<platform::mixer::MixerDevice>);
    if (it == mixers.end()) return std::nullopt;
    MixerDeviceIndex = static_cast<int32_t>(it - mixers.begin());
    MixerDeviceKey = it->key;
    if (auto mixer = s_.mixers.open(MixerDeviceKey)) {
        const auto& destinations = mixer->destinations();
        for (size_t d = 0; d < destinations.size(); ++d) {
            const auto& dest = destinations[d];
            if (dest.name == "扬声器") {
                SpeakerDest = static_cast<int32_t>(d);
                for (size_t i = 0; i < dest.lines.size(); ++i)
                    if (dest.lines[i].name == "波形") WaveLine = static_cast<int32_t>(i);
            }
            if (dest.name.find("Wave In") != std::string::npos || dest.name.find("捕获") != std::string::npos) {
                CaptureDest = static_cast<int32_t>(d);
                for (size_t i = 0; i < dest.lines.size(); ++i)
                    if (dest.lines[i].name == "麦克风") MicLine = static_cast<int32_t>(i);
            }
        }
    }
    return it->name;
}

void CallRecording::DetectBoxAudio() {
    findBoxWaveIn();
    if (const std::optional<std::string> name = detectMixer(); name && s_.statusText) s_.statusText(*name);
}

// Stops at the first component of the kind's type, taking a matching destination as a whole before
// searching its lines. A value of 0 unmutes and any other value mutes; nothing changes when no
// mixer exists, the key does not open, or nothing matches.
void CallRecording::SetMixerMute(const std::string& mixerKey, uint8_t kind, uint8_t value) {
    if (s_.mixers.devices().empty()) return;
    auto mixer = s_.mixers.open(mixerKey);
    if (!mixer) return;
    const ComponentType type = kindType(kind);
    const auto& destinations = mixer->destinations();
    for (size_t d = 0; d < destinations.size(); ++d) {
        if (destinations[d].type == type) {
            mixer->setMute(static_cast<int32_t>(d), kDestinationItself, value != 0);
            return;
        }
        for (size_t i = 0; i < destinations[d].lines.size(); ++i) {
            if (destinations[d].lines[i].type == type) {
                mixer->setMute(static_cast<int32_t>(d), static_cast<int32_t>(i), value != 0);
                return;
            }
        }
    }
}

void CallRecording::route(bool withMicrophone) {
    // Without the box's own mixer nothing is touched: the PC's mixer is not ours to change.
    if (!s_.box.BoxAttached() || MixerDeviceKey.empty()) return;
    if (auto mixer = s_.mixers.open(MixerDeviceKey)) {
        // The wave line's mute flag as read (false when unreadable) is passed along with both
        // full-volume calls.
        const bool m = mixer->mute(SpeakerDest, WaveLine).value_or(false);
        mixer->setVolume(SpeakerDest, WaveLine, kFullVolume, kFullVolume, m);
        mixer->setVolume(SpeakerDest, kDestinationItself, kFullVolume, kFullVolume, m);
    }
    SetMixerMute(MixerDeviceKey, 2, 0);
    SetMixerMute(MixerDeviceKey, 0, 0);
    if (auto mixer = s_.mixers.open(MixerDeviceKey)) {
        const bool m = mixer->mute(CaptureDest, MicLine).value_or(false);
        mixer->setVolume(CaptureDest, MicLine, kFullVolume, kFullVolume, m);
    }
    // Only the record route unmutes the microphone; the play route leaves it as it is.
    if (withMicrophone) SetMixerMute(MixerDeviceKey, 1, 0);
}

void CallRecording::SetRecordRoute() { route(true); }

void CallRecording::SetPlayRoute() { route(false); }

void CallRecording::switchBoxOff() {
    s_.box.SetRecording(false, false);
    SetPlayRoute();
}

// The folder comes from the lookup that ignores letter case, and the file name comes from the path
// as written. nativePath throws when the page path names nothing.
std::filesystem::path CallRecording::recordingFile(std::string_view path) {
    const std::filesystem::path asWritten = s_.nativePath(path, false);
    return s_.nativePath(path, true).parent_path() / asWritten.filename();
}

void CallRecording::StartCallRecording(std::string_view path) {
    if (s_.recorder.Active()) throw RecordingError("a call is being recorded already");
    // This is set before anything can throw or return, and it is cleared only at the end. After a
    // failed or declined start, the next StopCallRecording reports that nothing started.
    startFailed_ = true;
    // Looked up anew, and from here on held by key: positions shift when devices come
    // and go, and a stale one could name the PC's own microphone.
    if (!findBoxWaveIn()) throw RecordingError("the telephone box's sound device is not connected");
    // The box's sound card may have come after the box itself.
    detectMixer();
    const RecordingPaths names = RecordingFileNames(path);
    const std::filesystem::path full = recordingFile(names.Full);
    std::error_code ignored;
    // If the removal fails, the recorder asks whether to overwrite the file.
    std::filesystem::remove(full, ignored);
    SetRecordRoute();
    s_.box.SetRecording(true, true);
    // The box is switched on before the input opens; the wait blocks the whole thread.
    s_.sleepMs(kSettleMs);
    const std::string fullText = full.string();
    s_.recorder.FileName = fullText.substr(0, fullText.size() - kExtension.size());
    s_.recorder.OutputFile = full;
    try {
        s_.recorder.StartRecording(WaveInDeviceKey);
    } catch (...) {
        switchBoxOff();
        throw;
    }
    if (!s_.recorder.Active()) {
        // The existing file was kept: nothing records, so the box stops too.
        switchBoxOff();
        return;
    }
    startFailed_ = false;
}

void CallRecording::StopCallRecording() {
    // The flag is read and cleared first, so the report is made once even when the recorder
    // throws. A recorder failure is rethrown ahead of the not-started report.
    const bool failedStart = startFailed_;
    startFailed_ = false;
    try {
        s_.recorder.StopRecording();
    } catch (...) {
        switchBoxOff();
        throw;
    }
    switchBoxOff();
    if (failedStart) throw RecordingError("the recording had not started");
}

}  // namespace halvane
