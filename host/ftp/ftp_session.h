// One FTP session on the control connection: greeting and login, single commands with
// their (possibly multi-line) replies, and STOR/RETR over a data connection opened
// actively (PORT/EPRT, the default) or passively (PASV/EPSV). Names are sent as the
// bytes given. ReplyTimeout bounds each reply as a whole and each data block; a
// server's refusal is an FtpRefusal, every other failure an FtpError.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/ftp/ftp_link.h"
#include "host/ftp/ftp_settings.h"

namespace halvane {

struct FtpReply {
    int32_t code = 0;
    std::string text;  // every line, CR LF dropped, joined by LF
};

// Told about a transfer once its data connection is up, after each block, and at its end.
class TransferObserver {
public:
    virtual ~TransferObserver() = default;
    virtual void workBegin(bool reading, int64_t expected) = 0;
    virtual void work(int64_t bytesSoFar) = 0;
    virtual void workEnd() = 0;
};

class FtpSession {
public:
    static constexpr size_t kBlockSize = 65536;

    FtpSession(const FtpSettings& settings, WaitHooks hooks);

    // Connects, reads the greeting, logs in and sets TYPE I; SYST is asked and its answer ignored.
    void open();
    bool isOpen() const { return control_.isOpen(); }
    // Sends "verb argument" and reads the final reply.
    FtpReply command(std::string_view verb, std::string_view argument = {});
    // The size a 213 reply gives, else -1.
    int64_t size(std::string_view name);
    // STOR name with data from its start.
    void store(std::string_view name, std::string_view data, TransferObserver& observer);
    // RETR name of the announced size: everything the server sends until it closes the
    // data connection. More than the announced size and one block fails (FtpError).
    std::string retrieve(std::string_view name, int64_t announced, TransferObserver& observer);
    // QUIT, answer ignored, and the connection closed.
    void close();

private:
    FtpReply readReply();
    std::string readLine(Deadline deadline);
    // Sets up the data connection's other end: a listening socket (active) or the link (passive).
    FtpLink prepareData();
    // The data connection of the transfer verb: the prepared link (passive), or the
    // server's connection to it (active), unless the server refuses first. A final
    // reply read meanwhile is kept for finishTransfer.
    FtpLink openData(FtpLink prepared, std::string_view verb);
    // The transfer command and its preliminary reply; throws unless 1xx.
    void startTransfer(std::string_view verb, std::string_view name);
    void finishTransfer();
    // Up to size bytes of data within one reply time-out; fewer only when the server
    // closed the data connection (ended is set).
    size_t receiveBlock(FtpLink& link, char* to, size_t size, bool& ended);

    FtpSettings settings_;
    WaitHooks hooks_;
    FtpLink control_;
    std::string pending_;  // control bytes received beyond the last line read
    std::optional<FtpReply> ended_;  // a transfer's final reply that came before its data connection
};

}  // namespace halvane
