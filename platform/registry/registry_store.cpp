/*
 * Keeps the registry as one text file. Each read loads and parses the whole file anew, and a
 * missing file reads as an empty tree. A change takes an exclusive flock on a separate lock file,
 * loads the file, applies the edits through a RegistryEditor, and formats the tree back to text.
 * It writes only when that text differs, through a temporary file renamed over the old one.
 * defaultFile chooses the path from an environment override, then an absolute XDG_DATA_HOME, then
 * ~/.local/share.
 */
#include "platform/registry/registry_store.h"

#include "platform/registry/registry_text_format.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform::registry {
namespace {

namespace fs = std::filesystem;

// Reads errno for its message, so it has to be called before anything else can change errno.
[[noreturn]] void failErrno(const std::string& what, const fs::path& path) {
    throw RegistryError(what + " " + path.string() + ": " + std::strerror(errno));
}

// Owns one descriptor and closes it when destroyed; release hands it over, so it is not closed
// twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// A missing file gives nullopt; any other open or read error throws.
std::optional<std::string> readWholeFile(const fs::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        failErrno("cannot open registry file", path);
    }
    std::string text;
    char buffer[65536];
    while (true) {
        // Reads in 64 KiB chunks until end of file, and retries reads interrupted by a signal.
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            failErrno("cannot read registry file", path);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// rawText receives the exact file text, so update can tell whether formatting changed anything.
RegistryTree load(const fs::path& path, std::string* rawText = nullptr) {
    auto text = readWholeFile(path);
    if (!text) return RegistryTree();
    if (rawText) *rawText = *text;
    return parseRegistryText(*text, path.string());
}

// write may accept only part of the data; the loop moves past what was written until none is left.
void writeAll(int fd, std::string_view data, const fs::path& path) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            failErrno("cannot write", path);
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
}

// Writes `text` beside `target` and renames it over, so readers see the old or the new
// file and never a part of one.
void replaceFile(const fs::path& target, const std::string& text) {
    // The temporary file sits in the target's folder, so the rename stays on one filesystem.
    std::string tempName = target.string() + ".tmp.XXXXXX";
    FileDescriptor fd(::mkostemp(tempName.data(), O_CLOEXEC));
    if (fd.get() < 0) failErrno("cannot create temporary file beside", target);
    fs::path temp(tempName);
    try {
        struct stat existing {};
        // Keeps the permission bits of the existing file; a new file gets 0644.
        mode_t mode = ::stat(target.c_str(), &existing) == 0 ? existing.st_mode & 07777 : 0644;
        if (::fchmod(fd.get(), mode) != 0) failErrno("cannot set the mode of", temp);
        writeAll(fd.get(), text, temp);
        // Flushed before the rename, so the new name never points at data not yet on disk.
        if (::fsync(fd.get()) != 0) failErrno("cannot flush", temp);
        // Closed through release, so a close error is reported and the destructor does not close
        // again.
        if (::close(fd.release()) != 0) failErrno("cannot close", temp);
        if (::rename(temp.c_str(), target.c_str()) != 0) failErrno("cannot replace registry file", target);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // Syncing the folder makes the rename itself durable; if the folder cannot be opened, this
    // step is skipped.
    FileDescriptor dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

// Holds an exclusive flock on "<file>.lock" (a separate file, as the registry file itself
// is replaced by rename) for the duration of one change.
class ChangeLock {
public:
    // The lock file is created with mode 0600 if missing, and is never removed.
    explicit ChangeLock(const fs::path& file) : fd_(::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_.get() < 0) failErrno("cannot open lock file for", file);
        // Blocks until the lock is held, and retries when a signal interrupts the wait.
        while (::flock(fd_.get(), LOCK_EX) != 0) {
            if (errno != EINTR) failErrno("cannot lock", file);
        }
    }

private:
    FileDescriptor fd_;  // closing it releases the lock
};

// Uses HOME when it is set and not empty, and otherwise the password entry for the current user.
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_dir;
    throw RegistryError("cannot find the home folder for the registry file");
}

}  // namespace

fs::path RegistryStore::defaultFile() {
    // The override is used as given, whether absolute or relative.
    if (const char* file = std::getenv("HALVANE_REGISTRY_FILE"); file && *file) return file;
    fs::path dataHome;
    // Relative values are to be ignored, as the base-directory rules say.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        dataHome = xdg;
    } else {
        dataHome = fs::path(homeFolder()) / ".local" / "share";
    }
    return dataHome / "halvane" / "registry";
}

RegistryStore::RegistryStore(fs::path file) : file_(std::move(file)) {}

// Every call loads the file again, so read, keyExists and subkeys called in a row may see
// different file states.
RegistryTree RegistryStore::snapshot() const { return load(file_); }

std::optional<std::string> RegistryStore::read(std::string_view key, std::string_view valueName) const {
    return snapshot().read(key, valueName);
}

bool RegistryStore::keyExists(std::string_view key) const { return snapshot().keyExists(key); }

std::vector<std::string> RegistryStore::subkeys(std::string_view key) const { return snapshot().subkeys(key); }

// Each single write or removal is a full locked update of its own.
void RegistryStore::write(std::string_view key, std::string_view valueName, std::string_view value) {
    update([&](RegistryEditor& editor) { editor.write(key, valueName, value); });
}

void RegistryStore::removeTree(std::string_view key) {
    update([&](RegistryEditor& editor) { editor.removeTree(key); });
}

void RegistryStore::update(const std::function<void(RegistryEditor&)>& changes) {
    // A symbolic link stays one: the file it points to is what gets replaced.
    std::error_code error;
    fs::path target = file_;
    // For a symbolic link, the file it resolves to is what gets replaced, so the link itself
    // stays.
    if (fs::is_symlink(fs::symlink_status(file_, error))) {
        target = fs::weakly_canonical(file_, error);
        if (error) throw RegistryError("cannot follow the link " + file_.string() + ": " + error.message());
    }
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), error);
        if (error) throw RegistryError("cannot create folder " + target.parent_path().string() + ": " + error.message());
    }
    // The lock is taken before loading, so concurrent updates run one after another and none loses
    // another's change.
    ChangeLock lock(target);
    std::string before;
    RegistryTree tree = load(target, &before);
    RegistryEditor editor(tree);
    changes(editor);
    std::string after = formatRegistryText(tree);
    // Nothing is written when the text is unchanged, or when no file existed and the tree is still
    // empty, so no empty file gets created.
    if (after == before || (before.empty() && tree.root().subkeys.empty())) return;
    replaceFile(target, after);
}

}  // namespace platform::registry
