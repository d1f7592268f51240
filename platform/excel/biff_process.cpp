/*
 * Runs the .xls reader in a spawned helper and rebuilds its output on the host. On the helper
 * side, WorkbookWireWriter writes each sink call as a tag byte followed by native-order fields. On
 * the host side, readBiffWorkbookIsolated decodes these through PipeReader and readWire into a
 * WorkbookBuilder. Reads share one 30-second deadline, and short, unknown or late input becomes
 * WorkbookError(kCannotOpen). Pipe and Helper close the descriptors and kill and reap the child
 * however reading ends; the workbook is returned only after the helper exits with status 0.
 */
#include "platform/excel/biff_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace platform::excel {
namespace {

[[noreturn]] void fail() { throw WorkbookError(kCannotOpen); }

constexpr auto kTimeout = std::chrono::seconds(30);

// Record tags of the helper's output.
constexpr char kText = 'T', kChart = 'H', kWorksheet = 'W', kEmpty = 'E', kNumber = 'N', kTextCell = 'X';

// The helper's output as it arrives, each read bounded by one deadline for the whole run.
class PipeReader {
 public:
  PipeReader(int fd, std::chrono::steady_clock::time_point deadline) : fd_(fd), deadline_(deadline) {}

  // True only once the buffer is drained and the pipe reports end of file; a record cut short
  // fails in read instead.
  bool atEnd() { return begin_ == end_ && !fill(); }

  void read(void* out, size_t size) {
    auto* to = static_cast<char*>(out);
    while (size > 0) {
      if (begin_ == end_ && !fill()) fail();
      const size_t n = std::min(size, end_ - begin_);
      std::memcpy(to, buffer_.data() + begin_, n);
      begin_ += n;
      to += n;
      size -= n;
    }
  }

  template <class T>
  T get() {
    T value;
    read(&value, sizeof value);
    return value;
  }

 private:
  // One poll-then-read per call, waiting at most the time left before the shared deadline. EINTR
  // retries, while a time-out or an error throws. Returns false at end of file, when read gives 0.
  bool fill() {
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      // Checked first because poll with a timeout of 0 returns at once, and a negative one waits
      // forever.
      if (left.count() <= 0) fail();
      const int ready = poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) fail();
      const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail();
      begin_ = 0;
      end_ = static_cast<size_t>(n);
      return n > 0;
    }
  }

  int fd_;
  std::chrono::steady_clock::time_point deadline_;
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
  size_t begin_ = 0, end_ = 0;
};

std::string readText(PipeReader& in, const WorkbookBuilder& builder) {
  const auto size = in.get<uint32_t>();
  // The builder is told the size before this side allocates a string of up to that many bytes.
  builder.reserve(size);
  std::string text(size, '\0');
  in.read(text.data(), size);
  return text;
}

void readWire(PipeReader& in, WorkbookBuilder& builder) {
  while (!in.atEnd()) {
    const char tag = in.get<char>();
    if (tag == kText) {
      builder.addText(readText(in, builder));
    } else if (tag == kChart) {
      builder.addChartSheet(readText(in, builder));
    } else if (tag == kWorksheet) {
      builder.beginWorksheet(readText(in, builder));
    } else if (tag == kEmpty || tag == kNumber || tag == kTextCell) {
      // Empty, number and text cells all begin with row then column, as putCell writes them; an
      // empty carries nothing more.
      const auto row = in.get<int32_t>();
      const auto column = in.get<int32_t>();
      if (tag == kEmpty) {
        builder.addEmpty(row, column);
        continue;
      }
      const auto kind = static_cast<CellKind>(in.get<uint8_t>());
      if (tag == kNumber) builder.addNumber(row, column, kind, in.get<double>());
      else builder.addText(row, column, kind, in.get<uint32_t>());
    } else {
      fail();
    }
  }
}

struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
};

// The helper, killed and reaped on every way out.
struct Helper {
  pid_t pid = -1;
  bool exitedCleanly() {
    int status = 0;
    // Retries on EINTR. pid is cleared afterwards so the destructor neither kills nor waits again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  ~Helper() {
    if (pid < 0) return;
    // SIGKILL comes before the wait, so a helper still running on an early way out cannot block
    // it.
    kill(pid, SIGKILL);
    exitedCleanly();
  }
};

}  // namespace

