// TReadFileLineContentThread: imports a text file of telephone numbers (CP936, one number a
// line) into App_Number, each row tagged with the page's batch, area, type and action count.
// The file is read whole by the creator before the worker starts; each line's values are bound
// as parameters, so a line holds data and never changes the statement.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/database/data_workers.h"
#include "host/database/sql_helper.h"
#include "platform/com/variant.h"
#include "platform/eventloop/event_loop.h"

namespace halvane {

// Lines split at CR, LF or CRLF; a final break adds no empty line.
std::vector<std::string> SplitLines(std::string_view text);

struct NumberTags {
  std::string BanchNo, Eare, NumberType, ActionTimes;
};

class TReadFileLineContentThread {
 public:
  // Throws std::runtime_error when the file cannot be read or is no regular file (a FIFO, a
  // device, a folder); then no thread runs.
  TReadFileLineContentThread(SqlHelper& sql, const std::filesystem::path& file, NumberTags tags,
                             std::function<void()> notify = nullptr);
  bool Done() const { return worker_->Done(); }

 private:
  std::unique_ptr<OneShotWorker<bool>> worker_;
};

class NumberImportMethods {
 public:
  using PathResolver = std::function<std::filesystem::path(std::string_view pagePath)>;
  NumberImportMethods(platform::EventLoop& loop, SqlHelper& sql, PathResolver existingPath);

  // True once the file was loaded and every line tried; False when anything fails before.
  com::Variant FileReadLine(const com::VARIANT& banchNo, const com::VARIANT& filePath, const com::VARIANT& eare,
                            const com::VARIANT& numberType, const com::VARIANT& actionTimes);

 private:
  platform::EventLoop& loop_;
  SqlHelper& sql_;
  PathResolver existingPath_;
};

}  // namespace halvane
