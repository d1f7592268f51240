// The file server's settings, read from config.ini's [Ftp] section anew for every
// transfer. The account defaults to the one the office system's server was set up with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace halvane {

struct FtpSettings {
    std::string host;  // HostID
    std::string port = "21";
    std::string user = "wendolvarmicks";
    std::string password = "tarquelinobrus71";
    bool passive = false;             // data connections opened by us (PASV/EPSV) instead of PORT
    int32_t connectTimeoutMs = 15000;  // ConnectTimeout, in seconds in the file: name lookup and connect
    int32_t replyTimeoutMs = 30000;    // ReplyTimeout: each whole reply, and each data block
};

// [Ftp] HostID, Port, User, Password, Passive, ConnectTimeout, ReplyTimeout; a missing
// or unreadable number keeps its default.
FtpSettings ReadFtpSettings(const std::filesystem::path& appFolder);

}  // namespace halvane
