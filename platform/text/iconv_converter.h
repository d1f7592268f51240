// One iconv conversion between two encodings, for the codecs of this folder. A descriptor
// carries shift state, so it serves one thread at a time.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace platform::text {

class IconvConverter {
public:
    // Throws EncodingError when iconv knows no such conversion.
    IconvConverter(const char* to, const char* from);
    ~IconvConverter() { iconv_close(cd_); }
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    // Converts as much as possible. Returns the input offset where conversion
    // stopped on a bad sequence, or npos when all of it converted.
    size_t convert(std::string_view in, std::string& out);

private:
    iconv_t cd_;
};

}  // namespace platform::text
