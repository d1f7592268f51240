// The ALSA mixer over the PulseAudio control plug-in of a private server: the box's
// mixer is listed, arranged as speakers and recording, and its changes reach the server.
#include "platform/mixer/alsa_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/wavein/tests/box_sound_server.h"

namespace platform::mixer {
namespace {

using platform::wavein::testing::BoxSoundServer;

// Each test starts its own server in a fresh folder and is skipped when the server cannot start.
// SetUp finds the server's mixer by its description, checks that its key is kMixerName, and opens
// it.
class AlsaMixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.started()) GTEST_SKIP() << server.why();
        const auto devices = system.devices();
        const auto it = std::find_if(devices.begin(), devices.end(),
                                     [](const MixerDevice& d) { return d.name == BoxSoundServer::kDescription; });
        ASSERT_NE(it, devices.end());
        EXPECT_EQ(it->key, BoxSoundServer::kMixerName);
        mixer = system.open(it->key);
        ASSERT_TRUE(mixer);
    }
    // The folder is per process and is wiped first, so leftovers from an earlier run never reach
    // the server; it is called from server's initializer, before SetUp.
    static std::string Folder() {
        const auto folder = std::filesystem::path(::testing::TempDir()) / ("mixer_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        return folder.string();
    }
    // Declared before mixer, so the server is built first and destroyed last, while the mixer
    // still needs it.
    BoxSoundServer server{Folder()};
    AlsaMixerSystem system;
    std::unique_ptr<Mixer> mixer;
};

// With AlsaMixer::build, one microphone line and no speaker lines mean there are no PCM, Mic or
// Line playback elements, and there is either a Mic capture element or a single capture element.
TEST_F(AlsaMixerTest, ArrangesTheBoxMixerAsSpeakersAndRecordingWithItsMicrophone) {
    const auto& d = mixer->destinations();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].name, "扬声器");
    EXPECT_EQ(d[0].type, ComponentType::DST_SPEAKERS);
    EXPECT_TRUE(d[0].lines.empty());
    EXPECT_EQ(d[1].name, "捕获");
    ASSERT_EQ(d[1].lines.size(), 1u);
    EXPECT_EQ(d[1].lines[0].name, "麦克风");
    EXPECT_EQ(d[1].lines[0].type, ComponentType::SRC_MICROPHONE);
}

// (1, 0) is the recording destination's microphone line. 65536 exceeds kMaxVolume and is clamped
// to the top of the range (100%); 32768 scales to about half, reported as 50%.
TEST_F(AlsaMixerTest, MuteAndVolumeReachTheServerAndReadBack) {
    ASSERT_TRUE(mixer->setMute(1, 0, true));
    EXPECT_NE(server.pactl(std::string("get-source-mute ") + BoxSoundServer::kSourceName).find("yes"),
              std::string::npos);
    EXPECT_EQ(mixer->mute(1, 0), std::optional<bool>(true));

    ASSERT_TRUE(mixer->setVolume(1, 0, 65536, 65536, false));
    EXPECT_NE(server.pactl(std::string("get-source-mute ") + BoxSoundServer::kSourceName).find("no"),
              std::string::npos);
    EXPECT_NE(server.pactl(std::string("get-source-volume ") + BoxSoundServer::kSourceName).find("100%"),
              std::string::npos);

    ASSERT_TRUE(mixer->setVolume(0, kDestinationItself, 32768, 32768, true));
    const std::string sink = server.pactl(std::string("get-sink-volume ") + BoxSoundServer::kSinkName);
    EXPECT_NE(sink.find("50%"), std::string::npos) << sink;
    EXPECT_NE(server.pactl(std::string("get-sink-mute ") + BoxSoundServer::kSinkName).find("yes"), std::string::npos);
}

TEST_F(AlsaMixerTest, MissingLinesAndMixersAreRefusedQuietly) {
    EXPECT_FALSE(mixer->setMute(0, 5, true));
    EXPECT_FALSE(mixer->setVolume(7, 0, 1, 1, false));
    EXPECT_EQ(mixer->mute(0, 3), std::nullopt);
    EXPECT_EQ(system.open("no_such_mixer"), nullptr);
}

}  // namespace
}  // namespace platform::mixer
