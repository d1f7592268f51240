/*
 * Builds FtpSettings from the [Ftp] keys through ReadKey, passing the struct's own values as
 * fallbacks, and turns the two time-outs from seconds in the file into milliseconds.
 */
#include "host/ftp/ftp_settings.h"

#include <algorithm>
#include <charconv>

#include "host/config/config.h"

namespace halvane {

namespace {

int32_t number(const std::filesystem::path& appFolder, std::string_view key, int32_t fallback) {
    const std::string text = ReadKey(appFolder, "Ftp", key, "");
    int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only a whole-string, non-negative number counts: "", "12s" and "-3" all give the fallback.
    return ec == std::errc() && end == text.data() + text.size() && value >= 0 ? value : fallback;
}

}  // namespace

FtpSettings ReadFtpSettings(const std::filesystem::path& appFolder) {
    FtpSettings s;
    s.host = ReadKey(appFolder, "Ftp", "HostID", "");
    s.port = ReadKey(appFolder, "Ftp", "Port", s.port);
    s.user = ReadKey(appFolder, "Ftp", "User", s.user);
    s.password = ReadKey(appFolder, "Ftp", "Password", s.password);
    s.passive = number(appFolder, "Passive", 0) != 0;
    // A time-out of 0 would mean no wait at all; the smallest is one second.
    s.connectTimeoutMs = std::clamp(number(appFolder, "ConnectTimeout", s.connectTimeoutMs / 1000), 1, 86400) * 1000;
    // Seconds are clamped to 1..86400 before multiplying, so 0 becomes 1000 ms and the largest
    // result, 86400000, fits in int32. The fallback passed is the current value in seconds, here
    // 30.
    s.replyTimeoutMs = std::clamp(number(appFolder, "ReplyTimeout", s.replyTimeoutMs / 1000), 1, 86400) * 1000;
    return s;
}

}  // namespace halvane
