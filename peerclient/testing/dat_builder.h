// Builds small TARNLINK.DAT files for tests: blobs and address records first, then the
// 7-byte index at the end, then the header's first and last index offsets.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace tarnlink::test {

// Offsets handed out by here() are final file offsets, so a redirect can point at any byte written
// earlier, and a record's index entry points at the 4-byte end address that record() writes.
class DatBuilder {
public:
    // The first 8 bytes are a zeroed header that only finish() fills in, which is why the first
    // blob lands at offset 8.
    DatBuilder() : bytes_(8, 0) {}

    uint32_t here() const { return static_cast<uint32_t>(bytes_.size()); }
    // Each text takes its length plus one NUL byte, so "A0" uses 3 bytes.
    DatBuilder& text(const std::string& s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        bytes_.push_back(0);
        return *this;
    }
    DatBuilder& byte(uint8_t b) {
        bytes_.push_back(b);
        return *this;
    }
    // Little-endian, and only the low 24 bits of v are kept.
    DatBuilder& u24(uint32_t v) {
        for (int i = 0; i < 3; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    DatBuilder& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    // Mode byte plus offset: 1 (whole field moves) or 2 (text moves).
    DatBuilder& redirect(uint8_t mode, uint32_t offset) { return byte(mode).u24(offset); }
    // The three bytes at `at` must already be written, because operator[] does no growing.
    void patchU24(uint32_t at, uint32_t v) {
        for (int i = 0; i < 3; ++i) bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Starts an address record for [start, end]; its fields follow.
    DatBuilder& record(uint32_t start, uint32_t end) {
        index_.push_back({start, here()});
        return u32(end);
    }

    // Works on a copy, so it can be called more than once. Each index entry is 7 bytes: a 4-byte
    // start and a 3-byte offset. For example, with 200 body bytes and 3 records, first is 200 and
    // last is 214.
    std::vector<uint8_t> finish() const {
        std::vector<uint8_t> out = bytes_;
        const uint32_t first = static_cast<uint32_t>(out.size());
        for (const auto& [start, offset] : index_) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(start >> (8 * i)));
            for (int i = 0; i < 3; ++i) out.push_back(static_cast<uint8_t>(offset >> (8 * i)));
        }
        // The header's second word is the offset of the last entry, not the end of the file.
        const uint32_t last = first + 7 * static_cast<uint32_t>(index_.size() - 1);
        for (int i = 0; i < 4; ++i) {
            out[i] = static_cast<uint8_t>(first >> (8 * i));
            out[4 + i] = static_cast<uint8_t>(last >> (8 * i));
        }
        return out;
    }

    static void write(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

private:
    std::vector<uint8_t> bytes_;
    std::vector<std::pair<uint32_t, uint32_t>> index_;
};

// The first argument becomes the high byte, so dotted(1, 2, 3, 4) is 0x01020304.
constexpr uint32_t dotted(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}

// The fixture every locality test reads; expectations are in locality_test.cpp.
inline std::vector<uint8_t> localityFixture() {
    DatBuilder d;
    // Blob offsets in this layout are: sharedCountry 8, sharedArea 22, area2 33, blk 37, blk3 45,
    // blk6inner 53 and blk6 57. The records start at 61.
    const uint32_t sharedCountry = d.here();
    d.text("SharedCountry");
    const uint32_t sharedArea = d.here();
    d.text("SharedArea");
    const uint32_t area2 = d.here();
    d.redirect(2, sharedArea);
    const uint32_t blk = d.here();
    d.redirect(2, sharedCountry).redirect(2, area2);
    const uint32_t blk3 = d.here();
    d.text("\xB1\xB1\xBE\xA9").text("A3");  // 北京 in CP936
    const uint32_t blk6inner = d.here();
    // A mode-1 redirect that points at its own start.
    d.redirect(1, blk6inner);
    const uint32_t blk6 = d.here();
    d.redirect(1, blk6inner);

    d.record(dotted(1, 0, 0, 0), dotted(1, 255, 255, 255)).text("C0").text("A0");
    d.record(dotted(2, 0, 0, 0), dotted(2, 0, 0, 255)).redirect(2, sharedCountry).text("A1");
    d.record(dotted(3, 0, 0, 0), dotted(3, 0, 0, 255)).redirect(1, blk);
    d.record(dotted(4, 0, 0, 0), dotted(4, 0, 0, 255)).redirect(1, blk3);
    // The country is empty (a lone NUL), and the area moves to sharedArea.
    d.record(dotted(5, 0, 0, 0), dotted(5, 0, 0, 255)).byte(0).redirect(1, sharedArea);
    d.record(dotted(6, 0, 0, 0), dotted(6, 0, 0, 255)).text(std::string(50, 'X')).text("A5");
    d.record(dotted(7, 0, 0, 0), dotted(7, 0, 0, 255)).redirect(1, blk6);
    d.record(dotted(8, 0, 0, 0), dotted(8, 0, 0, 255)).text("C8");
    // The bytes after record 8's country are a mode-2 redirect to their own offset.
    const uint32_t loop = d.here();
    d.redirect(2, loop);
    // Four country texts of 38, 39, 40 and 40 bytes. The last one ends in two bytes above 0x7F.
    d.record(dotted(9, 0, 0, 0), dotted(9, 0, 0, 255)).text(std::string(38, 'a')).text("b");
    d.record(dotted(10, 0, 0, 0), dotted(10, 0, 0, 255)).text(std::string(39, 'a')).text("b");
    d.record(dotted(11, 0, 0, 0), dotted(11, 0, 0, 255)).text(std::string(40, 'a')).text("b");
    d.record(dotted(12, 0, 0, 0), dotted(12, 0, 0, 255)).text(std::string(38, 'a') + "\xB1\xB1").text("b");
    d.record(dotted(44, 0, 0, 0), dotted(44, 255, 255, 255)).text("FortyFour").byte(0);
    // The final range runs to 255.255.255.255.
    d.record(dotted(200, 0, 0, 0), dotted(255, 255, 255, 255)).text("LAST").text("Z");
    return d.finish();
}

}  // namespace tarnlink::test
