/*
 * Times a daily price history on its way from Frame to JSON text, with the source rows built once
 * before the timed loop.
 */
#include <benchmark/benchmark.h>

#include "frame/dataset.h"

namespace {

tavrix::Frame history(int rows) {
  tavrix::Frame f({"日期", "指数代码", "收盘价", "成交量"});
  for (int i = 0; i < rows; ++i) {
    // Each 50th row, from row 0, has an empty volume: 150 gaps in 7,500 rows.
    f.add_row({tavrix::Date{7000 + i}, std::string("000300"), 3000.0 + i * 0.5,
               i % 50 == 0 ? tavrix::Value{} : tavrix::Value{1.0e8 + i}});
  }
  return f;
}

// A history reply: gap fill, then the Dataset as JSON text.
void BM_HistoryToJson(benchmark::State& state) {
  auto source = history(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string out;
    tavrix::df_to_dataset(tavrix::fill_gaps(source)).append_json(out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HistoryToJson)->Arg(7500);

}  // namespace
