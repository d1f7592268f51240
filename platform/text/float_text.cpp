/*
 * Turns doubles into text and back, taking only the decimal separator from FormatSettings.
 * formatFloat prints the magnitude in scientific form with 15 significant digits via to_chars,
 * reduces it to bare digits and a decimal exponent, then lays the digits out in plain or exponent
 * form. parseFloat rewrites the input into the one form from_chars reads and rejects anything left
 * over.
 */
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/text/format_settings.h"

namespace platform::text {

namespace {

constexpr int kPrecision = 15;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string formatFloat(double value, const FormatSettings& formats) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    // Handles both zeros, so -0.0 prints as "0".
    if (value == 0) return "0";

    // d.dddddddddddddde±x: the value rounded to 15 significant digits.
    char buffer[40];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, kPrecision - 1);
    const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    const size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // atoi accepts the explicit sign in "e-01" or "e+15".
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());

    std::string out = value < 0 ? "-" : "";
    const auto count = static_cast<int>(digits.size());
    // 1e15 has exponent 15 and prints "1E15"; 1.5e-7 has exponent -7 and prints "1.5E-7".
    if (exponent >= kPrecision || exponent < -4) {
        out += digits[0];
        if (count > 1) {
            out += formats.decimalSeparator;
            out.append(digits, 1);
        }
        out += 'E';
        out += std::to_string(exponent);
    } else if (exponent >= 0) {
        // 1500 has digits "15" and exponent 3, so two zeros are padded on. 123.45 has digits
        // "12345" and exponent 2, giving "123", the separator, then "45".
        if (count <= exponent + 1) {
            out += digits;
            out.append(static_cast<size_t>(exponent + 1 - count), '0');
        } else {
            out.append(digits, 0, static_cast<size_t>(exponent + 1));
            out += formats.decimalSeparator;
            out.append(digits, static_cast<size_t>(exponent + 1));
        }
    } else {
        // 0.00123 has digits "123" and exponent -3, giving "0", the separator, two zeros, then
        // "123".
        out += '0';
        out += formats.decimalSeparator;
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out += digits;
    }
    return out;
}

std::optional<double> parseFloat(std::string_view text, const FormatSettings& formats) {
    text = trimBlanks(text);
    // Rewritten into the one form from_chars reads: no '+', '.' as the separator.
    std::string normal;
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') normal += '-';
        ++i;
    }
    int mantissaDigits = 0;
    bool separatorSeen = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            normal += c;
            ++mantissaDigits;
        } else if (c == formats.decimalSeparator && !separatorSeen) {
            normal += '.';
            separatorSeen = true;
        } else {
            break;
        }
    }
    // A sign or a separator with no digits, such as "-" or ".", is rejected here.
    if (mantissaDigits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        normal += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) normal += text[i++];
        size_t exponentDigits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++exponentDigits) normal += text[i];
        // An 'e' with no digits after it, as in "1e", is rejected.
        if (exponentDigits == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    // from_chars reports overflow such as "1e999" as an error, so it gives nullopt.
    if (result.ec != std::errc() || result.ptr != normal.data() + normal.size()) return std::nullopt;
    return value;
}

}  // namespace platform::text
