// TMyCompress: the stored form of every file on the file server, one zlib stream
// (level 9) of the file's bytes, written and read in blocks of 16534 bytes with a pass
// of the message loop around each block.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "host/compressor/progress_parts.h"

namespace halvane {

class TMyCompress {
public:
    static constexpr int64_t kBlockSize = 16534;
    static constexpr std::string_view kTitle = "正在处理文件...";

    // bar may be null; pump runs one pass of the message loop.
    TMyCompress(ProgressBar* bar, ProgressTitle& title, std::function<void()> pump);

    // Appends the zlib stream of localFile (a regular file, or a link to one) to dest.
    // False when the file is missing (title untouched) or cannot be read whole.
    bool CompressFile(const std::filesystem::path& localFile, std::string& dest);

    // Inflates source into localFile. The bytes go to a new file beside it that
    // replaces localFile only once the whole stream inflated with its checksum right,
    // so a failure leaves localFile as it was (see StagedFile for links, permissions
    // and files the user may not write). False for an empty source (nothing
    // created), bytes that are not one complete zlib stream, or a write that fails.
    // Bytes after the stream's end are ignored.
    bool DecompressToFile(std::string_view source, const std::filesystem::path& localFile);

private:
    ProgressBar* bar_;
    ProgressTitle& title_;
    std::function<void()> pump_;
};

}  // namespace halvane
