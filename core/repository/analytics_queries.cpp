// The analytics computed from the stored histories: returns, volatility and drawdowns of
// indexes and the correlation of their daily returns. The arithmetic is DuckDB's (window
// functions, as-of joins and aggregates); the code here only binds the codes and reads the
// answers into their records.
#include <cmath>
#include <unordered_map>

#include "repository/query_text.h"
#include "repository/repository.h"

namespace tavrix {
namespace {

using query_text::check_distinct;

std::optional<double> number_cell(const Value& v) {
  if (const auto* d = std::get_if<double>(&v)) {
    if (std::isfinite(*d)) return *d;
  }
  if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<Date> date_cell(const Value& v) {
  if (const auto* d = std::get_if<Date>(&v)) return *d;
  return std::nullopt;
}

std::string text_cell(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

//! "$code0, $code1, …" for `n` codes.
std::string code_list(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i ? ", $code" : "$code") + std::to_string(i);
  return out;
}

//! The usable closes of `n` indexes (`$code0`, …) up to `$end_date` when `bounded`: code, d, c,
//! name.
std::string closes_cte(size_t n, bool bounded) {
  return "WITH t AS (SELECT 指数代码 AS code, 日期 AS d, 收盘价 AS c, 指数名称 AS name "
         "FROM index_trade WHERE 指数代码 IN (" +
         code_list(n) + ") AND 收盘价 > 0" + (bounded ? " AND 日期 <= $end_date" : "") + ")";
}

// One row per index and period. dd holds every day's drawdown from the running peak and the
// last day the close stood at that peak; the largest drawdown's trough is its first day at
// the minimum, its recovery the first later day at or above the peak.
constexpr std::string_view STATISTICS_QUERY = R"(,
s AS (SELECT code, d, c,
        c / lag(c) OVER (PARTITION BY code ORDER BY d) - 1 AS r,
        max(c) OVER (PARTITION BY code ORDER BY d ROWS UNBOUNDED PRECEDING) AS peak
      FROM t),
dd AS (SELECT *, c / peak - 1 AS dd,
         max(CASE WHEN c = peak THEN d END)
           OVER (PARTITION BY code ORDER BY d ROWS UNBOUNDED PRECEDING) AS peak_d
       FROM s),
e AS (SELECT code, min(d) AS first_d, max(d) AS end_d, arg_max(c, d) AS end_c,
        min(dd) AS mdd, arg_max(dd, d) AS cur_dd, arg_max(peak_d, d) AS cur_peak_d
      FROM dd GROUP BY code),
names AS (SELECT code, arg_max(name, d) AS name FROM t GROUP BY code),
tr AS (SELECT dd.code, min(dd.d) AS trough_d FROM dd JOIN e ON dd.code = e.code AND dd.dd = e.mdd
       WHERE e.mdd < 0 GROUP BY dd.code),
mx AS (SELECT tr.code, tr.trough_d, dd.peak_d, dd.peak FROM tr
       JOIN dd ON dd.code = tr.code AND dd.d = tr.trough_d),
rec AS (SELECT mx.code, min(dd.d) AS recovery_d FROM mx
        JOIN dd ON dd.code = mx.code AND dd.d > mx.trough_d AND dd.c >= mx.peak GROUP BY mx.code),
p AS (SELECT e.code, e.end_d, e.end_c, y.ord, y.label,
        CASE WHEN y.years IS NULL THEN e.first_d
             ELSE CAST(e.end_d - to_years(y.years) AS DATE) END AS from_d
      FROM e CROSS JOIN (VALUES (1, '近1年', 1), (2, '近3年', 3), (3, '近5年', 5), (4, '近10年', 10),
                                (5, '成立以来', NULL)) y(ord, label, years)),
b AS (SELECT p.*, t.d AS base_d, t.c AS base_c FROM p ASOF LEFT JOIN t
      ON p.code = t.code AND p.from_d >= t.d),
v AS (SELECT b.code, b.ord, stddev_samp(dd.r) * sqrt(252) * 100 AS vol FROM b
      JOIN dd ON dd.code = b.code AND dd.d > b.base_d GROUP BY b.code, b.ord)
SELECT e.code, names.name, e.first_d, e.end_d, e.end_c, b.label, b.base_d,
  (b.end_c / b.base_c - 1) * 100 AS total_return,
  CASE WHEN b.end_d - b.base_d >= 365
       THEN (pow(b.end_c / b.base_c, 365.25 / (b.end_d - b.base_d)) - 1) * 100 END AS annualised,
  v.vol, e.mdd * 100 AS mdd, mx.peak_d, mx.trough_d, rec.recovery_d,
  e.cur_dd * 100 AS cur_dd, CASE WHEN e.cur_dd < 0 THEN e.cur_peak_d END AS cur_peak_d
FROM e JOIN names ON names.code = e.code JOIN b ON b.code = e.code
LEFT JOIN v ON v.code = b.code AND v.ord = b.ord
LEFT JOIN mx ON mx.code = e.code LEFT JOIN rec ON rec.code = e.code
ORDER BY e.code, b.ord)";

// Every day's drawdown and the return over the year before it (the close against the last
// close on or before the same day a year earlier).
constexpr std::string_view SERIES_QUERY = R"(,
s AS (SELECT code, d, c, CAST(d - INTERVAL 1 YEAR AS DATE) AS year_ago,
        max(c) OVER (PARTITION BY code ORDER BY d ROWS UNBOUNDED PRECEDING) AS peak
      FROM t)
SELECT s.code, s.d AS 日期, (s.c / s.peak - 1) * 100 AS 回撤, (s.c / y.c - 1) * 100 AS 滚动一年收益率
FROM s ASOF LEFT JOIN t y ON s.code = y.code AND s.year_ago >= y.d
ORDER BY s.code, s.d)";

//! The rows of `frame` whose first column is each code, as frames of the other columns.
std::unordered_map<std::string, Frame> split_by_code(const Frame& frame) {
  std::unordered_map<std::string, std::vector<Column>> columns;
  std::vector<std::string> names(frame.columns().begin() + 1, frame.columns().end());
  for (size_t r = 0; r < frame.row_count(); ++r) {
    auto& cols = columns[text_cell(frame.at(r, 0))];
    cols.resize(names.size());
    for (size_t c = 0; c < names.size(); ++c) cols[c].push_back(frame.at(r, c + 1));
  }
  std::unordered_map<std::string, Frame> out;
  for (auto& [code, cols] : columns) out.emplace(code, Frame::from_columns(names, std::move(cols)));
  return out;
}

//! The rows of `n` indexes with a usable close from `$start_date` on, up to `$end_date` when
//! `bounded`.
std::string correlation_where(size_t n, bool bounded) {
  return "指数代码 IN (" + code_list(n) + ") AND 收盘价 > 0 AND 日期 >= $start_date" +
         (bounded ? " AND 日期 <= $end_date" : "");
}

//! Binds the codes as code_list names them.
Params code_params(const std::vector<std::string>& codes) {
  Params params;
  for (size_t i = 0; i < codes.size(); ++i) params.emplace_back("code" + std::to_string(i), codes[i]);
  return params;
}

}  // namespace

