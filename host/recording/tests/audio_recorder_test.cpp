// The recorder over a hand-filled input: properties, the buffer cycle, every output
// kind, the overwrite question, and the failure paths.
#include "host/recording/audio_recorder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>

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

// Each test gets its own emptied folder named after it, so no leftover file triggers the overwrite
// question.
std::filesystem::path TestFolder() {
    const auto folder = std::filesystem::path(::testing::TempDir()) /
                        ("recorder_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The top byte is widened to uint32_t before its shift so it does not shift into an int's sign
// bit.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// Runs body in a child process whose files may grow to at most `limit` bytes: a write
// past it fails (EFBIG) as one on a full disk does. body's answer comes back as text.
std::string WithFileSizeLimit(rlim_t limit, const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    // The child ignores SIGXFSZ so that writing past the limit fails with EFBIG instead of ending
    // the process. Whatever body changes stays in this copy of the process, so the parent's
    // fixture is untouched.
    if (pid == 0) {
        ::close(fds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit r{limit, limit};
        // When the limit cannot be set, body never runs and this fixed answer reaches the parent.
        std::string answer = ::setrlimit(RLIMIT_FSIZE, &r) == 0 ? body() : "no limit";
        const ssize_t written = ::write(fds[1], answer.data(), answer.size());
        ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string answer;
    char chunk[256];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) answer.append(chunk, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that crashed, exited non-zero or wrote its answer short yields a text that no
    // expected answer matches.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? answer : "the child failed";
}

// One handler call. bytes is a copy taken during the call, since the recorder zeroes and requeues
// its buffer afterwards.
struct Delivery {
    const void* data;
    int32_t count;
    std::vector<uint8_t> bytes;
};

class RecorderTest : public ::testing::Test {
protected:
    RecorderTest() {
        // In Mp3MemoryStream mode, data points at the MemoryStream object rather than at bytes, so
        // nothing is copied. Null data from the file modes is kept as it is.
        recorder.OnData = [this](const void* data, int32_t count) {
            Delivery d{data, count, {}};
            if (data && recorder.OutType != TOutType::Mp3MemoryStream)
                d.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + count);
            delivered.push_back(d);
        };
    }
    // The call recording's format is 8 kHz 16-bit stereo, so one second, and so BufferSize, is
    // 8000 × 2 × 2 = 32000 bytes.
    void CallSettings() {
        recorder.SetRecSamplesPerSec(TSamplesPerSec::s8K);
        recorder.SetRecBitsperSample(TBitsperSample::bs16Bit);
        recorder.SetRecChannels(LMODE::STEREO);
        recorder.Mp3Quality = lQUALITY::LOW;
        recorder.SetMp3BitRate(LBITRATE::b32);
    }
    // This is only meaningful once a start has set BufferSize.
    std::vector<uint8_t> Second(uint8_t value) { return std::vector<uint8_t>(recorder.BufferSize(), value); }

    FakeWaveIn device;
    FakeLame lame;
    platform::ui::RecordingMessageBoxService boxes;
    TAudioRecord recorder{device, lame, boxes, "Marlo话务秘书"};
    std::vector<Delivery> delivered;
    std::filesystem::path folder = TestFolder();
};

// The defaults are 44.1 kHz 16-bit stereo, giving 44100 × 4 = 176400 bytes a second and 4-byte
// blocks. RecBufferSize is held to 1..8 and EncBufferSize to at most 5. JSTEREO still records two
// channels and gives encoder mode 1.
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

// The record is checked as 19 little-endian words against fixed values. Every byte from offset 76
// (19 × 4) up to 332 must then be zero.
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

// Device 3 is opened and the default four buffers are queued before the start. After a fill, the
// same buffer goes back to the end of the queue, its recorded count cleared and its full 32000
// bytes zeroed.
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

// 8000 one-byte samples plus the 44-byte header make 8044 bytes. The RIFF size at offset 4 is 8044
// − 8 = 8036, and the data size at offset 40 is 8000. The last delivery of a file mode has null
// data and the file's size.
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

// Each kind gets one start, one second and one stop, and only its first delivery is checked. The
// scripted encoder gives 10 bytes a call, so a second of 7 calls is 70 bytes. Mp3Buffer's first
// delivery is one call's 10 bytes, and the WAV file adds its 44-byte header.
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
    // Mp3FileStream runs last: its 70 bytes plus the 576 the encoder gives when it finishes.
    EXPECT_EQ(std::filesystem::file_size(folder / "out.Mp3"), 7 * 10 + 576u);
}

// With no sound at all, the only MP3 delivery is the encoder's closing 576 bytes, handed over by
// StopRecording.
TEST_F(RecorderTest, TheLastMp3BytesOfABufferRecordingAreDeliveredAtTheStop) {
    CallSettings();
    recorder.OutType = TOutType::Mp3Buffer;
    recorder.StartRecording(0);
    recorder.StopRecording();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].count, 576);
}

// A second recorder on the real encoder shim, with OnData never set. After a full second of sound,
// its file is only the size of the encoder's last bytes.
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

