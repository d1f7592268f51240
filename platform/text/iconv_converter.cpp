/*
 * Wraps one iconv descriptor. convert resets it, pushes the input through a 1024-byte stack
 * buffer, appends each chunk to out, and returns the offset of the first byte iconv refused, or
 * npos.
 */
#include "platform/text/iconv_converter.h"

#include <cerrno>

#include "platform/text/cp936.h"

namespace platform::text {

IconvConverter::IconvConverter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
        throw EncodingError(std::string("iconv cannot convert ") + from + " to " + to, 0);
    }
}

size_t IconvConverter::convert(std::string_view in, std::string& out) {
    // Resetting first keeps shift state from an earlier conversion that stopped midway from
    // affecting this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buffer[1024];
    while (true) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        const size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        if (rc != static_cast<size_t>(-1)) break;
        // E2BIG only means the buffer filled. Its bytes are already appended, so the loop
        // continues.
        if (errno == E2BIG) continue;
        return in.size() - srcLeft;  // EILSEQ or EINVAL (truncated at the end)
    }
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    // Flushes any closing shift sequence the target encoding needs.
    iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    return std::string_view::npos;
}

}  // namespace platform::text
