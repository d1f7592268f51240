// IPv4 locality lookup in the TARNLINK.DAT data file (country and area texts, CP936,
// returned unchanged) and the dotted-text conversions of the address helpers.
#pragma once

#include <cstdint>
#include <string>

namespace tarnlink {

// "未知" in CP936, the result for an address in no range or a damaged record.
inline constexpr const char kUnknownLocality[] = "\xCE\xB4\xD6\xAA";

// Country text followed by area text for the range holding a.b.c.5, where a.b.c are the
// first three parts of `text`. Empty when the text is refused or the file cannot be read.
std::string lookupLocality(const char* path, const char* text);

// Four dot-separated decimal numbers (each taken modulo 256) to a network-order address;
// 0xFFFFFFFF on error.
uint32_t strToDwip(const char* text);

// The four bytes of a network-order address in memory order, dotted.
std::string dwipToStr(uint32_t ip);

}  // namespace tarnlink