// No answer is scripted, so the question returns its default second button, No. The input is never
// touched and the 12-byte file stays. After Yes, the start truncates the file to 0 bytes.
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

// With EncBufferSize 2, the third gathered second triggers encoding. Two seconds are in when the
// second start comes. That start does not reopen the input, and the next second counts as the
// first again.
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

// Three seconds are 96000 bytes, which take 21 encoder calls of up to 4608 bytes. The fourth
// second waits in the gather until the stop encodes it in 7 calls, so the stream holds 28 × 10 +
// 576 bytes.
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

// taken is the PCM each output received: summed buffer deliveries, the WAV file less its 44-byte
// header, or 2 bytes per 16-bit sample handed to the encoder.
TEST_F(RecorderTest, EachOutputTakesExactlyWhatWasRecordedWhenAPartialSecondEndsIt) {
    CallSettings();
    recorder.SetEncBufferSize(2);
    recorder.FileName = (folder / "exact").string();
    const TOutType types[] = {TOutType::WAVBuffer, TOutType::WAVFileStream, TOutType::Mp3Buffer,
                              TOutType::Mp3MemoryStream, TOutType::Mp3FileStream};
    for (TOutType type : types) {
        // Encoded three seconds at a time: the partial last second closes the second
        // round (5 whole seconds before it) or leaves it open (4).
        for (int whole : {5, 4}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(type)) + ": " + std::to_string(whole) + " whole seconds");
            delivered.clear();
            lame.encodedSamples.clear();
            std::filesystem::remove(folder / "exact.wav");
            std::filesystem::remove(folder / "exact.Mp3");
            recorder.OutType = type;
            recorder.StartRecording(0);
            for (int second = 0; second < whole; ++second) device.fill(Second(static_cast<uint8_t>(second + 1)));
            device.fill(std::vector<uint8_t>(5000, 9));
            recorder.StopRecording();
            size_t taken = 0;
            if (type == TOutType::WAVBuffer) {
                for (const Delivery& d : delivered) taken += static_cast<size_t>(d.count);
            } else if (type == TOutType::WAVFileStream) {
                taken = std::filesystem::file_size(folder / "exact.wav") - 44;
            } else {
                for (uint32_t samples : lame.encodedSamples) taken += 2 * samples;
            }
            EXPECT_EQ(taken, whole * 32000u + 5000u);
        }
    }
}

// The 5000-byte partial buffer is delivered at its own length, and a buffer handed back after the
// stop is ignored.
TEST_F(RecorderTest, ThePartialLastSecondIsDeliveredAndLateBuffersAreDropped) {
    CallSettings();
    recorder.OutType = TOutType::WAVBuffer;
    recorder.StartRecording(0);
    device.fill(Second(1));
    device.fill(std::vector<uint8_t>(5000, 2));
    recorder.StopRecording();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].bytes, std::vector<uint8_t>(5000, 2));
    EXPECT_FALSE(recorder.Active());
    platform::wavein::WaveBuffer late{std::vector<uint8_t>(32000, 3), 100};
    device.giveBack(late);
    EXPECT_EQ(delivered.size(), 2u);
}

// The handler's exception leaves fill, yet all four buffers are queued again.
TEST_F(RecorderTest, AHandlerThatThrowsStillGetsItsBufferBack) {
    CallSettings();
    recorder.OnData = [](const void*, int32_t) { throw std::runtime_error("page error"); };
    recorder.StartRecording(0);
    EXPECT_THROW(device.fill(Second(1)), std::runtime_error);
    EXPECT_EQ(device.queued.size(), 4u);
    recorder.StopRecording();
}

// The failed open surfaces as the input's own error. The encoder handle opened for this start is
// closed once, and the created file is removed.
TEST_F(RecorderTest, AnInputThatCannotOpenFailsTheStartAndLeavesAllIdleWithoutAFile) {
    CallSettings();
    recorder.OutType = TOutType::Mp3FileStream;
    recorder.FileName = (folder / "none").string();
    device.failOpen = true;
    EXPECT_THROW(recorder.StartRecording(0), platform::wavein::WaveInError);
    EXPECT_FALSE(recorder.Active());
    EXPECT_EQ(lame.closedHandles.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder / "none.Mp3"));
    // The next start can open the encoder again.
    device.failOpen = false;
    boxes.scriptAnswer(platform::ui::IDYES);
    recorder.StartRecording(0);
    EXPECT_TRUE(recorder.Active());
    recorder.StopRecording();
}

