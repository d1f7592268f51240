// The recorder over a hand-filled input: properties, the buffer cycle, every output
// kind, the overwrite question, and the failure paths.
#include "host/recording/audio_recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/mp3encoder/lame_shim.h"
#include "platform/mp3encoder/tests/fake_lame.h"
#include "platform/mp3encoder/tests/mp3_check.h"
#include "platform/ui/doubles/recording_message_box.h"
#include "platform/wavein/fake_wave_in.h"

namespace halvane {
namespace {

using platform::mp3encoder::testing::DescribeMp3;
using platform::mp3encoder::testing::FakeLame;
using platform::mp3encoder::testing::ReadFileBytes;
using platform::wavein::FakeWaveIn;

std::filesystem::path TestFolder() {
    const auto folder = std::filesystem::path(::testing::TempDir()) /
                        ("recorder_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

struct Delivery {
    const void* data;
    int32_t count;
    std::vector<uint8_t> bytes;
};

class RecorderTest : public ::testing::Test {
protected:
    RecorderTest() {
        recorder.OnData = [this](const void* data, int32_t count) {
            Delivery d{data, count, {}};
            if (data && recorder.OutType != TOutType::Mp3MemoryStream)
                d.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + count);
            delivered.push_back(d);
        };
    }
    void CallSettings() {
        recorder.SetRecSamplesPerSec(TSamplesPerSec::s8K);
        recorder.SetRecBitsperSample(TBitsperSample::bs16Bit);
        recorder.SetRecChannels(LMODE::STEREO);
        recorder.Mp3Quality = lQUALITY::LOW;
        recorder.SetMp3BitRate(LBITRATE::b32);
    }
    std::vector<uint8_t> Second(uint8_t value) { return std::vector<uint8_t>(recorder.BufferSize(), value); }

    FakeWaveIn device;
    FakeLame lame;
    platform::ui::RecordingMessageBoxService boxes;
    TAudioRecord recorder{device, lame, boxes, "Marlo话务秘书"};
    std::vector<Delivery> delivered;
    std::filesystem::path folder = TestFolder();
};

TEST_F(RecorderTest, PropertiesClampMapAndKeepTheFormat) {
    EXPECT_EQ(recorder.WaveFormat().channels, 2);
    EXPECT_EQ(recorder.WaveFormat().samplesPerSec, 44100u);
    EXPECT_EQ(recorder.WaveFormat().avgBytesPerSec(), 176400u);
    EXPECT_EQ(recorder.WaveFormat().blockAlign(), 4);
    recorder.SetRecBufferSize(20);
    EXPECT_EQ(recorder.RecBufferSize(), 8);
    recorder.SetRecBufferSize(0);
    EXPECT_EQ(recorder.RecBufferSize(), 1);
    recorder.SetEncBufferSize(9);
    EXPECT_EQ(recorder.EncBufferSize(), 5);
    const std::pair<TSamplesPerSec, uint32_t> rates[] = {
        {TSamplesPerSec::s8K, 8000},   {TSamplesPerSec::s11K, 11025}, {TSamplesPerSec::s22K, 22050},
        {TSamplesPerSec::s32K, 32000}, {TSamplesPerSec::s38K, 38000}, {TSamplesPerSec::s44K, 44100},
        {TSamplesPerSec::s48K, 48000}, {TSamplesPerSec::s96K, 96000}};
    for (auto [value, hz] : rates) {
        recorder.SetRecSamplesPerSec(value);
        EXPECT_EQ(recorder.WaveFormat().samplesPerSec, hz);
        EXPECT_EQ(recorder.RecSamplesPerSec(), value);
    }
    recorder.SetRecChannels(LMODE::MONO);
    EXPECT_EQ(recorder.WaveFormat().channels, 1);
    recorder.SetRecChannels(LMODE::STEREO);
    EXPECT_EQ(recorder.WaveFormat().channels, 2);
    recorder.SetRecChannels(LMODE::JSTEREO);
    EXPECT_EQ(recorder.WaveFormat().channels, 2);
    EXPECT_EQ(recorder.InitMp3Config().nMode, 1);
    recorder.SetMp3BitRate(LBITRATE::b224);
    EXPECT_EQ(recorder.Mp3BitRate(), LBITRATE::b224);
    recorder.SetMp3MaxBitRate(LMAXBITRATE::m192);
    EXPECT_EQ(recorder.InitMp3Config().dwMaxBitrate, 192u);
    recorder.SetRecBitsperSample(TBitsperSample::bs8Bit);
    EXPECT_EQ(recorder.RecBitsperSample(), TBitsperSample::bs8Bit);
}

TEST_F(RecorderTest, TheCallRecordingConfigRecordByteForByte) {
    CallSettings();
    recorder.SetMp3MaxBitRate(LMAXBITRATE::m320);
    const auto config = recorder.InitMp3Config();
    std::vector<uint8_t> bytes(sizeof config);
    std::memcpy(bytes.data(), &config, sizeof config);
    const uint32_t expected[] = {256, 1, 332, 8000, 8000, 0, 32, 320, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 4};
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(Le32(bytes, 4 * i), expected[i]) << "offset " << 4 * i;
    for (size_t at = 76; at < 332; ++at) EXPECT_EQ(bytes[at], 0) << "offset " << at;
}

TEST_F(RecorderTest, QueuesItsBuffersAndRequeuesEachZeroedAtFullLength) {
    CallSettings();
    recorder.StartRecording(3);
    EXPECT_EQ(recorder.BufferSize(), 32000u);
    EXPECT_EQ(device.log, (std::vector<std::string>{"open 3", "add", "add", "add", "add", "start"}));
    EXPECT_TRUE(recorder.Active());
    platform::wavein::WaveBuffer* first = device.queued.front();
    ASSERT_TRUE(device.fill(Second(7)));
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].bytes, Second(7));
    EXPECT_EQ(device.queued.back(), first);
    EXPECT_EQ(first->recorded, 0u);
    EXPECT_EQ(first->data.size(), 32000u);
    EXPECT_EQ(first->data[100], 0);
}

TEST_F(RecorderTest, OneSecondOfEightBitMonoMakesAnExactWavFile) {
    recorder.SetRecSamplesPerSec(TSamplesPerSec::s8K);
    recorder.SetRecBitsperSample(TBitsperSample::bs8Bit);
    recorder.SetRecChannels(LMODE::MONO);
    recorder.OutType = TOutType::WAVFileStream;
    recorder.FileName = (folder / "call").string();
    recorder.StartRecording(0);
    device.fill(Second(0x80));
    recorder.StopRecording();
    const auto bytes = ReadFileBytes((folder / "call.wav").string());
    ASSERT_EQ(bytes.size(), 8044u);
    const uint8_t header[] = {'R', 'I', 'F', 'F', 0x64, 0x1F, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                              16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0,
                              1, 0, 8, 0, 'd', 'a', 't', 'a', 0x40, 0x1F, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(header), std::end(header), bytes.begin()));
    EXPECT_EQ(Le32(bytes, 4), 8036u);
    EXPECT_EQ(Le32(bytes, 40), 8000u);
    EXPECT_EQ(delivered.back().data, nullptr);
    EXPECT_EQ(delivered.back().count, 8044);
}

