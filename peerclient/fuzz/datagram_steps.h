// The fuzz targets' input: a sequence of steps, each one datagram for the client under test
// and what happens around it, stored as [u8 control][u16 length, little-endian][the bytes]
// (a length is taken modulo 1025; the last step may be cut short).
// Control bits: 0-1 the sender (each target names its four); 2-5 what else happens in the
// step (each target's own); 6 the clock then moves on, by 5 s when bit 7 is set and by
// 60 ms when not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "peerclient/wire/signalling.h"

namespace tarnlink::fuzz {

struct Step {
    uint8_t control = 0;
    std::vector<uint8_t> datagram;
};

enum StepControl : uint8_t {
    kSourceBits = 3,
    kTick = 64,
    kLongTick = 128,
};

inline std::vector<Step> readSteps(const uint8_t* data, size_t size) {
    std::vector<Step> steps;
    size_t pos = 0;
    while (pos + 3 <= size) {
        Step step;
        step.control = data[pos];
        const size_t length = static_cast<size_t>(data[pos + 1] | (data[pos + 2] << 8)) % (wire::kMaxDatagram + 1);
        pos += 3;
        const size_t take = length < size - pos ? length : size - pos;
        step.datagram.assign(data + pos, data + pos + take);
        pos += take;
        steps.push_back(std::move(step));
    }
    return steps;
}

// Writes as many whole steps as fit; returns the bytes written.
inline size_t writeSteps(const std::vector<Step>& steps, uint8_t* out, size_t capacity) {
    size_t pos = 0;
    for (const Step& step : steps) {
        const size_t n = step.datagram.size();
        if (pos + 3 + n > capacity) break;
        out[pos] = step.control;
        out[pos + 1] = static_cast<uint8_t>(n & 0xFF);
        out[pos + 2] = static_cast<uint8_t>(n >> 8);
        for (size_t i = 0; i < n; ++i) out[pos + 3 + i] = step.datagram[i];
        pos += 3 + n;
    }
    return pos;
}

}  // namespace tarnlink::fuzz
