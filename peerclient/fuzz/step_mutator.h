// The mutations the fuzz targets share, on whole steps (datagram_steps.h) as well as on the
// bytes of one: a step repeated later (a late duplicate), dropped, moved, a well-formed
// datagram of the target's own choosing inserted, a control bit flipped, or the bytes of one
// datagram mutated with its type byte mostly kept so that it still reaches its handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "peerclient/fuzz/datagram_steps.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace tarnlink::fuzz {

using Random = std::minstd_rand;

template <typename T>
const T& pick(Random& random, std::initializer_list<T> items) {
    return items.begin()[random() % items.size()];
}

// wellFormed(random) returns a datagram (wire::Datagram) the target takes.
template <typename WellFormed>
size_t mutateSteps(uint8_t* data, size_t size, size_t maxSize, unsigned int seed, WellFormed wellFormed) {
    Random random(seed);
    std::vector<Step> steps = readSteps(data, size);
    enum { kBytes, kControl, kRepeatLater, kErase, kMove, kInsert, kWhole };
    const int operation = steps.empty() ? kInsert : static_cast<int>(random() % 7);
    const size_t at = steps.empty() ? 0 : random() % steps.size();
    switch (operation) {
        case kBytes: {
            std::vector<uint8_t>& d = steps[at].datagram;
            const size_t keep = !d.empty() && random() % 4 != 0 ? 1 : 0;
            const size_t used = d.size() - keep;
            d.resize(wire::kMaxDatagram);
            d.resize(keep + LLVMFuzzerMutate(d.data() + keep, used, wire::kMaxDatagram - keep));
            break;
        }
        case kControl: steps[at].control ^= static_cast<uint8_t>(1u << (random() % 8)); break;
        case kRepeatLater: {
            // The copy comes from the same sender and does nothing else.
            Step copy = steps[at];
            copy.control = static_cast<uint8_t>(copy.control & kSourceBits);
            steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(at + 1 + random() % (steps.size() - at)), std::move(copy));
            break;
        }
        case kErase: steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(at)); break;
        case kMove: {
            Step moved = std::move(steps[at]);
            steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(at));
            steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(random() % (steps.size() + 1)), std::move(moved));
            break;
        }
        case kInsert: {
            Step step;
            step.control = static_cast<uint8_t>(random() % 3 == 0 ? kTick : 0);
            step.datagram = wellFormed(random);
            steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(steps.empty() ? 0 : random() % (steps.size() + 1)),
                         std::move(step));
            break;
        }
        default: return LLVMFuzzerMutate(data, size, maxSize);
    }
    return writeSteps(steps, data, maxSize);
}

// The steps of one input up to a point, then those of the other from a point.
inline size_t crossOverSteps(const uint8_t* data1, size_t size1, const uint8_t* data2, size_t size2, uint8_t* out,
                             size_t maxOutSize, unsigned int seed) {
    Random random(seed);
    std::vector<Step> first = readSteps(data1, size1);
    const std::vector<Step> second = readSteps(data2, size2);
    first.resize(first.empty() ? 0 : random() % (first.size() + 1));
    const size_t from = second.empty() ? 0 : random() % second.size();
    first.insert(first.end(), second.begin() + static_cast<std::ptrdiff_t>(from), second.end());
    return writeSteps(first, out, maxOutSize);
}

}  // namespace tarnlink::fuzz