// This time the input is opened by key. Before the loss, 32000 + 4608 bytes arrived, which the
// encoder took in 8 calls of 10 bytes each. The input is closed at once, but the recorder stays
// active until StopRecording reports the loss, and a buffer returned late is not encoded.
TEST_F(RecorderTest, AnInputThatGoesAwayEndsTheSoundThereAndTheStopReportsIt) {
    CallSettings();
    recorder.OutType = TOutType::Mp3FileStream;
    recorder.FileName = (folder / "lost").string();
    recorder.StartRecording(std::string("quarn_in"));
    EXPECT_EQ(device.log.front(), "open quarn_in");
    device.fill(Second(1));
    device.fill(std::vector<uint8_t>(4608, 2));
    device.lose("the input device went away");
    // What it had is encoded; nothing after it is.
    EXPECT_EQ(std::accumulate(lame.encodedSamples.begin(), lame.encodedSamples.end(), 0u), (32000u + 4608u) / 2);
    EXPECT_EQ(device.log.back(), "close");
    EXPECT_TRUE(recorder.Active());
    platform::wavein::WaveBuffer late{std::vector<uint8_t>(32000, 3), 100};
    device.giveBack(late);
    EXPECT_EQ(std::accumulate(lame.encodedSamples.begin(), lame.encodedSamples.end(), 0u), (32000u + 4608u) / 2);

    EXPECT_THROW(recorder.StopRecording(), RecorderError);
    EXPECT_FALSE(recorder.Active());
    EXPECT_EQ(std::filesystem::file_size(folder / "lost.Mp3"), 8 * 10 + 576u);
    // The next recording starts clean.
    boxes.scriptAnswer(platform::ui::IDYES);
    recorder.StartRecording(0);
    EXPECT_NO_THROW(recorder.StopRecording());
}

TEST_F(RecorderTest, AFailedWriteStopsTheWritingAtOnceAndTheStopReportsIt) {
    // Four seconds of 8 kHz stereo; the scripted encoder makes 70 MP3 bytes a second in
    // 7 calls, then 576 at the end.
    struct Case {
        const char* what;
        TOutType type;
        rlim_t limit;
        size_t encoderCalls;  // none after the failed write
    } cases[] = {{"the second second cut short", TOutType::Mp3FileStream, 100, 7 + 4},
                 {"the last bytes cut short", TOutType::Mp3FileStream, 4 * 70 + 30, 4 * 7},
                 {"the second WAV second cut short", TOutType::WAVFileStream, 44 + 32000 + 100, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallSettings();
        recorder.OutType = c.type;
        recorder.FileName = (folder / "full").string();
        const auto file = folder / (c.type == TOutType::WAVFileStream ? "full.wav" : "full.Mp3");
        std::filesystem::remove(file);
        // Each case runs in a child under a file-size limit. A limit of 100 passes the first
        // second's 70 bytes and three more 10-byte writes, and the fourth call's write hits it: 7
        // + 4 calls. A limit of 310 = 4 × 70 + 30 lets all 28 calls write and cuts the final 576
        // bytes short. The WAV case cuts the second second's PCM, and each file ends exactly at
        // its limit.
        const std::string answer = WithFileSizeLimit(c.limit, [&] {
            recorder.StartRecording(0);
            for (int second = 0; second < 4; ++second) device.fill(Second(1));
            const std::string calls = std::to_string(lame.encodedSamples.size()) + " encoder calls, stop ";
            try {
                recorder.StopRecording();
                return calls + "succeeded";
            } catch (const RecorderError&) {
                return calls + "failed";
            }
        });
        EXPECT_EQ(answer, std::to_string(c.encoderCalls) + " encoder calls, stop failed");
        EXPECT_EQ(std::filesystem::file_size(file), c.limit);
    }
}

// The third encoder call fails. The two before it wrote 20 bytes and nothing follows, yet the
// encoder is deinitialised once and the stop throws.
TEST_F(RecorderTest, AnEncodingThatFailsStopsTheWritingAndTheStopReportsIt) {
    CallSettings();
    recorder.OutType = TOutType::Mp3FileStream;
    recorder.FileName = (folder / "enc").string();
    lame.failOnCall = 3;
    recorder.StartRecording(0);
    device.fill(Second(1));
    device.fill(Second(1));
    EXPECT_EQ(lame.encodedSamples.size(), 3u);
    EXPECT_THROW(recorder.StopRecording(), RecorderError);
    EXPECT_EQ(lame.deinitCalls, 1);
    EXPECT_EQ(std::filesystem::file_size(folder / "enc.Mp3"), 2 * 10u);
}

// A rejected encoder setup fails the start before the input is started.
TEST_F(RecorderTest, AnEncoderThatCannotStartFailsTheStartWithoutOpeningTheInput) {
    CallSettings();
    recorder.OutType = TOutType::Mp3FileStream;
    recorder.FileName = (folder / "enc").string();
    lame.initResult = platform::mp3encoder::BE_ERR_INVALID_FORMAT_PARAMETERS;
    EXPECT_THROW(recorder.StartRecording(0), RecorderError);
    EXPECT_FALSE(recorder.Active());
    EXPECT_EQ(std::count(device.log.begin(), device.log.end(), "start"), 0);
}

// Eight-bit PCM with an MP3 output is refused at the start, before any sound reaches the encoder.
TEST_F(RecorderTest, EightBitSoundIsNotFedToTheMp3Encoder) {
    recorder.SetRecBitsperSample(TBitsperSample::bs8Bit);
    recorder.OutType = TOutType::Mp3Buffer;
    EXPECT_THROW(recorder.StartRecording(0), RecorderError);
    EXPECT_TRUE(lame.encodedSamples.empty());
}

}  // namespace
}  // namespace halvane
