/*
 * Records audio from a WaveIn device into one of five outputs: WAV bytes for OnData, a WAV file,
 * MP3 bytes for OnData, an MP3 memory stream or an MP3 file. StartRecording prepares the output,
 * opens the device and queues recBufferSize_ buffers; the device returns each filled buffer to
 * WimData, which passes its bytes to DataArrived and then gives the buffer back. StopRecording
 * drains the device through endInput before finishOutput closes the encoder or file. Failures
 * while running are only recorded, the first message kept, and StopRecording throws it once the
 * output is finished.
 */
#include "host/recording/audio_recorder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <system_error>

namespace halvane {

namespace mp3 = platform::mp3encoder;
using platform::wavein::WaveBuffer;

namespace {

// A value's position in each table is its enum value: getters map a stored value to its position,
// and setters index by the enum with .at, which throws std::out_of_range past the end.
constexpr std::array<uint32_t, 8> kRates = {8000, 11025, 22050, 32000, 38000, 44100, 48000, 96000};
constexpr std::array<uint16_t, 2> kBits = {8, 16};
constexpr std::array<uint32_t, 10> kBitRates = {32, 48, 64, 96, 128, 160, 192, 224, 256, 320};
constexpr std::array<uint32_t, 5> kMaxBitRates = {160, 192, 224, 256, 320};
constexpr size_t kWavHeaderSize = 44;

// Returns value's index in table as Enum, or fallback if it is absent; for example, a rate of
// 12000 makes RecSamplesPerSec report s44K.
template <class Enum, class Table, class Value>
Enum positionIn(const Table& table, Value value, Enum fallback) {
    const auto it = std::find(table.begin(), table.end(), value);
    return it == table.end() ? fallback : static_cast<Enum>(it - table.begin());
}

// Fields are written little-endian, so put32 of 0x11223344 writes 44 33 22 11.
void put16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Builds a 44-byte PCM header with a 16-byte fmt chunk and format tag 1; the sizes at offsets 4
// and 40 stay zero until patchWavHeader fills them in at the stop.
std::array<uint8_t, kWavHeaderSize> wavHeader(const platform::wavein::WaveFormat& f) {
    std::array<uint8_t, kWavHeaderSize> h{};
    std::memcpy(&h[0], "RIFF", 4);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    put32(&h[16], 16);
    put16(&h[20], 1);
    put16(&h[22], f.channels);
    put32(&h[24], f.samplesPerSec);
    put32(&h[28], f.avgBytesPerSec());
    put16(&h[32], f.blockAlign());
    put16(&h[34], f.bitsPerSample);
    std::memcpy(&h[36], "data", 4);
    return h;
}

// A 32-bit size field of the WAV header; past 4 GiB it stays at its largest value.
uint32_t clampedSize(int64_t size) {
    // A negative size, such as from a file shorter than the header, becomes 0.
    return static_cast<uint32_t>(std::clamp<int64_t>(size, 0, std::numeric_limits<uint32_t>::max()));
}

std::string encodingFailure(int32_t code) {
    return "cannot encode or write the recording (code " + std::to_string(code) + ")";
}

bool isMp3(TOutType type) {
    return type == TOutType::Mp3Buffer || type == TOutType::Mp3MemoryStream || type == TOutType::Mp3FileStream;
}

}  // namespace

TAudioRecord::TAudioRecord(platform::wavein::WaveIn& waveIn, mp3::ILameApi& lame,
                           platform::ui::MessageBoxService& boxes, std::string applicationTitle)
    : waveIn_(waveIn), encoder_(lame), boxes_(boxes), title_(std::move(applicationTitle)) {
    format_ = {2, 44100, 16};
}

TAudioRecord::~TAudioRecord() {
    try {
        // StopRecording may rethrow a delivery error or throw the recorded failure, and neither
        // may leave the destructor.
        StopRecording();
    } catch (...) {
        // Destruction has no one to tell; the output is finished as far as it could be.
    }
    waveIn_.close();
}

void TAudioRecord::SetWaveFormat(uint16_t channels, uint16_t bits, uint32_t rate) { format_ = {channels, rate, bits}; }

void TAudioRecord::SetRecBufferSize(int32_t value) {
    // At least one buffer, or the device would have nothing to fill.
    recBufferSize_ = std::clamp(value, 1, kMaxRecBuffers);
}

// 0 is allowed and means each buffer is encoded as soon as it arrives (see DataArrived).
void TAudioRecord::SetEncBufferSize(int32_t value) { encBufferSize_ = std::clamp(value, 0, kMaxEncBuffers); }

void TAudioRecord::SetRecChannels(LMODE value) {
    mode_ = value;
    // Any mode but MONO records two channels; the mode itself is kept for the encoder's nMode even
    // when the channel count is unchanged.
    const uint16_t channels = value == LMODE::MONO ? 1 : 2;
    if (channels != format_.channels) SetWaveFormat(channels, format_.bitsPerSample, format_.samplesPerSec);
}

TSamplesPerSec TAudioRecord::RecSamplesPerSec() const {
    return positionIn(kRates, format_.samplesPerSec, TSamplesPerSec::s44K);
}

void TAudioRecord::SetRecSamplesPerSec(TSamplesPerSec value) {
    const uint32_t rate = kRates.at(static_cast<size_t>(value));
    if (rate != format_.samplesPerSec) SetWaveFormat(format_.channels, format_.bitsPerSample, rate);
}

TBitsperSample TAudioRecord::RecBitsperSample() const {
    return format_.bitsPerSample == 16 ? TBitsperSample::bs16Bit : TBitsperSample::bs8Bit;
}

void TAudioRecord::SetRecBitsperSample(TBitsperSample value) {
    const uint16_t bits = kBits.at(static_cast<size_t>(value));
    if (bits != format_.bitsPerSample) SetWaveFormat(format_.channels, bits, format_.samplesPerSec);
}

LBITRATE TAudioRecord::Mp3BitRate() const { return positionIn(kBitRates, bitRate_, LBITRATE::b128); }
void TAudioRecord::SetMp3BitRate(LBITRATE value) { bitRate_ = kBitRates.at(static_cast<size_t>(value)); }
LMAXBITRATE TAudioRecord::Mp3MaxBitRate() const { return positionIn(kMaxBitRates, maxBitRate_, LMAXBITRATE::m320); }
void TAudioRecord::SetMp3MaxBitRate(LMAXBITRATE value) { maxBitRate_ = kMaxBitRates.at(static_cast<size_t>(value)); }

mp3::BE_CONFIG TAudioRecord::InitMp3Config() {
    // Fills the encoder's own configuration in place and returns a copy; startEncoder calls this
    // just before EncodeInit.
    mp3::BE_CONFIG& c = encoder_.Config();
    c.dwConfig = mp3::BE_CONFIG_LAME;
    c.dwStructVersion = mp3::CURRENT_STRUCT_VERSION;
    c.dwStructSize = mp3::CURRENT_STRUCT_SIZE;
    c.dwSampleRate = format_.samplesPerSec;
    c.dwReSampleRate = format_.samplesPerSec;
    c.nMode = static_cast<int32_t>(mode_);
    c.dwBitrate = bitRate_;
    c.dwMaxBitrate = maxBitRate_;
    c.nPreset = static_cast<int32_t>(Mp3Quality);
    c.dwMpegVersion = 0;
    c.dwPsyModel = 0;
    c.dwEmphasis = 0;
    c.bPrivate = Mp3Private;
    c.bCRC = Mp3CRC;
    c.bCopyright = Mp3CopyRight;
    c.bOriginal = Mp3Original;
    c.bWriteVBRHeader = Mp3WriteVBRHeader;
    c.bEnableVBR = Mp3EnableVBR;
    c.nVBRQuality = static_cast<int32_t>(Mp3VBRQuality);
    encoder_.SetBlockAlign(format_.blockAlign());
    return c;
}

std::filesystem::path TAudioRecord::outputPath(const char* extension) const {
    // OutputFile wins when set; otherwise a FileName of "call" becomes "call.wav" or "call.Mp3".
    return OutputFile ? *OutputFile : std::filesystem::path(FileName + extension);
}

bool TAudioRecord::mayWrite(const std::filesystem::path& file) {
    std::error_code ec;
    // A missing file, or one whose existence cannot be checked, is written without asking.
    if (!std::filesystem::exists(file, ec)) return true;
    namespace ui = platform::ui;
    // The question defaults to No, and only Yes allows the overwrite.
    return boxes_.messageBox(ui::WindowHandle{}, kOverwriteQuestion, title_,
                             ui::MB_YESNO | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2) == ui::IDYES;
}

void TAudioRecord::startEncoder() {
    InitMp3Config();
    const int32_t result = encoder_.EncodeInit();
    // A nonzero result throws, and StartRecording's catch then undoes the start.
    if (result != 0) throw RecorderError("the MP3 encoder cannot start (code " + std::to_string(result) + ")");
}

void TAudioRecord::createFile(const std::filesystem::path& path) {
    file_ = mp3::FileStream::create(path);
    filePath_ = path;
}

void TAudioRecord::StartRecording(const platform::wavein::DeviceRef& device) {
    gatherCount_ = 0;
    // If a recording is running, or the device is still open, the call does nothing.
    if (active_ || waveIn_.isOpen()) return;
    const TOutType type = OutType;
    // The encoder takes 16-bit samples only.
    if (isMp3(type) && format_.bitsPerSample != 16) throw RecorderError("MP3 recording needs 16-bit samples");
    failure_.clear();
    outputFailed_ = false;
    try {
        switch (type) {
            case TOutType::WAVFileStream: {
                const auto path = outputPath(".wav");
                // A declined overwrite returns quietly, with nothing opened and no error.
                if (!mayWrite(path)) return;
                createFile(path);
                const auto header = wavHeader(format_);
                if (file_->write(header.data(), header.size()) != header.size())
                    throw RecorderError("cannot write " + path.string());
                break;
            }
            case TOutType::Mp3Buffer: startEncoder(); break;
            case TOutType::Mp3MemoryStream:
                memory_ = std::make_unique<mp3::MemoryStream>();
                startEncoder();
                break;
            case TOutType::Mp3FileStream: {
                const auto path = outputPath(".Mp3");
                if (!mayWrite(path)) return;
                createFile(path);
                startEncoder();
                break;
            }
            case TOutType::WAVBuffer: break;
        }
        // The type is fixed here, so changing OutType during a recording does not change how that
        // recording is handled.
        runningOutType_ = type;
        gather_ = mp3::MemoryStream();
        bufferSize_ = format_.avgBytesPerSec();
        waveIn_.open(
            device, format_, [this](WaveBuffer& buffer) { WimData(buffer); },
            [this](const std::string& why) { InputLost(why); });
        for (int32_t i = 0; i < recBufferSize_; ++i) {
            buffers_.push_back(std::make_unique<WaveBuffer>(WaveBuffer{std::vector<uint8_t>(bufferSize_), 0}));
            waveIn_.addBuffer(*buffers_.back());
        }
        waveIn_.start();
        active_ = true;
    } catch (...) {
        // Any failure undoes whatever was opened so far and then passes the exception on.
        abandonStart();
        throw;
    }
}

void TAudioRecord::abandonStart() {
    waveIn_.close();
    buffers_.clear();
    active_ = false;
    if (encoder_.IsOpen()) encoder_.EncodeClose();
    if (file_) {
        file_->close();
        file_.reset();
        // Nothing was recorded into it.
        std::error_code ignored;
        std::filesystem::remove(filePath_, ignored);
    }
}

void TAudioRecord::WimData(WaveBuffer& buffer) {
    // Buffers that come back after a stop, or after the input went away, are only let go.
    if (!active_ || buffers_.empty()) return;
    // Requeue's destructor runs even if DataArrived throws: it zeroes the buffer and hands it back
    // to the device, except while stopping_, during endInput's drain.
    struct Requeue {
        TAudioRecord& self;
        WaveBuffer& buffer;
        ~Requeue() {
            std::fill(buffer.data.begin(), buffer.data.end(), 0);
            buffer.recorded = 0;
            if (!self.stopping_) self.waveIn_.addBuffer(buffer);
        }
    } requeue{*this, buffer};
    DataArrived(buffer.data.data(), buffer.recorded);
}

void TAudioRecord::notifyFileSize() {
    // File modes send no data pointer, only the file size capped at INT32_MAX.
    if (OnData) OnData(nullptr, static_cast<int32_t>(std::min<int64_t>(file_->size(), INT32_MAX)));
}

void TAudioRecord::failOutput(const std::string& what) {
    // Only the first message is kept, and outputFailed_ makes every later write be skipped.
    if (failure_.empty()) failure_ = what;
    outputFailed_ = true;
}

int32_t TAudioRecord::encodeGathered(mp3::ByteStream& output) {
    // Encodes everything gathered since the last batch, then empties the gather stream for the
    // next batch.
    gather_.truncate();
    gather_.seek(0);
    const int32_t result = encoder_.EncodeStreamToStream(gather_, output);
    gather_.seek(0);
    gather_.truncate();
    return result;
}

void TAudioRecord::DataArrived(const uint8_t* data, size_t count) {
    // After an output failure, each later buffer is dropped.
    if (!OnData || outputFailed_) return;
    switch (runningOutType_) {
        case TOutType::WAVBuffer: OnData(data, static_cast<int32_t>(count)); break;
        case TOutType::WAVFileStream:
            if (file_->write(data, count) != count) return failOutput("cannot write " + filePath_.string());
            notifyFileSize();
            break;
        case TOutType::Mp3Buffer: {
            const auto out = encoder_.EncodeBuffer(data, count);
            OnData(out.data(), static_cast<int32_t>(out.size()));
            break;
        }
        case TOutType::Mp3MemoryStream:
        case TOutType::Mp3FileStream: {
            mp3::ByteStream& output = mp3Output();
            int32_t result = 0;
            // With encBufferSize_ N, the (N+1)th buffer triggers encoding: with N = 2 the first
            // two buffers are kept and the third sends all three to the encoder.
            if (encBufferSize_ == 0) {
                result = encoder_.EncodeBufferToStream(data, count, output);
            } else {
                gather_.write(data, count);
                if (++gatherCount_ > encBufferSize_) {
                    gatherCount_ = 0;
                    result = encodeGathered(output);
                }
            }
            if (result != 0) return failOutput(encodingFailure(result));
            // The size is reported after every buffer, including one that was only gathered.
            if (runningOutType_ == TOutType::Mp3FileStream)
                notifyFileSize();
            else
                OnData(memory_.get(), static_cast<int32_t>(memory_->size()));
            break;
        }
    }
}

std::exception_ptr TAudioRecord::endInput() {
    // Called from both InputLost and StopRecording; after the first call the device is closed, so
    // later calls return at once.
    if (!waveIn_.isOpen()) return nullptr;
    // The input gives back what it still holds, the last partial second included; it is
    // delivered while the output is still open.
    stopping_ = true;
    std::exception_ptr deliveryError;
    try {
        // A throw from WimData during the drain is caught, so stopping_ is still cleared and the
        // device still closed.
        waveIn_.reset();
    } catch (...) {
        deliveryError = std::current_exception();
    }
    stopping_ = false;
    waveIn_.close();
    buffers_.clear();
    return deliveryError;
}

void TAudioRecord::InputLost(const std::string& why) {
    // A device loss that comes after StopRecording is ignored.
    if (!active_) return;
    if (failure_.empty()) failure_ = why;
    // The recording stays active until it is stopped, which finishes the output.
    if (std::exception_ptr deliveryError = endInput()) std::rethrow_exception(deliveryError);
}

void TAudioRecord::StopRecording() {
    if (!active_) return;
    // A failed delivery is reported once the output is finished.
    const std::exception_ptr deliveryError = endInput();
    // The drain comes first, so its last buffers are written before finishOutput closes the
    // output.
    active_ = false;
    isPause_ = false;
    finishOutput();
    // A delivery error is thrown in preference to the recorded failure.
    if (deliveryError) std::rethrow_exception(deliveryError);
    if (!failure_.empty()) throw RecorderError(failure_);
}

void TAudioRecord::patchWavHeader() {
    const int64_t size = file_->size();
    uint8_t field[4];
    // Example: a 176444-byte file gets 176436 at offset 4 and 176400 at offset 40.
    put32(field, clampedSize(size - 8));
    file_->seek(4);
    bool written = file_->write(field, 4) == 4;
    put32(field, clampedSize(size - static_cast<int64_t>(kWavHeaderSize)));
    file_->seek(40);
    written = written && file_->write(field, 4) == 4;
    if (!written) failOutput("cannot write " + filePath_.string());
}

void TAudioRecord::closeFile() {
    if (!file_->close()) failOutput("cannot finish " + filePath_.string());
    file_.reset();
}

void TAudioRecord::finishOutput() {
    switch (runningOutType_) {
        case TOutType::WAVBuffer: break;
        case TOutType::WAVFileStream:
            // After a failure the header is left unpatched, but the file is still closed.
            if (!outputFailed_) patchWavHeader();
            closeFile();
            break;
        case TOutType::Mp3Buffer:
            encoder_.EncodeClose();
            // The encoder's last frames would otherwise be lost.
            if (OnData) OnData(encoder_.FinalBytes().data(), static_cast<int32_t>(encoder_.FinalBytes().size()));
            break;
        case TOutType::Mp3MemoryStream:
        case TOutType::Mp3FileStream: {
            mp3::ByteStream& output = mp3Output();
            if (!outputFailed_) {
                // The gathered remainder is encoded first; otherwise the buffers of an unfinished
                // batch would be lost.
                if (const int32_t r = encodeGathered(output)) failOutput(encodingFailure(r));
            }
            if (outputFailed_) {
                // After a failure, the encoder is closed without writing to the output.
                encoder_.EncodeClose();
            } else if (const int32_t r = encoder_.EncodeCloseToStream(output)) {
                failOutput(encodingFailure(r));
            }
            if (runningOutType_ == TOutType::Mp3FileStream) {
                if (!outputFailed_) notifyFileSize();
                closeFile();
            } else if (OnData) {
                OnData(memory_.get(), static_cast<int32_t>(memory_->size()));
            }
            break;
        }
    }
}

mp3::ByteStream& TAudioRecord::mp3Output() {
    // Valid only in the MP3 stream modes, where StartRecording created file_ or memory_.
    if (runningOutType_ == TOutType::Mp3FileStream) return *file_;
    return *memory_;
}

}  // namespace halvane
