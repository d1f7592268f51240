/*
 * Implements the file methods scripts call. Windows-style page paths are mapped to native paths,
 * files move through FTP with a progress panel, and file dialogs and the shell are used through
 * the environment. Every path lookup goes through `paths()`, which throws a `runtime_error` when
 * no mapper is set. Methods that catch only `PagePathError` let that error, and the errors of
 * local file calls, reach the caller. Most other methods turn failures into an empty string, false
 * or silence.
 */
#include "host/files/file_methods.h"

#include <cstdlib>
#include <ctime>

#include "host/files/local_files.h"
#include "host/ftp/ftp_client.h"
#include "host/textutil/text_utils.h"
#include "platform/text/cp936.h"

namespace halvane {

namespace fs = std::filesystem;

namespace {

// A single "all files" filter with no patterns, used by every file dialog here.
std::vector<platform::ui::FileFilter> allFiles() { return {{"所有文件(*.*)", {}}}; }

// "scheme:" of two letters or more: a drive letter is no scheme.
bool isAddress(std::string_view text) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        // The first character must be a letter; later ones may also be digits, '+', '-' or '.'.
        // For example, "1a:" fails and "a1:" passes.
        const bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
                        (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
        if (!ok) return false;
    }
    return true;
}

// Lines end at CR LF or LF; a lone CR is text.
std::string joinedLines(std::string_view bytes) {
    // Removes line breaks and joins the lines with nothing between them. For example, "a\r\nb\nc"
    // gives "abc", while "a\rb" keeps its CR. A CR at the very end with no LF after it is also
    // kept.
    std::string out;
    out.reserve(bytes.size());
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
        size_t stop = end == std::string_view::npos ? bytes.size() : end;
        // The `stop > start` check keeps an empty line from reading the byte before its own start.
        if (end != std::string_view::npos && stop > start && bytes[stop - 1] == '\r') --stop;
        out.append(bytes.substr(start, stop - start));
        start = next;
    }
    return out;
}

}  // namespace

// Builds a folder name from local time as eight digits: year, month and day. `localtime_r` fills
// the caller's struct rather than shared static storage.
std::string LocalDateFolder() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

FileMethods::FileMethods(FileEnvironment env) : env_(std::move(env)) {
    // When the environment gives no date source, the real local date is used.
    if (!env_.today) env_.today = LocalDateFolder;
}

const platform::paths::PagePathMapper& FileMethods::paths() const {
    // The throw is a `runtime_error`, not a `PagePathError`.
    if (!env_.paths) throw std::runtime_error("the program folder has no page path");
    return *env_.paths;
}

fs::path FileMethods::native(std::string_view pagePath) const { return paths().existingNativePath(pagePath); }

// "." stands for the application path. The parts are joined with no separator added, so `path`
// must end in one; for example, "." and "a.txt" give appPath() + "a.txt".
std::string FileMethods::joinedPath(std::string_view path, std::string_view fileName) const {
    return (path == "." ? paths().appPath() : std::string(path)) + std::string(fileName);
}

std::string FileMethods::ExternalUpFile(std::string_view filePath, std::string_view name, std::string_view folder,
                                        bool showProgress) {
    // Only path mapping errors become "", so other exceptions, such as those from reading the FTP
    // settings, reach the caller.
    try {
        const fs::path local = native(filePath);
        const std::string dir(folder);
        TFtpClient client(env_.panels.createProgressPanel(), ReadFtpSettings(env_.appFolder), env_.loop);
        // Uploads under `kRoot` to "<folder>\<name>". On success, the answer is that same place
        // prefixed with "Zelvo\".
        if (!client.Upload(showProgress, local, kRoot, dir + "\\" + std::string(name), dir + "\\", "", ""))
            return "";
        return "Zelvo\\" + dir + "\\" + std::string(name);
    } catch (const platform::paths::PagePathError&) {
        return "";
    }
}

