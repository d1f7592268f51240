// A database for tests that run the host's statements: a real SQLite file (so rows can be
// checked) behind a backend that records every statement text the engine is given.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/database/sql_helper.h"
#include "platform/ado/backend.h"
#include "platform/ado/database.h"
#include "platform/ado/tests/temp_database.h"

namespace halvane::testing {

class StatementLog {
 public:
  void add(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.push_back(std::move(text));
  }
  std::vector<std::string> texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

class RecordingBackend : public platform::ado::Backend {
 public:
  RecordingBackend(std::unique_ptr<platform::ado::Backend> inner, std::shared_ptr<StatementLog> log)
      : inner_(std::move(inner)), log_(std::move(log)) {}
  void open() override { inner_->open(); }
  bool isOpen() const override { return inner_->isOpen(); }
  platform::ado::SqlDialect dialect() const override { return inner_->dialect(); }
  platform::ado::StatementResult run(const platform::ado::BoundStatement& statement) override {
    log_->add(statement.text);
    return inner_->run(statement);
  }
  void beginTransaction() override { inner_->beginTransaction(); }
  void commitTransaction() override { inner_->commitTransaction(); }
  void rollbackTransaction() override { inner_->rollbackTransaction(); }
  void setLockWait(bool wait) override { inner_->setLockWait(wait); }

 private:
  std::unique_ptr<platform::ado::Backend> inner_;
  std::shared_ptr<StatementLog> log_;
};

// A SQLite office database built from `schema`, reached through a SqlHelper whose statements
// are recorded (texts as the engine runs them, after the dialect's rewrites).
class RecordedDatabase {
 public:
  explicit RecordedDatabase(const std::string& schema, std::function<double()> now = nullptr,
                            platform::ado::DatabaseOptions options = {})
      : file_(schema),
        sql_([this] { return file_.jetString(); }, std::move(options), std::move(now),
             [log = log_](const platform::ado::ConnectionTarget& target, const platform::ado::DatabaseOptions& options) {
               return std::make_unique<RecordingBackend>(platform::ado::createBackend(target, options), log);
             }) {}

  SqlHelper& sql() { return sql_; }
  std::vector<std::string> statements() const { return log_->texts(); }
  std::string query(const std::string& text) const { return file_.query(text); }
  const platform::ado::testing::TempDatabase& file() const { return file_; }

 private:
  std::shared_ptr<StatementLog> log_ = std::make_shared<StatementLog>();
  platform::ado::testing::TempDatabase file_;
  SqlHelper sql_;
};

}  // namespace halvane::testing