TEST_F(RecorderTest, EachOutputKindDeliversWhatItShould) {
    CallSettings();
    struct Case {
        TOutType type;
        int32_t firstCount;  // of the first delivery
        bool hasData;
    } cases[] = {{TOutType::WAVBuffer, 32000, true},
                 {TOutType::Mp3Buffer, 10, true},
                 {TOutType::Mp3MemoryStream, 7 * 10, true},
                 {TOutType::WAVFileStream, 44 + 32000, false},
                 {TOutType::Mp3FileStream, 7 * 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        delivered.clear();
        recorder.OutType = c.type;
        recorder.FileName = (folder / "out").string();
        std::filesystem::remove(folder / "out.wav");
        std::filesystem::remove(folder / "out.Mp3");
        recorder.StartRecording(0);
        device.fill(Second(1));
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0].count, c.firstCount);
        EXPECT_EQ(delivered[0].data != nullptr, c.hasData);
        if (c.type == TOutType::Mp3MemoryStream) {
            EXPECT_EQ(delivered[0].data, recorder.OutputMemory());
        }
        recorder.StopRecording();
    }
    // A second of PCM is 7 encoder calls of at most 4608 bytes: 6 whole chunks and 4352 bytes.
    EXPECT_EQ(std::vector<uint32_t>(lame.encodedSamples.begin() + 1, lame.encodedSamples.begin() + 8),
              (std::vector<uint32_t>{2304, 2304, 2304, 2304, 2304, 2304, 2176}));
    EXPECT_EQ(std::filesystem::file_size(folder / "out.Mp3"), 7 * 10 + 576u);
}

