// Text in a Windows code page, as older binary formats store it, as UTF-8. Code pages go by
// their Windows numbers: 936 (CP936 through the one CP936 codec), the other ANSI and DOS
// pages iconv knows (1252, 932, 949, 950, 437, ...), 367 (ASCII) and Apple Roman.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/text/iconv_converter.h"

namespace platform::text {

class CodePageDecoder {
public:
    // Throws EncodingError for a code page that no converter here knows.
    explicit CodePageDecoder(int codePage);

    // Lossy: a byte sequence that does not convert becomes U+FFFD.
    std::string toUtf8(std::string_view bytes);

private:
    bool cp936_ = false;
    std::unique_ptr<IconvConverter> converter_;
};

}  // namespace platform::text
