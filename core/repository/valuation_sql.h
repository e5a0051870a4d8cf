#pragma once

// The statements of the valuation reads (valuation_queries.cpp), for the benchmark that runs
// them raw beside the operations.

#include <string>
#include <vector>

namespace tavrix::valuation_sql {

//! valuation_summaries of `keys` series ($c{i}, $s{i}, $m{i}, $b{i}: code, source, metric,
//! basis) over windows of these lengths in years (0: the whole series); `premium` when a key is
//! 股权风险溢价 (the yields are read only then), `bands` for the quantile lines.
std::string summaries(size_t keys, const std::vector<int>& window_years, bool premium, bool bands);
//! valuation_values: $code, $source, $basis, $start_date, $metric unless `premium`, $end_date
//! when `bounded`.
std::string values(bool premium, bool bounded);
//! valuation_series of `codes` codes ($code0, …).
std::string series(size_t codes);

}  // namespace tavrix::valuation_sql
