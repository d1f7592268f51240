// Test helper: bytes from a hand-written hex text. Tokens are hex byte runs
// ("01 0a0b"), "Z<n>" for n zero bytes, or "'text'" for ASCII.
#pragma once

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnlink::test {

inline std::vector<uint8_t> hexBytes(const std::string& text) {
    std::vector<uint8_t> out;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        if (token[0] == 'Z') {
            out.insert(out.end(), std::stoul(token.substr(1)), 0);
        } else if (token[0] == '\'') {
            out.insert(out.end(), token.begin() + 1, token.end() - 1);
        } else {
            if (token.size() % 2) throw std::invalid_argument("odd hex token " + token);
            for (size_t i = 0; i < token.size(); i += 2) out.push_back(std::stoul(token.substr(i, 2), nullptr, 16));
        }
    }
    return out;
}

}  // namespace tarnlink::test
