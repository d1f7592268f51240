/*
 * FileReadLine converts the page's arguments, resolves the path and builds a
 * TReadFileLineContentThread. Its constructor reads and splits the whole file, then hands the
 * lines to a OneShotWorker that inserts them into App_Number. FileReadLine waits on the event loop
 * until the worker is done and returns True, or False if anything threw first.
 */
#include "host/numberimport/number_import.h"

#include <stdexcept>

#include "host/files/local_files.h"
#include "platform/ado/db_error.h"
#include "platform/com/coercion.h"
#include "platform/text/cp936.h"

namespace halvane {
namespace {

constexpr const char* kInsert =
    "insert into App_Number(Number,UpBanch,EareName,TypeName,ActionTimes)"
    "values(:Number,:UpBanch,:EareName,:TypeName,:ActionTimes);";

// Only a regular file: a FIFO would block the page's call, a device would never end.
std::vector<std::string> loadLines(const std::filesystem::path& file) {
  return SplitLines(platform::text::cp936ToUtf8Lossy(ReadWholeFile(file)));
}

void importLines(SqlHelper& sql, const std::vector<std::string>& lines, const NumberTags& tags) {
  platform::ado::Database& database = sql.GetConnection();
  // Each line gets a fresh command with every value bound as a parameter. A DbError skips that
  // line unless the connection has closed, and any other exception leaves the loop for the
  // worker's error handler.
  for (const std::string& line : lines) {
    platform::ado::Command insert(kInsert);
    insert.setParamValue("Number", Value::text(line));
    insert.setParamValue("UpBanch", Value::text(tags.BanchNo));
    insert.setParamValue("EareName", Value::text(tags.Eare));
    insert.setParamValue("TypeName", Value::text(tags.NumberType));
    insert.setParamValue("ActionTimes", Value::text(tags.ActionTimes));
    try {
      database.session().execute(insert);
    } catch (const platform::ado::DbError&) {
      // A refused line is skipped; a lost connection would refuse every other line too.
      if (!database.isOpen()) return;
    }
  }
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    // CR followed by LF counts as one break, so a CR LF b CR c LF gives a, b, c. Two breaks in a
    // row still yield an empty line, and a final break ends the loop without adding one.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

TReadFileLineContentThread::TReadFileLineContentThread(SqlHelper& sql, const std::filesystem::path& file,
                                                       NumberTags tags, std::function<void()> notify) {
  // Reading happens here on the caller's thread, so a read failure throws before any worker
  // exists.
  std::vector<std::string> lines = loadLines(file);
  worker_ = std::make_unique<OneShotWorker<bool>>(
      [&sql, lines = std::move(lines), tags = std::move(tags)] {
        importLines(sql, lines, tags);
        return true;
      },
      [](std::exception_ptr) { return false; }, std::move(notify));
}

NumberImportMethods::NumberImportMethods(platform::EventLoop& loop, SqlHelper& sql, PathResolver existingPath)
    : loop_(loop), sql_(sql), existingPath_(std::move(existingPath)) {}

com::Variant NumberImportMethods::FileReadLine(const com::VARIANT& banchNo, const com::VARIANT& filePath,
                                               const com::VARIANT& eare, const com::VARIANT& numberType,
                                               const com::VARIANT& actionTimes) {
  try {
    NumberTags tags{com::AsText(banchNo), com::AsText(eare), com::AsText(numberType), com::AsText(actionTimes)};
    const std::filesystem::path file = existingPath_(com::AsText(filePath));
    TReadFileLineContentThread worker(sql_, file, std::move(tags), WakeLoop(loop_));
    // The worker is a local, so this wait has to finish before it leaves scope; a std::exception
    // from conversion, path resolution or reading becomes False.
    WaitForWorker(loop_, worker);
    return com::Variant(true);
  } catch (const std::exception&) {
    return com::Variant(false);
  }
}

}  // namespace halvane
