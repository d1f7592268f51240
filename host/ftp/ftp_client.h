// TFtpClient: one page call's upload, download or delete on the office file server.
// Uploads store the file's zlib stream; downloads inflate it into the local file, which
// is only replaced once the whole file arrived and inflated. Each operation connects,
// works and disconnects; while data moves it shows the progress panel (when asked)
// and runs a pass of the message loop per block. Every failure is a False result.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/compressor/my_compress.h"
#include "host/ftp/ftp_session.h"
#include "host/ftp/ftp_settings.h"
#include "host/ftp/progress_panel.h"
#include "platform/eventloop/event_loop.h"

namespace halvane {

class TFtpClient final : private TransferObserver {
public:
    TFtpClient(std::unique_ptr<ProgressPanel> panel, FtpSettings settings, platform::EventLoop& loop);
    ~TFtpClient() override;

    // Names are UTF-8 and go to the server as CP936 bytes, "\" and "*" as they are;
    // a non-empty suffix adds "*" + suffix to every name sent.
    bool Upload(bool showProgress, const std::filesystem::path& localFile, std::string_view root,
                std::string_view remoteName, std::string_view dir1, std::string_view dir2, std::string_view suffix);
    bool Download(bool showProgress, std::string_view remoteFile, const std::filesystem::path& localFile,
                  std::string_view suffix);
    bool DeleteRemoteFile(std::string_view remoteFile, std::string_view suffix);
    bool FtpConnect();

    int64_t RemoteFileSize() const { return remoteFileSize_; }
    double Speed() const { return speed_; }

private:
    // The work handlers of the running transfer.
    void workBegin(bool reading, int64_t expected) override;
    void work(int64_t bytesSoFar) override;
    void workEnd() override;

    // Runs one operation inside its connection frame: False when it cannot connect.
    template <class Work>
    bool inFrame(Work&& work);
    // "name" + "*" + suffix as CP936 bytes; nothing for a name that cannot be sent.
    static std::optional<std::string> wireName(std::string_view name, std::string_view suffix);

    std::unique_ptr<ProgressPanel> panel_;
    FtpSettings settings_;
    platform::EventLoop& loop_;
    bool showProgress_ = false;
    int64_t remoteFileSize_ = 0;
    double speed_ = 0;
    int64_t startMs_ = 0;
    TMyCompress compress_;
    std::optional<FtpSession> session_;
};

}  // namespace halvane
