// Test fixture: a temporary office database built from the demo schema (and, if asked, its
// seed), with a SqlHelper on it whose clock stands still.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "host/database/sql_helper.h"
#include "platform/ado/ole_date.h"
#include "platform/ado/tests/temp_database.h"

namespace halvane::testing {

inline std::string readSourceFile(const std::string& relative) {
  std::ifstream in(std::string(HALVANE_SOURCE_DIR) + "/" + relative);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline double fixedNow() { return *platform::ado::parseIsoDateTime("2024-05-06 12:34:56"); }

class OfficeDatabase {
 public:
  explicit OfficeDatabase(bool seed = false, const std::string& extra = {})
      : db_(readSourceFile("demo/db/schema.sql") + (seed ? readSourceFile("demo/db/seed.sql") : "") + extra),
        sql_(std::make_unique<SqlHelper>([this] { return db_.jetString(); }, platform::ado::DatabaseOptions{},
                                         fixedNow)) {}
  SqlHelper& sql() { return *sql_; }
  const platform::ado::testing::TempDatabase& file() const { return db_; }
  std::string query(const std::string& text) const { return db_.query(text); }

 private:
  platform::ado::testing::TempDatabase db_;
  std::unique_ptr<SqlHelper> sql_;
};

}  // namespace halvane::testing
