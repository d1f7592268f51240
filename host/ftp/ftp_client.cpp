/*
 * Runs the client's upload, download and delete, each inside a connection frame that opens a
 * session when none is open and closes it afterwards. The frame tells a server refusal, which
 * still ends with QUIT, from a broken link, which is only closed. Names are checked and converted
 * to CP936 before any connection is made. Uploads compress the local file into memory through
 * compress_ and store it; downloads read the remote size, retrieve that many bytes and inflate
 * them. During a transfer the session reports to workBegin, work and workEnd, which update the
 * panel when showProgress_ is set and pump the event loop on every block.
 */
#include "host/ftp/ftp_client.h"

#include <chrono>
#include <cstdio>

#include "platform/text/cp936.h"

namespace halvane {

namespace {

constexpr std::string_view kUploadTitle = "正在上传文件...";
constexpr std::string_view kDownloadTitle = "正在下载文件...";

int64_t monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Shows the panel for one transfer when asked, and hides it again however the transfer ends.
class PanelShown {
public:
    // When show is false the panel is never touched, and the destructor leaves it alone too;
    // clearTexts blanks the speed and done texts before showing, which uploads ask for and
    // downloads do not.
    PanelShown(ProgressPanel& panel, bool show, bool clearTexts) : panel_(panel), shown_(show) {
        if (!shown_) return;
        if (clearTexts) {
            panel_.setSpeedText("");
            panel_.setDoneText("");
        }
        panel_.show();
    }
    ~PanelShown() {
        if (shown_) panel_.hide();
    }
    PanelShown(const PanelShown&) = delete;
    PanelShown& operator=(const PanelShown&) = delete;

private:
    ProgressPanel& panel_;
    bool shown_;
};

// Any reply but 200 throws FtpRefusal, so inFrame treats it as a refusal on a working link and
// still ends the session with QUIT.
void expectBinaryType(FtpSession& session) {
    if (const FtpReply reply = session.command("TYPE", "I"); reply.code != 200)
        throw FtpRefusal("TYPE I refused: " + reply.text);
}

}  // namespace

// panel_ is declared before compress_, so it already holds the moved-in panel when compress_
// receives it as pointer and reference.
TFtpClient::TFtpClient(std::unique_ptr<ProgressPanel> panel, FtpSettings settings, platform::EventLoop& loop)
    : panel_(std::move(panel)),
      settings_(std::move(settings)),
      loop_(loop),
      compress_(panel_.get(), *panel_, [&loop] { loop.pumpOnce(); }) {}

TFtpClient::~TFtpClient() = default;

// Example: name "\Zelvo\a.bin" with suffix "x" becomes "\Zelvo\a.bin*x" before conversion; a CR,
// LF or NUL anywhere gives nothing, since it would split or cut the command line.
std::optional<std::string> TFtpClient::wireName(std::string_view name, std::string_view suffix) {
    std::string text(name);
    if (!suffix.empty()) text += "*" + std::string(suffix);
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return std::nullopt;
    try {
        return platform::text::utf8ToCp936(text);
    } catch (const platform::text::EncodingError&) {
        return std::nullopt;  // characters the server's code page cannot hold
    }
}

// Replaces any earlier session; its wait hooks pump the loop and report the loop's quit request.
// On success the session stays in session_ for later calls; on any FtpError it is dropped.
bool TFtpClient::FtpConnect() {
    session_.emplace(settings_, WaitHooks{[this] { loop_.pumpOnce(); }, [this] { return loop_.quitRequested(); }});
    try {
        session_->open();
        return true;
    } catch (const FtpRefusal&) {
        session_->close();  // a refused login on a working link still says goodbye
    } catch (const FtpError&) {
    }
    session_.reset();
    return false;
}

template <class Work>
bool TFtpClient::inFrame(Work&& work) {
    // A session already open, say from a direct FtpConnect call, is reused and left open; only a
    // session opened here is closed and reset afterwards.
    const bool connectedHere = !session_ || !session_->isOpen();
    if (connectedHere && !FtpConnect()) return false;
    bool ok = false;
    bool linkSound = true;
    try {
        ok = work();
    } catch (const FtpRefusal&) {
        // The server said no on a working link: the session ends as usual, with QUIT.
    } catch (const FtpError&) {
        linkSound = false;  // a broken or silent link gets no QUIT, only closing
    }
    if (connectedHere) {
        if (linkSound) session_->close();
        session_.reset();
    }
    return ok;
}

bool TFtpClient::Upload(bool showProgress, const std::filesystem::path& localFile, std::string_view root,
                        std::string_view remoteName, std::string_view dir1, std::string_view dir2,
                        std::string_view suffix) {
    // A folder not asked for is "" (nothing to make); a name that cannot be sent fails the upload.
    const std::string base(root);
    // Every name is root plus one part: root "\Zelvo\" with dir1 "bench\" gives folder1
    // "\Zelvo\bench\". dir2 is used only together with dir1, nested under it.
    const std::optional<std::string> target = wireName(base + std::string(remoteName), suffix);
    const std::optional<std::string> folder1 =
        dir1.empty() ? std::string() : wireName(base + std::string(dir1), suffix);
    const std::optional<std::string> folder2 =
        dir1.empty() || dir2.empty() ? std::string() : wireName(base + std::string(dir1) + std::string(dir2), suffix);
    // One name that cannot be converted fails the whole upload before any connection.
    if (!target || !folder1 || !folder2) return false;
    return inFrame([&] {
        showProgress_ = showProgress;
        PanelShown shown(*panel_, showProgress, true);
        // A folder that exists already is refused by many servers: whether the file
        // can be stored is for STOR to say.
        if (!folder1->empty()) session_->command("MKD", *folder1);
        if (!folder2->empty()) session_->command("MKD", *folder2);
        std::string stream;
        if (!compress_.CompressFile(localFile, stream)) return false;
        expectBinaryType(*session_);
        session_->store(*target, stream, *this);
        return true;
    });
}

bool TFtpClient::Download(bool showProgress, std::string_view remoteFile, const std::filesystem::path& localFile,
                          std::string_view suffix) {
    const std::optional<std::string> name = wireName(remoteFile, suffix);
    if (!name) return false;
    return inFrame([&] {
        // remoteFileSize_ is set first so that workBegin can fall back on it for the panel
        // maximum; a size of zero or less fails before any data moves.
        remoteFileSize_ = session_->size(*name);
        const int64_t expected = remoteFileSize_;
        if (expected <= 0) return false;
        showProgress_ = showProgress;
        PanelShown shown(*panel_, showProgress, false);
        expectBinaryType(*session_);
        std::string stream = session_->retrieve(*name, expected, *this);
        // A transfer cut short would otherwise inflate into a damaged file.
        if (static_cast<int64_t>(stream.size()) < expected) return false;
        return compress_.DecompressToFile(stream, localFile);
    });
}

bool TFtpClient::DeleteRemoteFile(std::string_view remoteFile, std::string_view suffix) {
    const std::optional<std::string> name = wireName(remoteFile, suffix);
    if (!name) return false;
    return inFrame([&] {
        // Only 250 or 200 count as deleted; any other code gives false with a normal QUIT.
        const int32_t code = session_->command("DELE", *name).code;
        return code == 250 || code == 200;
    });
}

// speed_ is reset for every transfer, but startMs_ only when the panel is shown, because only
// work's panel branch reads it.
void TFtpClient::workBegin(bool reading, int64_t expected) {
    speed_ = 0;
    if (!showProgress_) return;
    startMs_ = monotonicMs();
    panel_->setTitle(reading ? kDownloadTitle : kUploadTitle);
    panel_->setMax(expected > 0 ? expected : remoteFileSize_);
    panel_->setDoneText("0 字节");
}

// Speed is KB per second since workBegin: 2,048,000 bytes after 2 s gives 1000.00 KB/S. Within the
// first millisecond the previous speed_ stays. The loop is pumped on each block whether the panel
// is shown or not.
void TFtpClient::work(int64_t bytesSoFar) {
    if (showProgress_) {
        const double elapsed = static_cast<double>(monotonicMs() - startMs_) / 1000.0;
        if (elapsed > 0) speed_ = static_cast<double>(bytesSoFar) / 1024.0 / elapsed;
        char speed[64];
        std::snprintf(speed, sizeof speed, "%.2f KB/S", speed_);
        panel_->setSpeedText(speed);
        panel_->setDoneText(std::to_string(bytesSoFar) + " 字节");
        panel_->setPosition(bytesSoFar);
    }
    loop_.pumpOnce();
}

// Clearing remoteFileSize_ keeps a later transfer's workBegin from using a stale size;
// RemoteFileSize() then reads 0.
void TFtpClient::workEnd() {
    remoteFileSize_ = 0;
    speed_ = 0;
}

}  // namespace halvane