std::string FileMethods::UpFile(std::string_view filePath, std::string_view fileName, bool showProgress) {
    // A '*' splits the name into a server folder and a file name. For example, "docs*a.txt"
    // uploads "a.txt" into "docs", while "a.txt" on its own goes into today's folder.
    const size_t star = fileName.find('*');
    if (star == std::string_view::npos) return ExternalUpFile(filePath, fileName, env_.today(), showProgress);
    return ExternalUpFile(filePath, fileName.substr(star + 1), fileName.substr(0, star), showProgress);
}

std::string FileMethods::DownFile(std::string_view pathName, std::string_view fileName,
                                  std::string_view saveFileName, bool showProgress) {
    platform::ui::FileDialogOptions options;
    options.filters = allFiles();
    options.proposedName = std::string(saveFileName);
    // The save dialog comes first, so cancelling it returns "" before any FTP connection is made.
    std::optional<fs::path> chosen = env_.dialogs.saveFile(env_.mainWindow(), options);
    if (!chosen) return "";
    TFtpClient client(env_.panels.createProgressPanel(), ReadFtpSettings(env_.appFolder), env_.loop);
    if (!client.Download(showProgress, fileName, *chosen, pathName)) return "";
    // Answers the page path of the chosen local file.
    return paths().pagePath(*chosen);
}

bool FileMethods::ExternalDownFileNotSelect(std::string_view serverFilePath, std::string_view serverFileName,
                                            std::string_view saveFilePath, std::string_view saveFileName,
                                            bool showProgress) {
    try {
        // The save path and file name are joined directly, with no separator added between them.
        const fs::path local = native(std::string(saveFilePath) + std::string(saveFileName));
        TFtpClient client(env_.panels.createProgressPanel(), ReadFtpSettings(env_.appFolder), env_.loop);
        return client.Download(showProgress, serverFileName, local, serverFilePath);
    } catch (const std::exception&) {
        return false;
    }
}

bool FileMethods::DeleteServerFile(std::string_view filePath, std::string_view fileName) {
    try {
        TFtpClient client(env_.panels.createProgressPanel(), ReadFtpSettings(env_.appFolder), env_.loop);
        return client.DeleteRemoteFile(fileName, filePath);
    } catch (const std::exception&) {
        return false;
    }
}

std::string FileMethods::UpSpeech(std::string_view speechFileName, std::string_view speechFileLoadPath) {
    try {
        // The local page path is the application path, then the load path, then a separator
        // string, then the file name. The upload goes into "Speech\<today>".
        const std::string local =
            paths().appPath() + std::string(speechFileLoadPath) + "\\\\" + std::string(speechFileName);
        return ExternalUpFile(local, speechFileName, "Speech\\" + env_.today(), false);
    } catch (const std::exception&) {
        return "";
    }
}

void FileMethods::OpenFile(std::string_view filePath) {
    // What cannot be opened is not reported, as the shell's answer was ignored.
    try {
        // Addresses are passed to the shell unmapped, and anything else is mapped to a native file
        // first.
        if (isAddress(filePath))
            env_.shell.openUri(filePath);
        else
            env_.shell.openFile(native(filePath));
    } catch (const std::exception&) {
    }
}

std::string FileMethods::LoadFile() {
    platform::ui::FileDialogOptions options;
    options.filters = allFiles();
    std::optional<fs::path> chosen = env_.dialogs.openFile(env_.mainWindow(), options);
    return chosen ? paths().pagePath(*chosen) : "";
}

std::string FileMethods::DirectLoad() {
    fs::path initial;
    try {
        // An unmapped C: drive leaves `initial` empty.
        initial = paths().nativePath("c:\\");
    } catch (const platform::paths::PagePathError&) {
        // No C: drive here: the chooser opens where it likes.
    }
    // The folder chooser has no owner window, unlike the file dialogs, which use the main window.
    std::optional<fs::path> chosen = env_.dialogs.browseFolder(platform::ui::kNoWindow, "请选择文件夹", initial);
    return chosen ? paths().pagePath(*chosen) : "";
}

