// TAudioRecord: records from a sound input in one-second buffers and delivers the sound
// as PCM buffers, a WAV file, or MP3 (buffers, a memory stream or a file). Everything
// runs on the loop thread; the input hands its full buffers there.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/mp3encoder/byte_stream.h"
#include "platform/mp3encoder/mp3_encoder.h"
#include "platform/ui/message_box.h"
#include "platform/wavein/wave_in.h"

namespace halvane {

enum class LMODE { STEREO, JSTEREO, DUALCHANNEL, MONO };
enum class TSamplesPerSec { s8K, s11K, s22K, s32K, s38K, s44K, s48K, s96K };
enum class TBitsperSample { bs8Bit, bs16Bit };
enum class lQUALITY { NORMAL, LOW, HIGH, VOICE };
enum class LBITRATE { b32, b48, b64, b96, b128, b160, b192, b224, b256, b320 };
enum class LMAXBITRATE { m160, m192, m224, m256, m320 };
enum class LVBRQUALITY { v0, v1, v2, v3, v4, v5, v6, v7, v8, v9 };
enum class TOutType { WAVBuffer, WAVFileStream, Mp3Buffer, Mp3MemoryStream, Mp3FileStream };

// (Data, Count) by OutType: WAVBuffer the PCM and its byte count; WAVFileStream and
// Mp3FileStream null and the file's size; Mp3Buffer the MP3 bytes and their count;
// Mp3MemoryStream the output MemoryStream and its size.
using TWaveInEvent = std::function<void(const void* data, int32_t count)>;

class RecorderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TAudioRecord {
public:
    static constexpr const char* kOverwriteQuestion = "目标文件已经存在，要覆盖吗？";
    static constexpr int32_t kMaxRecBuffers = 8;
    static constexpr int32_t kMaxEncBuffers = 5;

    // applicationTitle: the caption of the overwrite question.
    TAudioRecord(platform::wavein::WaveIn& waveIn, platform::mp3encoder::ILameApi& lame,
                 platform::ui::MessageBoxService& boxes, std::string applicationTitle);
    ~TAudioRecord();
    TAudioRecord(const TAudioRecord&) = delete;
    TAudioRecord& operator=(const TAudioRecord&) = delete;

    // Opens the input (by id or key) and starts; nothing when already recording. Throws
    // RecorderError (or the input's WaveInError) when it cannot record, leaving
    // everything idle and no file it created; answering No to the overwrite question is
    // no error: it just does not start.
    void StartRecording(const platform::wavein::DeviceRef& device);
    // Stops and finishes the output; nothing while idle. Throws RecorderError when the
    // recording failed on the way: its input went away (the output keeps what came
    // before), or a write, encoding or close of the output failed (nothing was written
    // after that).
    void StopRecording();

    bool Active() const { return active_; }
    bool isPause() const { return isPause_; }

    TWaveInEvent OnData;
    int32_t RecBufferSize() const { return recBufferSize_; }
    void SetRecBufferSize(int32_t value);
    LMODE RecChannels() const { return mode_; }
    void SetRecChannels(LMODE value);
    TSamplesPerSec RecSamplesPerSec() const;
    void SetRecSamplesPerSec(TSamplesPerSec value);
    TBitsperSample RecBitsperSample() const;
    void SetRecBitsperSample(TBitsperSample value);
    lQUALITY Mp3Quality = lQUALITY::NORMAL;
    LBITRATE Mp3BitRate() const;
    void SetMp3BitRate(LBITRATE value);
    LMAXBITRATE Mp3MaxBitRate() const;
    void SetMp3MaxBitRate(LMAXBITRATE value);
    bool Mp3Private = false;
    bool Mp3CRC = true;
    bool Mp3CopyRight = false;
    bool Mp3Original = false;
    bool Mp3WriteVBRHeader = false;
    bool Mp3EnableVBR = false;
    LVBRQUALITY Mp3VBRQuality = LVBRQUALITY::v4;
    int32_t EncBufferSize() const { return encBufferSize_; }
    void SetEncBufferSize(int32_t value);
    TOutType OutType = TOutType::WAVBuffer;
    // The output file without its extension (".wav" or ".Mp3" is added).
    std::string FileName;
    // When set, the output file as it is, in place of FileName and the extension.
    std::optional<std::filesystem::path> OutputFile;

    const platform::wavein::WaveFormat& WaveFormat() const { return format_; }
    // Bytes of one buffer, one second of sound (set at each start).
    size_t BufferSize() const { return bufferSize_; }
    // The encoder record the next MP3 start uses, filled from the properties.
    platform::mp3encoder::BE_CONFIG InitMp3Config();
    // The output stream of the Mp3MemoryStream mode (null before the first such start).
    const platform::mp3encoder::MemoryStream* OutputMemory() const { return memory_.get(); }

private:
    void SetWaveFormat(uint16_t channels, uint16_t bits, uint32_t rate);
    // Where the MP3 modes write: the file, or the memory stream.
    platform::mp3encoder::ByteStream& mp3Output();
    std::filesystem::path outputPath(const char* extension) const;
    // False when the file exists and the answer is not Yes.
    bool mayWrite(const std::filesystem::path& file);
    void startEncoder();
    void createFile(const std::filesystem::path& path);
    void WimData(platform::wavein::WaveBuffer& buffer);
    void DataArrived(const uint8_t* data, size_t count);
    // The input stopped by itself: what it had filled is delivered, nothing more comes.
    void InputLost(const std::string& why);
    // Stops and closes the input, delivering what it still held; a delivery's failure.
    std::exception_ptr endInput();
    // Encodes exactly what was gathered since the last encoding, and empties the gather.
    int32_t encodeGathered(platform::mp3encoder::ByteStream& output);
    // The first failure of this recording is the one reported; writing stops at once.
    void failOutput(const std::string& what);
    // Closes whatever a failed start had opened, and removes the file it created.
    void abandonStart();
    void finishOutput();
    void patchWavHeader();
    void closeFile();
    void notifyFileSize();

    platform::wavein::WaveIn& waveIn_;
    platform::mp3encoder::Mp3Encoder encoder_;
    platform::ui::MessageBoxService& boxes_;
    std::string title_;
    platform::wavein::WaveFormat format_;
    LMODE mode_ = LMODE::STEREO;
    uint32_t bitRate_ = 128;
    uint32_t maxBitRate_ = 320;
    int32_t recBufferSize_ = 4;
    int32_t encBufferSize_ = 0;
    bool active_ = false;
    bool isPause_ = false;
    bool stopping_ = false;
    size_t bufferSize_ = 0;
    std::vector<std::unique_ptr<platform::wavein::WaveBuffer>> buffers_;
    std::optional<platform::mp3encoder::FileStream> file_;
    std::filesystem::path filePath_;
    std::unique_ptr<platform::mp3encoder::MemoryStream> memory_;
    platform::mp3encoder::MemoryStream gather_;
    int32_t gatherCount_ = 0;
    TOutType runningOutType_ = TOutType::WAVBuffer;
    // Why the running recording failed (empty while it has not), and whether its output
    // takes no more writes.
    std::string failure_;
    bool outputFailed_ = false;
};

}  // namespace halvane
