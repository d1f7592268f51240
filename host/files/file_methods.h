// The file, folder and server-file work behind the script object's members, in UTF-8
// texts and page paths. Every path a page gives goes through the page path mapper;
// paths handed back are in page form. Server files go through one TFtpClient per call,
// with the [Ftp] settings read anew. Members documented to fail throw; the others
// report failure in their result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/ftp/progress_panel.h"
#include "platform/eventloop/event_loop.h"
#include "platform/paths/page_path_mapper.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/shell_open.h"

namespace halvane {

struct FileEnvironment {
    // Null when the program folder has no page path: every path then fails.
    const platform::paths::PagePathMapper* paths = nullptr;
    platform::ui::FileDialogService& dialogs;
    platform::ui::ShellOpen& shell;
    ProgressPanelFactory& panels;
    platform::EventLoop& loop;
    std::filesystem::path appFolder;                // where config.ini is
    std::function<platform::ui::WindowHandle()> mainWindow;  // dialogs' owner
    std::function<std::string()> today;             // "yyyyMMdd", local time
};

// Today's date as "yyyyMMdd" in local time.
std::string LocalDateFolder();

class FileMethods {
public:
    static constexpr std::string_view kRoot = "\\Zelvo\\";

    explicit FileMethods(FileEnvironment env);

    // Server files.
    std::string ExternalUpFile(std::string_view filePath, std::string_view name, std::string_view folder,
                               bool showProgress);
    std::string UpFile(std::string_view filePath, std::string_view fileName, bool showProgress);
    std::string DownFile(std::string_view pathName, std::string_view fileName, std::string_view saveFileName,
                         bool showProgress);
    bool ExternalDownFileNotSelect(std::string_view serverFilePath, std::string_view serverFileName,
                                   std::string_view saveFilePath, std::string_view saveFileName, bool showProgress);
    bool DeleteServerFile(std::string_view filePath, std::string_view fileName);
    // Recordings: AppPath + loadPath + "\\" + name, stored under Speech\yyyyMMdd.
    std::string UpSpeech(std::string_view speechFileName, std::string_view speechFileLoadPath);

    // Dialogs and the shell.
    void OpenFile(std::string_view filePath);
    std::string LoadFile();
    std::string DirectLoad();
    void FilesCopy(std::string_view oldPath, std::string_view fileName);
    void FilesMove(std::string_view oldPath, std::string_view fileName);

    // Local files and folders.
    bool FileIsExist(std::string_view fileFullName);
    void FilesDelete(std::string_view filePath);
    void FileCopyNoDialog(std::string_view source, std::string_view target);
    void FileMoveNoDialog(std::string_view source, std::string_view target);
    bool DirectCreate(std::string_view path);
    int32_t DirectDelete(std::string_view path);
    bool DirectExist(std::string_view path);
    // Content goes out as CP936 bytes; throws when the file cannot be written.
    void FilesCreate(std::string_view path, std::string_view fileName, std::string_view content);
    // The CP936 text's lines joined; throws when the file cannot be read.
    std::string FilesRead(std::string_view path, std::string_view fileName);
    // Decimal size; throws when the file cannot be opened.
    std::string FileSize(std::string_view filePath);

private:
    const platform::paths::PagePathMapper& paths() const;
    std::filesystem::path native(std::string_view pagePath) const;
    // The save dialog the copy and move members show.
    std::optional<std::filesystem::path> chooseTarget(std::string_view oldPath, std::string_view fileName);
    // Path "." is AppPath; otherwise Path + FileName as written.
    std::string joinedPath(std::string_view path, std::string_view fileName) const;

    FileEnvironment env_;
};

}  // namespace halvane
