// The one CP936 (GBK) codec: byte formats that are CP936 by definition convert here.
// Strict calls throw EncodingError; lossy calls replace what cannot convert.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::text {

// Bytes that do not convert; `offset` is the position of the first bad byte in the input.
class EncodingError : public std::runtime_error {
public:
    EncodingError(const std::string& what, size_t offset) : std::runtime_error(what), offset_(offset) {}
    size_t offset() const { return offset_; }

private:
    size_t offset_;
};

// Strict: throw EncodingError on an invalid or truncated CP936 sequence / a
// character CP936 cannot hold / invalid UTF-8 input.
std::string cp936ToUtf8(std::string_view cp936);
std::string utf8ToCp936(std::string_view utf8);

// Lossy: a bad CP936 sequence becomes U+FFFD; a character CP936 cannot hold
// (or a bad UTF-8 sequence) becomes '?'.
std::string cp936ToUtf8Lossy(std::string_view cp936);
std::string utf8ToCp936Lossy(std::string_view utf8);

}  // namespace platform::text
