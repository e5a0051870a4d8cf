// Cost of reading one workbook sheet of the kind the sources send, beside the request that
// brings it (typically 50–300 ms to these hosts). An .xls sheet is read by the reading program
// in a process of its own: its cost is the process start plus FreeXL's parse; an .xlsx sheet
// is read in this process and shown for comparison.
#include <benchmark/benchmark.h>

#include "format/spreadsheet.h"
#include "support/fixture_server.h"

namespace {

void read_sheets(benchmark::State& state, const std::string& file) {
  const std::string bytes = tavrix::test::fixture(file);
  size_t cells = 0;
  for (auto _ : state) {
    auto rows = tavrix::read_first_sheet(bytes);
    cells = rows.size() * (rows.empty() ? 0 : rows.front().size());
    benchmark::DoNotOptimize(rows);
  }
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

// A CSI closing-weight sheet (.xls, 61 rows × 10 columns).
void BM_XlsWeightSheet(benchmark::State& state) {
  read_sheets(state, "csindex/000300closeweight.xls");
}
BENCHMARK(BM_XlsWeightSheet)->Unit(benchmark::kMillisecond);

// A CNI sample sheet (.xls).
void BM_XlsSampleSheet(benchmark::State& state) {
  read_sheets(state, "cnindex/399006-2024-12.xls");
}
BENCHMARK(BM_XlsSampleSheet)->Unit(benchmark::kMillisecond);

// A CNI sample sheet (.xlsx), read in this process.
void BM_XlsxSampleSheet(benchmark::State& state) {
  read_sheets(state, "cnindex/399001-2024-12.xlsx");
}
BENCHMARK(BM_XlsxSampleSheet)->Unit(benchmark::kMillisecond);

}  // namespace
