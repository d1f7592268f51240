#include "platform/excel/biff_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

extern char** environ;

namespace platform::excel {
namespace {

[[noreturn]] void fail() { throw WorkbookError(kCannotOpen); }

constexpr int kTimeoutMs = 30000;

template <class T>
void put(std::ostream& out, T value) {
  out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

void putText(std::ostream& out, std::string_view text) {
  put<uint32_t>(out, static_cast<uint32_t>(text.size()));
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool atEnd() const { return at_ == bytes_.size(); }
  template <class T>
  T get() {
    if (bytes_.size() - at_ < sizeof(T)) fail();
    T value;
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  std::string_view text() {
    const auto n = get<uint32_t>();
    if (bytes_.size() - at_ < n) fail();
    std::string_view t = bytes_.substr(at_, n);
    at_ += n;
    return t;
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
};

}  // namespace

std::filesystem::path biffHelperPath() {
  if (const char* env = std::getenv("HALVANE_XLS_READER"); env && *env) return env;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::path(".") : self.parent_path()) / "halvane-xls-reader";
}

void writeWorkbook(const Workbook& book, std::ostream& out) {
  for (int32_t i = 1; i <= book.sheetCount(); ++i) {
    const Workbook::Sheet& sheet = book.sheet(i);
    put<uint8_t>(out, 'S');
    putText(out, sheet.name);
    if (!sheet.cells) continue;
    const UsedRange range = sheet.cells->usedRange();
    for (int32_t r = range.firstRow; !range.empty() && r <= range.lastRow; ++r) {
      for (int32_t c = range.firstColumn; c <= range.lastColumn; ++c) {
        const CellValue v = sheet.cells->cell(r, c);
        if (v.kind == CellKind::Empty) continue;
        put<uint8_t>(out, 'C');
        put<int32_t>(out, r);
        put<int32_t>(out, c);
        put<uint8_t>(out, static_cast<uint8_t>(v.kind));
        put<double>(out, v.number);
        putText(out, v.text);
      }
    }
  }
}

Workbook parseWorkbook(std::string_view bytes, const ReaderLimits& limits) {
  Reader in(bytes);
  std::vector<Workbook::Sheet> sheets;
  std::shared_ptr<Worksheet> current;
  uint64_t budget = limits.maxCells;
  auto close = [&] {
    if (current) current->finish();
  };
  while (!in.atEnd()) {
    const auto tag = in.get<uint8_t>();
    if (tag == 'S') {
      close();
      current = std::make_shared<Worksheet>();
      sheets.push_back({std::string(in.text()), current});
    } else if (tag == 'C' && current) {
      const auto r = in.get<int32_t>();
      const auto c = in.get<int32_t>();
      const auto kind = in.get<uint8_t>();
      const auto number = in.get<double>();
      const std::string_view text = in.text();
      if (r < 1 || r > kMaxRows || c < 1 || c > kMaxColumns || kind > static_cast<uint8_t>(CellKind::Error) ||
          budget-- == 0)
        fail();
      current->add(r, c, static_cast<CellKind>(kind), number, text);
    } else {
      fail();
    }
  }
  close();
  return Workbook(std::move(sheets));
}

Workbook readBiffWorkbookIsolated(const std::filesystem::path& path, const ReaderLimits& limits) {
  Pipe out;
  if (pipe2(out.fd, O_CLOEXEC) != 0) fail();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string helper = biffHelperPath().string();
  const std::string file = path.string();
  char* argv[] = {const_cast<char*>(helper.c_str()), const_cast<char*>(file.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out.fd[1]);
  out.fd[1] = -1;
  if (spawned != 0) fail();

  std::string bytes;
  bool ok = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  char chunk[64 * 1024];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out.fd[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      ok = false;
      break;
    }
    const ssize_t n = read(out.fd[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (bytes.size() + static_cast<size_t>(n) > limits.maxTotalBytes) {
      ok = false;
      break;
    }
    bytes.append(chunk, static_cast<size_t>(n));
  }
  if (!ok) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) fail();
  return parseWorkbook(bytes, limits);
}

}  // namespace platform::excel