TEST_F(RecorderTest, TheLastMp3BytesOfABufferRecordingAreDeliveredAtTheStop) {
    CallSettings();
    recorder.OutType = TOutType::Mp3Buffer;
    recorder.StartRecording(0);
    recorder.StopRecording();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].count, 576);
}

TEST_F(RecorderTest, WithoutAHandlerAnMp3FileHoldsOnlyTheEncodersLastBytes) {
    CallSettings();
    platform::mp3encoder::LameShim shim;
    TAudioRecord real(device, shim, boxes, "t");
    real.SetRecSamplesPerSec(TSamplesPerSec::s8K);
    real.Mp3Quality = lQUALITY::LOW;
    real.SetMp3BitRate(LBITRATE::b32);
    real.OutType = TOutType::Mp3FileStream;
    real.FileName = (folder / "silent").string();
    real.StartRecording(0);
    device.fill(std::vector<uint8_t>(32000, 9));
    real.StopRecording();
    EXPECT_EQ(std::filesystem::file_size(folder / "silent.Mp3"), 576u);
}

TEST_F(RecorderTest, AnExistingFileIsKeptOnNoAndOverwrittenOnYes) {
    CallSettings();
    recorder.OutType = TOutType::Mp3FileStream;
    recorder.FileName = (folder / "kept").string();
    std::ofstream(folder / "kept.Mp3") << "earlier call";
    recorder.StartRecording(0);  // no answer scripted: the default button, No
    ASSERT_EQ(boxes.calls().size(), 1u);
    EXPECT_EQ(boxes.calls()[0].text, TAudioRecord::kOverwriteQuestion);
    EXPECT_EQ(boxes.calls()[0].caption, "Marlo话务秘书");
    EXPECT_EQ(boxes.calls()[0].style,
              platform::ui::MB_YESNO | platform::ui::MB_ICONQUESTION | platform::ui::MB_DEFBUTTON2);
    EXPECT_FALSE(recorder.Active());
    EXPECT_TRUE(device.log.empty());
    EXPECT_EQ(ReadFileBytes((folder / "kept.Mp3").string()).size(), 12u);

    boxes.scriptAnswer(platform::ui::IDYES);
    recorder.StartRecording(0);
    EXPECT_TRUE(recorder.Active());
    EXPECT_EQ(std::filesystem::file_size(folder / "kept.Mp3"), 0u);
    recorder.StopRecording();
}

TEST_F(RecorderTest, ASecondStartOnlyResetsTheGatherCounter) {
    CallSettings();
    recorder.OutType = TOutType::Mp3MemoryStream;
    recorder.SetEncBufferSize(2);
    recorder.StartRecording(0);
    device.fill(Second(1));
    device.fill(Second(2));
    const size_t calls = lame.encodedSamples.size();
    recorder.StartRecording(0);
    EXPECT_EQ(std::count(device.log.begin(), device.log.end(), "open 0"), 1);
    device.fill(Second(3));
    // Counter reset: this is the first of three again, so still nothing encoded.
    EXPECT_EQ(lame.encodedSamples.size(), calls);
    recorder.StopRecording();
}

