// Test fixture: a fresh SQLite file in its own temporary folder, built from SQL text.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace platform::ado::testing {

class TempDatabase {
 public:
  // The schema runs inside one transaction, so a statement that fails leaves no half-built tables.
  // mkdtemp gives each fixture its own folder, which the destructor removes whole.
  explicit TempDatabase(const std::string& schema = {}) {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must sit in a writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "adotest-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    path_ = (dir_ / "office.db").string();
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, ("PRAGMA schema_version; BEGIN;" + schema + ";COMMIT;").c_str(), nullptr, nullptr, &error);
    // The error text is copied before sqlite3_free releases it, so the exception can still carry
    // it.
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("schema: " + message);
  }
  ~TempDatabase() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when the folder is already gone.
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& path() const { return path_; }
  const std::filesystem::path& dir() const { return dir_; }
  std::string jetString() const { return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path_ + ";Mode=ReadWrite;"; }

  // Runs SQL outside the layer under test; returns the first column of the first row, or "".
  std::string query(const std::string& sql) const {
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    // A bad statement, no result row and a NULL first column all leave out empty, so "" cannot
    // tell these cases apart.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW &&
        sqlite3_column_text(stmt, 0))
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
  }

 private:
  std::filesystem::path dir_;
  std::string path_;
};

}  // namespace platform::ado::testing
