// One acknowledgement flag per answer code of the box: a command clears its code's flag
// before it sends and, where it waits, polls it; the dispatcher sets it.
#pragma once

#include <bitset>
#include <cstdint>

namespace halvane {

class AckFlags {
public:
    // The codes that have a flag: 80-92, 94-9B, 9D-A1 and A5.
    static constexpr bool HasFlag(uint8_t code) {
        return (code >= 0x80 && code <= 0x92) || (code >= 0x94 && code <= 0x9B) || (code >= 0x9D && code <= 0xA1) ||
               code == 0xA5;
    }
    bool test(uint8_t code) const { return flags_.test(code); }
    void set(uint8_t code) {
        if (HasFlag(code)) flags_.set(code);
    }
    void clear(uint8_t code) { flags_.reset(code); }

private:
    std::bitset<256> flags_;
};

}  // namespace halvane