std::filesystem::path biffHelperPath() {
  if (const char* env = std::getenv("HALVANE_XLS_READER"); env && *env) return env;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If /proc/self/exe cannot be read, the helper is looked for in the current directory.
  return (ec ? std::filesystem::path(".") : self.parent_path()) / "halvane-xls-reader";
}

void WorkbookWireWriter::put(const void* bytes, size_t size) { std::fwrite(bytes, 1, size, out_); }

void WorkbookWireWriter::putText(char tag, std::string_view text) {
  const auto size = static_cast<uint32_t>(text.size());
  put(&tag, 1);
  put(&size, sizeof size);
  put(text.data(), text.size());
}

void WorkbookWireWriter::putCell(char tag, int32_t row, int32_t column) {
  put(&tag, 1);
  put(&row, sizeof row);
  put(&column, sizeof column);
}

// Only the range's two corners go out; readWire hands each of them to addEmpty.
void WorkbookWireWriter::flushEmpties() {
  if (empties_.empty()) return;
  putCell(kEmpty, empties_.firstRow, empties_.firstColumn);
  putCell(kEmpty, empties_.lastRow, empties_.lastColumn);
  empties_ = {};
}

uint32_t WorkbookWireWriter::addText(std::string_view text) {
  putText(kText, text);
  // Indices count up from 0 in the order the texts are written, and text cells refer to texts by
  // this index.
  return texts_++;
}

void WorkbookWireWriter::addChartSheet(std::string_view name) {
  // Pending empties belong to the sheet before, so they go out ahead of this sheet's record.
  flushEmpties();
  putText(kChart, name);
}

void WorkbookWireWriter::beginWorksheet(std::string_view name) {
  flushEmpties();
  putText(kWorksheet, name);
}

void WorkbookWireWriter::addEmpty(int32_t row, int32_t column) { empties_.widen(row, column); }

void WorkbookWireWriter::addNumber(int32_t row, int32_t column, CellKind kind, double number) {
  putCell(kNumber, row, column);
  // One byte of kind, read back by readWire as a uint8_t.
  put(&kind, 1);
  put(&number, sizeof number);
}

void WorkbookWireWriter::addText(int32_t row, int32_t column, CellKind kind, uint32_t text) {
  putCell(kTextCell, row, column);
  put(&kind, 1);
  put(&text, sizeof text);
}

bool WorkbookWireWriter::finish() {
  flushEmpties();
  // ferror also reports earlier fwrite failures, since put ignores fwrite's result.
  return std::fflush(out_) == 0 && !std::ferror(out_);
}

Workbook readBiffWorkbookIsolated(const RegularFile& file, const ReaderLimits& limits) {
  Pipe out;
  // O_CLOEXEC keeps both ends out of the helper, except the copy dup2 places on its descriptor 1.
  if (pipe2(out.fd, O_CLOEXEC) != 0) fail();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, file.descriptor(), 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string helperPath = biffHelperPath().string();
  // The helper reads the checked file, never the path, which may name something else by now.
  char standardInput[] = "/dev/stdin";
  char* argv[] = {const_cast<char*>(helperPath.c_str()), standardInput, nullptr};
  Helper helper;
  const int spawned = posix_spawn(&helper.pid, helperPath.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the host's write end closed, the read end sees end of file once the helper exits, rather
  // than waiting out the time-out.
  close(out.fd[1]);
  out.fd[1] = -1;
  if (spawned != 0) {
    // On failure pid holds nothing usable, and clearing it keeps the destructor from killing or
    // waiting on it.
    helper.pid = -1;
    fail();
  }
  WorkbookBuilder builder(limits.maxHeldBytes);
  PipeReader in(out.fd[0], std::chrono::steady_clock::now() + kTimeout);
  readWire(in, builder);
  // Only a helper that read the whole file says so by its exit status.
  if (!helper.exitedCleanly()) fail();
  return builder.finish();
}

}  // namespace platform::excel
