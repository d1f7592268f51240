// Export of rows x 10 text cells through the page road (late-bound recordset, text-sheet
// writer) against python3-openpyxl writing the same cells in one run, the reading of that
// workbook back (time and peak memory), and its import into SQLite in rows per second. The size is small by default so that the CTest
// run stays short; --rows=100000 gives the full comparison. Each imported row is its own
// commit, so the import's rate is the database folder's commit rate (TMPDIR picks it).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "host/database/tests/property_bag.h"
#include "host/excel/excel_import.h"
#include "host/excel/recordset_export.h"
#include "host/excel/tests/recording_backend.h"
#include "platform/ado/field_types.h"
#include "platform/ado/recordset_dispatch.h"
#include "platform/excel/workbook.h"

namespace {

namespace fs = std::filesystem;
namespace ado = platform::ado;
using namespace halvane;

constexpr int32_t kColumns = 10;
int32_t gRows = 1000;
// The import commits every row; without --rows it stays small so the CTest run stays short.
int32_t gImportRows = 50;

std::string cellText(int32_t row, int32_t column) {
  return column % 2 ? std::to_string(13800000000LL + row) : "r" + std::to_string(row) + "c" + std::to_string(column);
}

ado::RowSetPtr rows(int32_t count) {
  std::vector<ado::ColumnInfo> columns;
  for (int32_t c = 0; c < kColumns; ++c) columns.push_back({"F" + std::to_string(c), ado::adVarWChar, 50});
  ado::RowSet::Builder b(std::move(columns));
  for (int32_t r = 0; r < count; ++r) {
    for (int32_t c = 0; c < kColumns; ++c) b.appendText(c, cellText(r, c));
    b.endRow();
  }
  return b.finish();
}

struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "excel-bench-XXXXXX").string();
    dir = mkdtemp(pattern.data());
  }
  ~Scratch() { fs::remove_all(dir); }
  fs::path dir;
};

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The same cells through openpyxl's streaming writer; negative when it cannot run.
double openpyxlSeconds(const fs::path& file, int32_t count) {
  const std::string script =
      "import sys, openpyxl\n"
      "n = int(sys.argv[2])\n"
      "book = openpyxl.Workbook(write_only=True)\n"
      "sheet = book.create_sheet()\n"
      "sheet.append(['F%d' % c for c in range(10)])\n"
      "for r in range(n):\n"
      "    sheet.append([str(13800000000 + r) if c % 2 else 'r%dc%d' % (r, c) for c in range(10)])\n"
      "book.save(sys.argv[1])\n";
  const fs::path scriptFile = file.parent_path() / "write.py";
  std::ofstream(scriptFile) << script;
  const std::string command =
      "/usr/bin/python3 " + scriptFile.string() + " " + file.string() + " " + std::to_string(count) + " 2>/dev/null";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const auto took = std::chrono::steady_clock::now() - start;
  return status == 0 ? seconds(took) : -1;
}

void exportOnce(const fs::path& target, const ado::RowSetPtr& data) {
  auto fields = testing::PropertyBag::create();
  std::string names;
  for (int32_t c = 0; c < kColumns; ++c) names += (c ? "," : "") + std::string("F") + std::to_string(c);
  fields->set("Caption", com::Variant(names)).set("FieldName", com::Variant(names)).set("Count", com::Variant(kColumns));
  auto recordset = ado::Recordset::create(data);
  ExportRecordset(fields.get(), static_cast<com::IDispatch*>(recordset.get()), target, [] {});
}

void BM_ExportAgainstOpenpyxl(benchmark::State& state) {
  Scratch scratch;
  const ado::RowSetPtr data = rows(gRows);
  double ours = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    exportOnce(scratch.dir / "ours.xlsx", data);
    ours = seconds(std::chrono::steady_clock::now() - start);
    state.SetIterationTime(ours);
  }
  const double theirs = openpyxlSeconds(scratch.dir / "openpyxl.xlsx", gRows);
  state.counters["rows"] = gRows;
  state.counters["ours_s"] = ours;
  if (theirs > 0) {
    state.counters["openpyxl_s"] = theirs;
    state.counters["ratio"] = ours / theirs;
  } else {
    state.SetLabel("python3-openpyxl not available: no ratio");
  }
}
BENCHMARK(BM_ExportAgainstOpenpyxl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ImportIntoSqlite(benchmark::State& state) {
  Scratch scratch;
  const fs::path book = scratch.dir / "book.xlsx";
  exportOnce(book, rows(gImportRows));
  std::string fields, columns;
  for (int32_t c = 0; c < kColumns; ++c) {
    fields += (c ? "," : "") + std::string("T.F") + std::to_string(c);
    columns += (c ? "," : "") + std::to_string(c + 1);
  }
  for (auto _ : state) {
    state.PauseTiming();
    testing::RecordedDatabase db("CREATE TABLE T (F0,F1,F2,F3,F4,F5,F6,F7,F8,F9);");
    state.ResumeTiming();
    ExcelImportRequest request;
    request.FilePath = book;
    request.SheetName = "Sheet1";
    request.HeadIndex = "1";
    request.SoucreIndex = columns;
    request.SaveColumnGroup = fields;
    TThreadExcelHelper worker(db.sql(), request, [](const std::string&) {});
    while (!worker.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!worker.Success()) state.SkipWithError("the import failed");
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(gImportRows) * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportIntoSqlite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Resident KiB of this process now.
std::int64_t residentKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  return 0;
}

// Reading an export back whole, in a process of its own so that its peak memory is the
// reading's: seconds and MiB above what the process held before; negative when it failed.
std::pair<double, double> readBackInChild(const fs::path& book) {
  int channel[2];
  if (pipe(channel) != 0) return {-1, -1};
  const pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    const std::int64_t before = residentKib();
    const auto start = std::chrono::steady_clock::now();
    double result[2] = {-1, -1};
    try {
      const platform::excel::Workbook read = platform::excel::openWorkbook(book);
      result[0] = seconds(std::chrono::steady_clock::now() - start);
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      result[1] = static_cast<double>(usage.ru_maxrss - before) / 1024;
    } catch (const std::exception&) {
    }
    (void)!write(channel[1], result, sizeof result);
    _exit(0);
  }
  close(channel[1]);
  double result[2] = {-1, -1};
  if (read(channel[0], result, sizeof result) != sizeof result) result[0] = result[1] = -1;
  close(channel[0]);
  waitpid(pid, nullptr, 0);
  return {result[0], result[1]};
}

void BM_ReadExportBack(benchmark::State& state) {
  Scratch scratch;
  const fs::path book = scratch.dir / "book.xlsx";
  exportOnce(book, rows(gRows));
  for (auto _ : state) {
    const auto [took, peakMib] = readBackInChild(book);
    if (took < 0) {
      state.SkipWithError("the export cannot be read back");
      return;
    }
    state.SetIterationTime(took);
    state.counters["peak_MiB"] = peakMib;
  }
  state.counters["rows"] = gRows;
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(book)) / (1 << 20);
}
BENCHMARK(BM_ReadExportBack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // --rows=N sets the size; the rest goes to the benchmark library.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--rows=", 0) == 0) gRows = gImportRows = std::stoi(arg.substr(7));
    else argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
