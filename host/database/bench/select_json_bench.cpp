// The selectJson road (query on the shared connection, then the JSON fragment) against the
// engine's own JSON output (`sqlite3 -json`) on one 100,000-row, 10-column table; and the
// peak memory of materialising that result compared with the size of its JSON text.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "host/database/json_fragment.h"
#include "host/database/sql_helper.h"

namespace {

// Heap accounting for this program only: current and peak bytes in use.
std::atomic<int64_t> heapNow{0};
// The memory benchmark resets heapPeak to the current level, so from then on it records the
// highest level reached after that point.
std::atomic<int64_t> heapPeak{0};

// Adds delta to the running total, then raises the peak with a compare-and-swap loop. On failure
// compare_exchange_weak reloads peak, so the loop ends once the store succeeds or peak is already
// at least now.
void account(int64_t delta) {
  const int64_t now = heapNow.fetch_add(delta) + delta;
  int64_t peak = heapPeak.load();
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
}

constexpr int kRows = 100000;
constexpr const char* kQuery = "select * from BIG";

class BigTable {
 public:
  // Fills 100,000 rows in one statement with a recursive CTE; no sqlite3 result is checked. The
  // folder name includes the process id, so separate runs at the same time do not share a file.
  BigTable() {
    dir_ = std::filesystem::temp_directory_path() / ("halvane-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "big.db").string();
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE BIG (ID INTEGER PRIMARY KEY, NAME NVARCHAR(50), CODE VARCHAR(20), QTY INTEGER, "
                 "PRICE REAL, MADE DATETIME, NOTE TEXT, FLAG BIT, DEPT INTEGER, MOBILE VARCHAR(20));"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 100000) "
                 "INSERT INTO BIG SELECT i, '客户 ' || i, 'C' || (i * 7919 % 100000), i % 97, (i % 1000) / 8.0, "
                 "datetime(1700000000 + i * 37, 'unixepoch'), 'note for row ' || i || ' with some words', i % 2, "
                 "i % 12, '139' || printf('%08d', i) FROM n;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  ~BigTable() { std::filesystem::remove_all(dir_); }
  const std::string& path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::string path_;
};

// A function-local static, so the table is built on the first call and its folder is removed when
// the program exits.
BigTable& table() {
  static BigTable t;
  return t;
}

// One helper shared by every benchmark, so its connection carries over between iterations and
// between benchmarks.
halvane::SqlHelper& helper() {
  static halvane::SqlHelper sql(
      [] { return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + table().path() + ";Mode=ReadWrite;"; });
  return sql;
}

// Each holds the smallest wall time of any iteration, in seconds; 1e300 tells main that the
// benchmark never ran.
double bestSelectJson = 1e300;
double bestSqliteJson = 1e300;
size_t fragmentBytes = 0;

void BM_SelectJsonRoad(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::string json = halvane::QueryToJson(helper(), kQuery);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bestSelectJson = std::min(bestSelectJson, s);
    fragmentBytes = json.size();
    benchmark::DoNotOptimize(json);
  }
  state.counters["bytes"] = static_cast<double>(fragmentBytes);
}
BENCHMARK(BM_SelectJsonRoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two halves of the road on their own.
void BM_MaterialiseOnly(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(helper().OpenSql(kQuery));
}
BENCHMARK(BM_MaterialiseOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteFragmentOnly(benchmark::State& state) {
  // The rows are materialised once, outside the loop, so only the writing of the fragment is
  // timed.
  const platform::ado::RowSetPtr rows = helper().OpenSql(kQuery);
  for (auto _ : state) benchmark::DoNotOptimize(halvane::WriteJsonFragment(*rows));
}
BENCHMARK(BM_WriteFragmentOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sqlite3Json(benchmark::State& state) {
  // The path and the query are wrapped in single quotes for the shell that popen runs.
  const std::string command = "sqlite3 -json '" + table().path() + "' '" + kQuery + "'";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
      state.SkipWithError("cannot start sqlite3");
      return;
    }
    // The engine's output is read in 64 KiB chunks and thrown away, keeping only its byte count.
    // The time therefore covers process start, the query and the full output.
    char buffer[1 << 16];
    size_t total = 0, n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) total += n;
    ::pclose(pipe);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bestSqliteJson = std::min(bestSqliteJson, s);
    state.counters["bytes"] = static_cast<double>(total);
  }
}
BENCHMARK(BM_Sqlite3Json)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MaterialisePeakMemory(benchmark::State& state) {
  int64_t peak = 0;
  size_t textBytes = 0;
  for (auto _ : state) {
    // Calling GetConnection before taking base keeps whatever it allocates out of the measured
    // peak.
    helper().GetConnection();
    const int64_t base = heapNow.load();
    // With the peak reset to the current level, heapPeak - base is the rise caused by OpenSql
    // alone.
    heapPeak.store(base);
    platform::ado::RowSetPtr rows = helper().OpenSql(kQuery);
    peak = heapPeak.load() - base;
    // Writing the fragment is left out of the timing; its size is the divisor of the peak ratio.
    state.PauseTiming();
    textBytes = halvane::WriteJsonFragment(*rows).size();
    state.ResumeTiming();
  }
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["text_bytes"] = static_cast<double>(textBytes);
  state.counters["peak_per_text"] = static_cast<double>(peak) / static_cast<double>(textBytes);
  std::printf("materialising %d rows: peak %.1f MB for %.1f MB of JSON text (%.2fx, target < 3x)\n", kRows,
              peak / 1e6, textBytes / 1e6, static_cast<double>(peak) / static_cast<double>(textBytes));
}
BENCHMARK(BM_MaterialisePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Replacing the global new and delete sends every allocation through account. The usable size is
// used both here and in delete, so the amounts added and taken off for each block match. A size of
// 0 is raised to 1, so each call still gets its own block.
void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  account(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  account(-static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}
// Sized delete forwards to the unsized form, which takes the size from the block itself.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The table is built before any benchmark runs, so its creation is never timed.
  table();
  benchmark::RunSpecifiedBenchmarks();
  // The ratio is printed only when both timed benchmarks ran; for example, 120 ms against 150 ms
  // prints 0.80.
  if (bestSelectJson < 1e300 && bestSqliteJson < 1e300)
    std::printf("selectJson road %.1f ms, sqlite3 -json %.1f ms, ratio %.2f (target <= 1.0)\n",
                bestSelectJson * 1e3, bestSqliteJson * 1e3, bestSelectJson / bestSqliteJson);
  benchmark::Shutdown();
  return 0;
}