namespace analytics_sql {

std::string index_statistics(size_t codes, bool bounded) {
  return closes_cte(codes, bounded) + std::string(STATISTICS_QUERY);
}

std::string index_series(size_t codes, bool bounded) {
  return closes_cte(codes, bounded) + std::string(SERIES_QUERY);
}

// Each pair once (a ≤ b), joined on the days both have a return.
std::string index_correlation(size_t codes, bool bounded) {
  return "WITH t AS (SELECT 指数代码 AS code, 日期 AS d, "
         "收盘价 / lag(收盘价) OVER (PARTITION BY 指数代码 ORDER BY 日期) - 1 AS r "
         "FROM index_trade WHERE " +
         correlation_where(codes, bounded) +
         "), r AS (SELECT * FROM t WHERE r IS NOT NULL) "
         "SELECT a.code, b.code, corr(a.r, b.r), count(*) FROM r a JOIN r b "
         "ON a.d = b.d AND a.code <= b.code GROUP BY a.code, b.code";
}

}  // namespace analytics_sql

std::vector<IndexStatistics> Repository::index_statistics(const std::vector<std::string>& codes,
                                                          std::optional<Date> end) {
  check_distinct(codes);
  if (codes.empty()) return {};
  Params params = code_params(codes);
  if (end) params.emplace_back("end_date", *end);

  db::Connection con = connection();
  db::Transaction tx(con);
  Frame stats = con.read(analytics_sql::index_statistics(codes.size(), end.has_value()), params);
  auto series =
      split_by_code(con.read(analytics_sql::index_series(codes.size(), end.has_value()), params));
  tx.commit();

  std::unordered_map<std::string, IndexStatistics> by_code;
  for (size_t r = 0; r < stats.row_count(); ++r) {
    auto cell = [&](size_t c) -> const Value& { return stats.at(r, c); };
    std::string code = text_cell(cell(0));
    auto [it, first] = by_code.try_emplace(code);
    IndexStatistics& s = it->second;
    if (first) {
      s.code = code;
      s.name = text_cell(cell(1));
      s.first_date = *date_cell(cell(2));
      s.last_date = *date_cell(cell(3));
      s.last_close = number_cell(cell(4)).value_or(0.0);
      s.max_drawdown = {number_cell(cell(10)).value_or(0.0), date_cell(cell(11)),
                        date_cell(cell(12)), date_cell(cell(13))};
      s.current_drawdown = {number_cell(cell(14)).value_or(0.0), date_cell(cell(15)), {}, {}};
      s.series = std::move(series[code]);
    }
    PeriodStatistics& p = s.periods.emplace_back();
    p.label = text_cell(cell(5));
    p.base_date = date_cell(cell(6));
    p.total_return = number_cell(cell(7));
    p.annualised_return = number_cell(cell(8));
    p.annualised_volatility = number_cell(cell(9));
  }
  std::vector<IndexStatistics> out;
  for (const auto& code : codes) {
    if (auto it = by_code.find(code); it != by_code.end()) out.push_back(std::move(it->second));
  }
  return out;
}

