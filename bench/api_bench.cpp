// The envelope of a large tabular reply: written straight to JSON text versus through a Json tree.
#include <benchmark/benchmark.h>

#include "api/api.h"

namespace {

// Rows fall on consecutive days from day 7000 after 1970-01-01, which is 1989-03-02, and most
// numeric cells change with the row, so the text differs from row to row.
tavrix::Dataset history(int rows) {
  tavrix::Frame f({"日期", "指数代码", "指数名称", "开盘价", "收盘价", "最高价", "最低价", "涨跌幅",
                   "成交量", "成交金额"});
  for (int i = 0; i < rows; ++i) {
    f.add_row({tavrix::Date{7000 + i}, std::string("000300"), std::string("沪深300"), 3000.0 + i,
               3001.5 + i, 3010.25 + i, 2990.75 + i, 0.0123, 1.0e8 + i, 2.5e11 + i});
  }
  return tavrix::df_to_dataset(std::move(f));
}

void BM_EnvelopeFastPath(benchmark::State& state) {
  // The reply is built once, before the loop, so the timing covers serialisation and not building
  // the frame or the envelope.
  auto reply = tavrix::Api::_success_response("", history(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto text = reply.to_json_text();
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EnvelopeFastPath)->Arg(7500)->Unit(benchmark::kMillisecond);

void BM_EnvelopeThroughJsonTree(benchmark::State& state) {
  auto reply = tavrix::Api::_success_response("", history(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    // The tree is made again in each iteration, so its construction counts as well as its dump.
    auto text = tavrix::dump(reply.to_dict());
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EnvelopeThroughJsonTree)->Arg(7500)->Unit(benchmark::kMillisecond);

}  // namespace
