#include "host/recording/call_recording.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace halvane {

using platform::mixer::ComponentType;
using platform::mixer::kDestinationItself;

namespace {

constexpr std::string_view kExtension = ".MP3";

ComponentType kindType(uint8_t kind) {
    switch (kind) {
        case 0: return ComponentType::DST_SPEAKERS;
        case 1: return ComponentType::SRC_MICROPHONE;
        case 2: return ComponentType::SRC_WAVEOUT;
        case 3: return ComponentType::SRC_LINE;
        default: return ComponentType::Other;
    }
}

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

RecordingPaths RecordingFileNames(std::string_view path) {
    const size_t at = findExtension(path);
    if (at == std::string_view::npos) return {std::string(path), std::string(path) + std::string(kExtension)};
    const std::string full(path.substr(0, at + kExtension.size()));
    return {full.substr(0, at), full};
}

CallRecording::CallRecording(Services services) : s_(std::move(services)) {}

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

int32_t CallRecording::findBoxWaveIn() {
    const std::vector<std::string> names = s_.waveIns.deviceNames();
    for (size_t id = 0; id < names.size(); ++id)
        if (names[id].find(kDeviceMark) != std::string::npos) return static_cast<int32_t>(id);
    return kNotFound;
}

void CallRecording::DetectBoxAudio() {
    if (const int32_t id = findBoxWaveIn(); id != kNotFound) WaveInDeviceId = id;
    const std::vector<std::string> mixers = s_.mixers.deviceNames();
    if (mixers.empty()) return;
    const auto it = std::find_if(mixers.begin(), mixers.end(),
                                 [](const std::string& name) { return name.find(kDeviceMark) != std::string::npos; });
    if (it == mixers.end()) return;
    MixerDeviceIndex = static_cast<int32_t>(it - mixers.begin());
    if (auto mixer = s_.mixers.open(MixerDeviceIndex)) {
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
    if (s_.statusText) s_.statusText(*it);
}

void CallRecording::SetMixerMute(int32_t mixerId, uint8_t kind, uint8_t value) {
    if (s_.mixers.deviceNames().empty()) return;
    auto mixer = s_.mixers.open(mixerId);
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
    if (!s_.box.BoxAttached() || MixerDeviceIndex == kNotFound) return;
    if (auto mixer = s_.mixers.open(MixerDeviceIndex)) {
        const bool m = mixer->mute(SpeakerDest, WaveLine).value_or(false);
        mixer->setVolume(SpeakerDest, WaveLine, kFullVolume, kFullVolume, m);
        mixer->setVolume(SpeakerDest, kDestinationItself, kFullVolume, kFullVolume, m);
    }
    SetMixerMute(MixerDeviceIndex, 2, 0);
    SetMixerMute(MixerDeviceIndex, 0, 0);
    if (auto mixer = s_.mixers.open(MixerDeviceIndex)) {
        const bool m = mixer->mute(CaptureDest, MicLine).value_or(false);
        mixer->setVolume(CaptureDest, MicLine, kFullVolume, kFullVolume, m);
    }
    if (withMicrophone) SetMixerMute(MixerDeviceIndex, 1, 0);
}

void CallRecording::SetRecordRoute() { route(true); }

void CallRecording::SetPlayRoute() { route(false); }

void CallRecording::switchBoxOff() {
    s_.box.SetRecording(false, false);
    SetPlayRoute();
}

void CallRecording::StartCallRecording(std::string_view path) {
    startFailed_ = true;
    // Looked up anew: ids move when devices come and go, and a stale id could name the
    // PC's own microphone.
    WaveInDeviceId = findBoxWaveIn();
    if (WaveInDeviceId == kNotFound) throw RecordingError("the telephone box's sound device is not connected");
    const RecordingPaths names = RecordingFileNames(path);
    const std::filesystem::path full = s_.nativePath(names.Full);
    const std::filesystem::path base = s_.nativePath(names.Base);
    std::error_code ignored;
    std::filesystem::remove(full, ignored);
    SetRecordRoute();
    s_.box.SetRecording(true, true);
    s_.sleepMs(kSettleMs);
    s_.recorder.FileName = base.string();
    s_.recorder.OutputFile = full;
    try {
        s_.recorder.StartRecording(WaveInDeviceId);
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