IndexCorrelation Repository::index_correlation(const std::vector<std::string>& codes,
                                               const DateRange& range) {
  check_distinct(codes);
  IndexCorrelation out;
  out.codes = codes;
  size_t n = codes.size();
  out.names.assign(n, "");
  out.correlation.assign(n, std::vector<std::optional<double>>(n));
  out.common_days.assign(n, std::vector<int64_t>(n, 0));
  if (codes.empty()) return out;

  Params params = code_params(codes);
  params.emplace_back("start_date", range.start);
  if (range.end) params.emplace_back("end_date", *range.end);
  std::string sql = analytics_sql::index_correlation(codes.size(), range.end.has_value());
  std::string names_sql = "SELECT 指数代码, arg_max(指数名称, 日期) FROM index_trade WHERE " +
                          correlation_where(codes.size(), range.end.has_value()) +
                          " GROUP BY 指数代码";

  db::Connection con = connection();
  db::Transaction tx(con);
  Frame pairs = con.read(sql, params);
  Frame names = con.read(names_sql, params);
  tx.commit();

  std::unordered_map<std::string, size_t> index_of;
  for (size_t i = 0; i < n; ++i) index_of.emplace(codes[i], i);
  for (size_t r = 0; r < names.row_count(); ++r) {
    out.names[index_of.at(text_cell(names.at(r, 0)))] = text_cell(names.at(r, 1));
  }
  for (size_t r = 0; r < pairs.row_count(); ++r) {
    size_t i = index_of.at(text_cell(pairs.at(r, 0)));
    size_t j = index_of.at(text_cell(pairs.at(r, 1)));
    int64_t days = std::get<int64_t>(pairs.at(r, 3));
    std::optional<double> rho = days >= 2 ? number_cell(pairs.at(r, 2)) : std::nullopt;
    out.correlation[i][j] = out.correlation[j][i] = rho;
    out.common_days[i][j] = out.common_days[j][i] = days;
  }
  return out;
}

}  // namespace tavrix