std::optional<fs::path> FileMethods::chooseTarget(std::string_view oldPath, std::string_view fileName) {
    platform::ui::FileDialogOptions options;
    options.filters = allFiles();
    // Without a file name, the dialog proposes the last backslash-separated part of the old path;
    // "c:\a\b.txt" proposes "b.txt".
    if (!fileName.empty()) {
        options.proposedName = std::string(fileName);
    } else {
        std::vector<std::string> parts = SplitString(oldPath, U'\\');
        if (!parts.empty()) options.proposedName = parts.back();
    }
    return env_.dialogs.saveFile(env_.mainWindow(), options);
}

void FileMethods::FilesCopy(std::string_view oldPath, std::string_view fileName) {
    try {
        // The dialog opens before the source is mapped, so it shows even when `oldPath` cannot be
        // mapped. Either failure is then ignored.
        if (std::optional<fs::path> target = chooseTarget(oldPath, fileName)) CopyFileNoReplace(native(oldPath), *target);
    } catch (const std::exception&) {
    }
}

void FileMethods::FilesMove(std::string_view oldPath, std::string_view fileName) {
    try {
        if (std::optional<fs::path> target = chooseTarget(oldPath, fileName)) MoveFileNoReplace(native(oldPath), *target);
    } catch (const std::exception&) {
    }
}

bool FileMethods::FileIsExist(std::string_view fileFullName) {
    try {
        return IsRegularFile(native(fileFullName));
    } catch (const platform::paths::PagePathError&) {
        return false;
    }
}

void FileMethods::FilesDelete(std::string_view filePath) {
    try {
        DeleteOneFile(native(filePath));
    } catch (const platform::paths::PagePathError&) {
    }
}

void FileMethods::FileCopyNoDialog(std::string_view source, std::string_view target) {
    try {
        CopyFileNoReplace(native(source), native(target));
    } catch (const platform::paths::PagePathError&) {
    }
}

void FileMethods::FileMoveNoDialog(std::string_view source, std::string_view target) {
    try {
        MoveFileNoReplace(native(source), native(target));
    } catch (const platform::paths::PagePathError&) {
    }
}

bool FileMethods::DirectCreate(std::string_view path) {
    try {
        return CreateOneFolder(native(path));
    } catch (const platform::paths::PagePathError&) {
        return false;
    }
}

int32_t FileMethods::DirectDelete(std::string_view path) {
    fs::path target;
    try {
        target = native(path);
    } catch (const platform::paths::PagePathError& e) {
        // Answers 2 for an unmapped drive and 5 for any other mapping error, without trying to
        // delete.
        return e.kind() == platform::paths::PagePathErrorKind::UnmappedDrive ? 2 : 5;
    }
    // The application folder, a non-empty HOME and every mapped drive root are passed to
    // `DeleteTree` as guarded paths.
    std::vector<fs::path> guarded{paths().appFolder()};
    if (const char* home = std::getenv("HOME"); home && *home) guarded.emplace_back(home);
    for (const auto& [letter, root] : paths().drives().drives()) guarded.push_back(root);
    return DeleteTree(target, guarded);
}

bool FileMethods::DirectExist(std::string_view path) {
    try {
        return IsDirectory(native(path));
    } catch (const platform::paths::PagePathError&) {
        return false;
    }
}

void FileMethods::FilesCreate(std::string_view path, std::string_view fileName, std::string_view content) {
    // The text is written in CP936 with lossy conversion. Nothing is caught here, so mapping and
    // write errors reach the caller.
    WriteWholeFile(native(joinedPath(path, fileName)), platform::text::utf8ToCp936Lossy(content));
}

std::string FileMethods::FilesRead(std::string_view path, std::string_view fileName) {
    // Line breaks are removed before the CP936 bytes are converted to UTF-8.
    return platform::text::cp936ToUtf8Lossy(joinedLines(ReadWholeFile(native(joinedPath(path, fileName)))));
}

std::string FileMethods::FileSize(std::string_view filePath) {
    // The size comes back as decimal text, and mapping errors are not caught.
    return std::to_string(RegularFileSize(native(filePath)));
}

}  // namespace halvane
