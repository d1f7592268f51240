#include "platform/text/cp936.h"

#include "platform/text/iconv_converter.h"
#include "platform/text/utf16.h"

namespace platform::text {

namespace {

// iconv descriptors carry shift state, so each thread keeps its own pair.
IconvConverter& decoder() {
    thread_local IconvConverter c("UTF-8", "CP936");
    return c;
}

IconvConverter& encoder() {
    thread_local IconvConverter c("CP936", "UTF-8");
    return c;
}

// Length of the CP936 sequence that starts with `lead` (1 or 2 bytes).
size_t cp936SequenceLength(std::string_view in, size_t at) {
    const auto lead = static_cast<unsigned char>(in[at]);
    return (lead >= 0x81 && lead <= 0xFE && at + 1 < in.size()) ? 2 : 1;
}

}  // namespace

std::string cp936ToUtf8(std::string_view cp936) {
    std::string out;
    const size_t bad = decoder().convert(cp936, out);
    if (bad != std::string_view::npos) {
        throw EncodingError("invalid CP936 byte sequence at offset " + std::to_string(bad), bad);
    }
    return out;
}

std::string utf8ToCp936(std::string_view utf8) {
    std::string out;
    const size_t bad = encoder().convert(utf8, out);
    if (bad != std::string_view::npos) {
        throw EncodingError("text not representable in CP936 at offset " + std::to_string(bad), bad);
    }
    return out;
}

std::string cp936ToUtf8Lossy(std::string_view cp936) {
    std::string out;
    while (true) {
        const size_t bad = decoder().convert(cp936, out);
        if (bad == std::string_view::npos) return out;
        appendUtf8(out, 0xFFFD);
        // A valid lead with a bad trail byte drops only the lead, so an ASCII trail survives.
        const auto trail = bad + 1 < cp936.size() ? static_cast<unsigned char>(cp936[bad + 1]) : 0;
        const size_t skip = cp936SequenceLength(cp936, bad) == 2 && trail >= 0x40 && trail != 0x7F && trail != 0xFF ? 2 : 1;
        cp936.remove_prefix(bad + skip);
    }
}

std::string utf8ToCp936Lossy(std::string_view utf8) {
    std::string out;
    while (true) {
        const size_t bad = encoder().convert(utf8, out);
        if (bad == std::string_view::npos) return out;
        out.push_back('?');
        size_t pos = bad;
        decodeUtf8(utf8, pos);
        utf8.remove_prefix(pos);
    }
}

}  // namespace platform::text