TEST_F(RecorderTest, GatheredBuffersAreEncodedEveryThirdAndTheRestAtTheStop) {
    CallSettings();
    recorder.OutType = TOutType::Mp3MemoryStream;
    recorder.SetEncBufferSize(2);
    recorder.StartRecording(0);
    device.fill(Second(1));
    device.fill(Second(2));
    EXPECT_TRUE(lame.encodedSamples.empty());
    device.fill(Second(3));
    EXPECT_EQ(lame.encodedSamples.size(), 21u);  // 96000 bytes in 4608-byte chunks
    device.fill(Second(4));
    EXPECT_EQ(lame.encodedSamples.size(), 21u);
    recorder.StopRecording();
    EXPECT_EQ(lame.encodedSamples.size(), 28u);
    EXPECT_EQ(recorder.OutputMemory()->size(), 28 * 10 + 576);
}

TEST_F(RecorderTest, ThePartialLastSecondIsDeliveredAndLateBuffersAreDropped) {
    CallSettings();
    recorder.OutType = TOutType::WAVBuffer;
    recorder.StartRecording(0);
    device.fill(Second(1));
    platform::wavein::WaveBuffer* partial = device.queued.front();
    device.fill(std::vector<uint8_t>(5000, 2));
    recorder.StopRecording();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].bytes, std::vector<uint8_t>(5000, 2));
    EXPECT_FALSE(recorder.Active());
    partial->recorded = 100;
    device.giveBack(*partial);
    EXPECT_EQ(delivered.size(), 2u);
}

TEST_F(RecorderTest, AHandlerThatThrowsStillGetsItsBufferBack) {
    CallSettings();
    recorder.OnData = [](const void*, int32_t) { throw std::runtime_error("page error"); };
    recorder.StartRecording(0);
    EXPECT_THROW(device.fill(Second(1)), std::runtime_error);
    EXPECT_EQ(device.queued.size(), 4u);
    recorder.StopRecording();
}

TEST_F(RecorderTest, AnInputThatCannotOpenFailsTheStartAndLeavesAllIdle) {
    CallSettings();
    recorder.OutType = TOutType::Mp3FileStream;
    recorder.FileName = (folder / "none").string();
    device.failOpen = true;
    EXPECT_THROW(recorder.StartRecording(0), platform::wavein::WaveInError);
    EXPECT_FALSE(recorder.Active());
    EXPECT_EQ(lame.closedHandles.size(), 1u);
    // The next start can open the encoder again.
    device.failOpen = false;
    boxes.scriptAnswer(platform::ui::IDYES);
    recorder.StartRecording(0);
    EXPECT_TRUE(recorder.Active());
    recorder.StopRecording();
}

TEST_F(RecorderTest, AnEncoderThatCannotStartFailsTheStartWithoutOpeningTheInput) {
    CallSettings();
    recorder.OutType = TOutType::Mp3FileStream;
    recorder.FileName = (folder / "enc").string();
    lame.initResult = platform::mp3encoder::BE_ERR_INVALID_FORMAT_PARAMETERS;
    EXPECT_THROW(recorder.StartRecording(0), RecorderError);
    EXPECT_FALSE(recorder.Active());
    EXPECT_EQ(std::count(device.log.begin(), device.log.end(), "start"), 0);
}

TEST_F(RecorderTest, EightBitSoundIsNotFedToTheMp3Encoder) {
    recorder.SetRecBitsperSample(TBitsperSample::bs8Bit);
    recorder.OutType = TOutType::Mp3Buffer;
    EXPECT_THROW(recorder.StartRecording(0), RecorderError);
    EXPECT_TRUE(lame.encodedSamples.empty());
}

}  // namespace
}  // namespace halvane
