// index_valuation: the writes of the valuation run and the reads of the valuation views. Where
// a value stands in its history is counted by DuckDB (window bounds, filtered aggregates,
// quantiles and an as-of join with the bond yields); the code here binds the series and reads
// the answers into their records.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "repository/query_text.h"
#include "repository/repository.h"
#include "repository/valuation_sql.h"

namespace tavrix {
namespace {

using query_text::date_cell;
using query_text::number_cell;

// Null or a cell of another type reads as 0, so a window whose aggregates found no row (a left
// join gives null counts) comes out with 0 days.
int64_t whole_cell(const Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  return 0;
}

// Null counts as false. The short-span flag is null when a window has no usable day, and the
// zero-day test in valuation_summaries then settles the state before the flag is looked at.
bool flag_cell(const Value& v) {
  const auto* b = std::get_if<bool>(&v);
  return b && *b;
}

// The 10-year yields that the equity-risk premium subtracts: yd, y.
constexpr std::string_view YIELDS_CTE =
    "y AS (SELECT 日期 AS yd, 中国国债收益率10年 AS y FROM national_bond "
    "WHERE 中国国债收益率10年 IS NOT NULL)";

// After keys(k, code, src, metric, basis, erp, stored) and y: yf(d, erp, y) holds the yield in
// force on every calendar day from the first stored yield to the day after tomorrow (the last one
// on or before it), with erp true, so that the premium's days find theirs by an equi-join.
constexpr std::string_view FILLED_YIELDS_CTE = R"(,
yf AS (SELECT c.d, true AS erp,
         last_value(y.y IGNORE NULLS) OVER (ORDER BY c.d ROWS UNBOUNDED PRECEDING) AS y
       FROM (SELECT CAST(range AS DATE) AS d
             FROM range((SELECT min(yd) FROM y), current_date + 2, INTERVAL 1 DAY)) c
       LEFT JOIN y ON y.yd = c.d))";

// After keys (and yf when a premium is asked for): s(k, d, x, v, ok) holds every stored day of
// each series, x the stored figure (the PE for the premium), v the series' value and ok whether
// the day counts for percentiles.
constexpr std::string_view SERIES_CTE = R"(,
s AS (SELECT keys.k, v.日期 AS d, v.值 AS x, {value} AS v, {usable} AS ok
      FROM keys JOIN index_valuation v ON v.指数代码 = keys.code AND v.来源 = keys.src
        AND v.指标 = keys.stored AND v.口径 = keys.basis{yields}))";

// After s and wins(ord, years): one row per series and window with the latest value and the
// counts of the window, each series' rows read in one grouped pass per window; the trading days
// are counted once per index and window bounds — the index's stored dates in the window, or the
// series' own when the index has no stored history at all.
constexpr std::string_view SUMMARY_QUERY = R"(,
e AS (SELECT k, max(d) AS end_d, min(d) AS start_d, arg_max(v, d) AS cur, arg_max(x, d) AS cur_x
      FROM s GROUP BY k),
w AS (SELECT e.*, wins.ord,
        CASE WHEN wins.years = 0 THEN e.start_d
             ELSE CAST(e.end_d - to_years(wins.years) AS DATE) + 1 END AS from_d
      FROM e CROSS JOIN wins),
a AS (SELECT w.k, w.ord, count(*) AS rows_n,
        count(*) FILTER (WHERE s.ok) AS n,
        min(s.d) FILTER (WHERE s.ok) AS first_d,
        count(*) FILTER (WHERE s.ok AND s.v < w.cur) AS below,
        count(*) FILTER (WHERE s.ok AND s.v = w.cur) AS same,
        {bands} AS q
      FROM w JOIN s ON s.k = w.k WHERE s.d >= w.from_d
      GROUP BY w.k, w.ord),
b AS (SELECT DISTINCT keys.code, w.from_d, w.end_d FROM w JOIN keys ON keys.k = w.k),
td AS (SELECT b.code, b.from_d, b.end_d,
         count(*) FILTER (WHERE t.日期 BETWEEN b.from_d AND b.end_d) AS days,
         count(t.日期) > 0 AS has
       FROM b LEFT JOIN index_trade t ON t.指数代码 = b.code GROUP BY ALL)
SELECT w.k, w.ord, w.end_d, w.cur, w.cur_x, a.n, a.first_d,
       (a.below + 0.5 * a.same) / a.n * 100 AS pct,
       a.q[1], a.q[2], a.q[3],
       CASE WHEN td.has THEN td.days ELSE coalesce(a.rows_n, 0) END AS trading,
       a.first_d > CAST(w.end_d - INTERVAL 3 YEAR AS DATE) AS short_span
FROM w JOIN keys ON keys.k = w.k
LEFT JOIN a ON a.k = w.k AND a.ord = w.ord
LEFT JOIN td ON td.code = keys.code AND td.from_d = w.from_d AND td.end_d = w.end_d
ORDER BY w.k, w.ord)";

// The tables the summaries read; the series list reads index_valuation alone.
const std::vector<std::string_view>& summary_tables() {
  // Built on the first call, so the table definitions are not touched during static
  // initialization. A table newly read by SUMMARY_QUERY or the yields belongs in this list too,
  // since remembered is told of the tables from here.
  static const std::vector<std::string_view> tables{
      IndexValuation::table().name, IndexTrade::table().name, NationalBond::table().name};
  return tables;
}

// The search resumes behind the inserted text, so a replacement is never scanned again. `hole`
// must not be empty: an empty one matches at every position and the loop would not end.
void replace_all(std::string& text, std::string_view hole, std::string_view with) {
  for (size_t at = text.find(hole); at != std::string::npos; at = text.find(hole, at)) {
    text.replace(at, hole.size(), with);
    at += with.size();
  }
}

// The keys of valuation_sql::summaries bound into `params`.
void bind_keys(const std::vector<ValuationSeriesKey>& keys, Params& params) {
  // The number i in the parameter names must match the one valuation_sql::summaries writes into
  // the statement; key 2 binds c2, s2, m2 and b2.
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string n = std::to_string(i);
    params.emplace_back("c" + n, keys[i].code);
    params.emplace_back("s" + n, keys[i].source);
    params.emplace_back("m" + n, keys[i].metric);
    params.emplace_back("b" + n, keys[i].basis);
  }
}

// Sort rank of valuation_series: PE, then PB, then everything else on one level, where the number
// of days decides.
int metric_rank(const std::string& metric) {
  if (metric == VALUATION_METRIC_PE) return 0;
  if (metric == VALUATION_METRIC_PB) return 1;
  return 2;
}

}  // namespace

namespace valuation_sql {

// Builds one statement for all series and windows. Each key's position becomes k and each window's
// position ord; both come back as the first two result columns, so the caller can place a row
// without comparing texts. At least one key and one window are needed, since an empty VALUES list
// is no valid SQL.
std::string summaries(size_t keys, const std::vector<int>& window_years, bool premium, bool bands) {
  std::string sql = "WITH given(k, code, src, metric, basis) AS (VALUES ";
  for (size_t i = 0; i < keys; ++i) {
    std::string n = std::to_string(i);
    sql += (i ? ", (" : "(") + n + ", $c" + n + "::VARCHAR, $s" + n + "::VARCHAR, $m" + n +
           "::VARCHAR, $b" + n + "::VARCHAR)";
  }
  // A premium key reads the PE rows through `stored`, while `erp` remembers that its figures still
  // have to be converted.
  sql +=
      "), keys AS (SELECT *, metric = '股权风险溢价' AS erp, "
      "CASE WHEN metric = '股权风险溢价' THEN 'PE' ELSE metric END AS stored FROM given)";
  // The years are integers and go into the text as literals; the key texts are bound as parameters
  // instead.
  sql += ", wins(ord, years) AS (VALUES ";
  for (size_t i = 0; i < window_years.size(); ++i) {
    sql += (i ? ", (" : "(") + std::to_string(i) + ", " + std::to_string(window_years[i]) + ")";
  }
  sql += ")";
  std::string series(SERIES_CTE);
  if (premium) {
    sql += ", " + std::string(YIELDS_CTE) + std::string(FILLED_YIELDS_CTE);
    // The premium is computed per day: a PE of 20 with a yield of 1.8 gives 100 / 20 - 1.8 = 3.2.
    // A PE of zero or less falls through the CASE to null, so there is no division by zero.
    replace_all(series, "{value}",
                "CASE WHEN NOT keys.erp THEN v.值 WHEN v.值 > 0 THEN 100 / v.值 - yf.y END");
    // The test looks at the stored figure, not the result: a PE of 80 with a yield of 1.8 gives
    // -0.55, a negative premium that still counts.
    replace_all(series, "{usable}", "v.值 > 0 AND (NOT keys.erp OR yf.y IS NOT NULL)");
    // yf carries erp = true in all its rows, so days of other metrics match none of them, and the
    // left join keeps those days with a null yield.
    replace_all(series, "{yields}", "\n      LEFT JOIN yf ON yf.d = v.日期 AND yf.erp = keys.erp");
  } else {
    replace_all(series, "{value}", "v.值");
    replace_all(series, "{usable}", "v.值 > 0");
    replace_all(series, "{yields}", "");
  }
  std::string summary(SUMMARY_QUERY);
  // Without bands the column is a null list, so q[1] to q[3] read as null and the result columns
  // keep their positions for the reader.
  replace_all(
      summary, "{bands}",
      bands ? "quantile_cont(s.v, [0.2, 0.5, 0.8]) FILTER (WHERE s.ok)" : "CAST(NULL AS DOUBLE[])");
  return sql + series + summary;
}

// The start date limits the PE rows but not the yields, so the first day can still take a yield
// published before the range. The as-of join is an inner one: days before the first stored yield
// drop out of the premium.
std::string values(bool premium, bool bounded) {
  std::string until = bounded ? " AND 日期 <= $end_date" : "";
  std::string series;
  if (premium) {
    series = "WITH " + std::string(YIELDS_CTE) +
             ", raw AS (SELECT 日期 AS d, 值 AS x FROM index_valuation WHERE 指数代码 = $code "
             "AND 来源 = $source AND 指标 = 'PE' AND 口径 = $basis AND 值 > 0 "
             "AND 日期 >= $start_date" +
             until +
             "), s AS (SELECT raw.d, 100 / raw.x - y.y AS v FROM raw ASOF JOIN y ON raw.d >= y.yd)";
  } else {
    series =
        "WITH s AS (SELECT 日期 AS d, 值 AS v FROM index_valuation WHERE 指数代码 = $code "
        "AND 来源 = $source AND 指标 = $metric AND 口径 = $basis AND 日期 >= $start_date" +
        until + ")";
  }
  // The left join keeps valuation days that have no stored close; their 收盘 is null.
  return series +
         " SELECT s.d AS 日期, s.v AS 值, t.收盘价 AS 收盘 FROM s "
         "LEFT JOIN index_trade t ON t.指数代码 = $code AND t.日期 = s.d ORDER BY s.d";
}

// The names $code0, $code1, … must agree with those query_text::in_list binds for the prefix
// "code". With no codes the IN list would be empty, which is why valuation_series returns before
// calling this.
std::string series(size_t codes) {
  std::string list;
  for (size_t i = 0; i < codes; ++i) list += (i ? ", $code" : "$code") + std::to_string(i);
  return "SELECT 指数代码, 指标, 口径, 来源, count(*) AS days, min(日期), max(日期) "
         "FROM index_valuation WHERE 指数代码 IN (" +
         list + ") GROUP BY 指数代码, 指标, 口径, 来源 ORDER BY 指数代码, 来源, 口径";
}

}  // namespace valuation_sql

// Rows without a number are dropped before the upsert, so a missing figure cannot overwrite a
// stored one. The position of 值 is taken from the table and used on `rows`, so the frame's columns
// must stand in the table's order.
void Repository::save_index_valuation(const Frame& rows) {
  const TableDef& table = IndexValuation::table();
  size_t value = table.column_index("值");
  std::vector<std::vector<Value>> kept;
  for (size_t r = 0; r < rows.row_count(); ++r) {
    if (!number_cell(rows.at(r, value))) continue;
    kept.push_back(rows.row(r));
  }
  if (kept.empty()) return;
  // On a conflict just the figure is replaced; the other columns of the stored row stay as they
  // were.
  save_frame(table, Frame::from_rows(table.column_names(), std::move(kept)), false,
             "DO UPDATE SET 值 = excluded.值");
}

std::vector<ValuationSeriesInfo> Repository::valuation_series(
    const std::vector<std::string>& codes) {
  if (codes.empty()) return {};
  Params params;
  query_text::in_list("code", codes, params);
  std::string sql = valuation_sql::series(codes.size());
  Frame f = remembered(sql, params, {IndexValuation::table().name});
  std::vector<ValuationSeriesInfo> out;
  for (size_t r = 0; r < f.row_count(); ++r) {
    // The cells follow the field order of ValuationSeriesInfo (code, metric, basis, source), which
    // differs from that of ValuationSeriesKey, where the source comes second.
    out.push_back({to_text(f.at(r, 0)), to_text(f.at(r, 1)), to_text(f.at(r, 2)),
                   to_text(f.at(r, 3)), whole_cell(f.at(r, 4)),
                   date_cell(f.at(r, 5)).value_or(Date{}), date_cell(f.at(r, 6)).value_or(Date{})});
  }
  // emplace keeps the first position when a code is given twice. The IN list guarantees that each
  // returned code is found here.
  std::unordered_map<std::string, size_t> position;
  for (size_t i = 0; i < codes.size(); ++i) position.emplace(codes[i], i);
  // Order: the caller's order of codes, then the metric, then the longest series first, hence the
  // negated days. A PE series of 3000 days precedes one of 500, and both precede PB. Equal entries
  // keep the statement's order by source and basis.
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
    return std::tuple(position[a.code], metric_rank(a.metric), -a.days) <
           std::tuple(position[b.code], metric_rank(b.metric), -b.days);
  });
  return out;
}

// max over no rows still yields one row holding null, so reading cell (0, 0) is valid and an empty
// series gives nullopt. The metric is matched as it stands, without the switch from premium to PE
// that valuation_values makes.
std::optional<Date> Repository::valuation_last_date(const ValuationSeriesKey& key) {
  Frame f = read_sql_query(
      "SELECT max(日期) FROM index_valuation WHERE 指数代码 = $code AND 来源 = $source "
      "AND 指标 = $metric AND 口径 = $basis",
      {{"code", key.code}, {"source", key.source}, {"metric", key.metric}, {"basis", key.basis}});
  return date_cell(f.at(0, 0));
}

Frame Repository::valuation_values(const ValuationSeriesKey& key, const DateRange& range) {
  bool premium = key.metric == VALUATION_METRIC_ERP;
  Params params{{"code", key.code},
                {"source", key.source},
                {"basis", key.basis},
                {"start_date", range.start}};
  // The premium statement has 'PE' written in and no $metric; the parameters bound here have to
  // match the placeholders that valuation_sql::values writes for the same two flags.
  if (!premium) params.emplace_back("metric", key.metric);
  if (range.end) params.emplace_back("end_date", *range.end);
  return read_sql_query(valuation_sql::values(premium, range.end.has_value()), params);
}

// First fills an answer of "无数据" for every key and window, then overwrites those the query
// returns. A series without stored days yields no row at all and so keeps the prefilled answer.
std::vector<ValuationSummary> Repository::valuation_summaries(
    const std::vector<ValuationSeriesKey>& keys, const std::vector<ValuationWindowSpan>& windows,
    bool bands) {
  std::vector<ValuationSummary> out;
  for (const auto& key : keys) {
    ValuationSummary summary{key, std::nullopt, std::nullopt, "无数据", {}};
    for (const auto& window : windows) {
      summary.windows.push_back({window.label, "无数据", std::nullopt, 0, 0, std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt});
    }
    out.push_back(std::move(summary));
  }
  if (keys.empty() || windows.empty()) return out;

  Params params;
  bind_keys(keys, params);
  std::vector<int> years;
  for (const auto& w : windows) years.push_back(w.years);
  // One premium key is enough to bring the yields into the statement for all keys.
  bool premium = std::any_of(keys.begin(), keys.end(),
                             [](const auto& k) { return k.metric == VALUATION_METRIC_ERP; });
  std::string sql = valuation_sql::summaries(keys.size(), years, premium, bands);
  Frame f = remembered(sql, params, summary_tables());

  for (size_t r = 0; r < f.row_count(); ++r) {
    // k and ord are positions in `keys` and `windows`; at() throws on a number out of range
    // instead of writing elsewhere.
    ValuationSummary& summary = out.at(static_cast<size_t>(whole_cell(f.at(r, 0))));
    ValuationWindow& window = summary.windows.at(static_cast<size_t>(whole_cell(f.at(r, 1))));
    // These summary fields repeat in each window row of a series with the same content, so writing
    // them again per row changes nothing.
    summary.date = date_cell(f.at(r, 2));
    summary.value = number_cell(f.at(r, 3));
    std::optional<double> stored = number_cell(f.at(r, 4));
    // A zero is a loss for PE, PB and the premium's PE, but not for a dividend yield, which may
    // well be zero.
    bool pe_like = summary.key.metric == VALUATION_METRIC_PE ||
                   summary.key.metric == VALUATION_METRIC_PB ||
                   summary.key.metric == VALUATION_METRIC_ERP;
    bool loss = pe_like && stored && *stored <= 0;
    summary.state = loss ? "亏损" : summary.value ? "正常" : "无数据";
    // arg_max skips null values, so with a PE of zero or less on the last day the premium found
    // may belong to an earlier day. It is cleared so that it is not shown under the last date.
    if (summary.key.metric == VALUATION_METRIC_ERP && loss) summary.value.reset();

    window.days = whole_cell(f.at(r, 5));
    window.first = date_cell(f.at(r, 6));
    window.trading_days = whole_cell(f.at(r, 11));
    bool short_span = flag_cell(f.at(r, 12));
    // The loss comes first because the premium's value has just been cleared and would otherwise
    // be reported as "无数据".
    if (loss) {
      window.state = "亏损";
    } else if (window.days == 0 || !summary.value) {
      // Also guards the percentile, whose divisor is the number of usable days.
      window.state = "无数据";
    } else if (short_span || static_cast<double>(window.days) < 0.8 * window.trading_days) {
      // With 1200 trading days at least 960 usable ones are needed. For a last date of 2024-06-28
      // a first usable day of 2021-06-29 is too short, while 2021-06-28 is enough.
      window.state = "历史太短";
    } else {
      window.state = "正常";
      // Equal days count half: 249 days below and 2 equal out of 1000 give (249 + 1) / 1000 * 100
      // = 25.
      window.percentile = number_cell(f.at(r, 7));
      window.p20 = number_cell(f.at(r, 8));
      window.p50 = number_cell(f.at(r, 9));
      window.p80 = number_cell(f.at(r, 10));
    }
  }
  return out;
}

// Compares `close` with the newest stored close alone; an earlier day with the same close is not
// found. Both aggregates share one filter, so date and close come from the same row.
std::optional<Date> Repository::trade_date_of_close(const std::string& code, double close) {
  Frame f = read_sql_query(
      "SELECT arg_max(日期, 日期) FILTER (WHERE 收盘价 IS NOT NULL), "
      "arg_max(收盘价, 日期) FILTER (WHERE 收盘价 IS NOT NULL) "
      "FROM index_trade WHERE 指数代码 = $code",
      {{"code", code}});
  auto date = date_cell(f.at(0, 0));
  auto stored = number_cell(f.at(0, 1));
  // The tolerance absorbs rounding to two decimals: 3000.12 matches a stored 3000.123 but not
  // 3000.13.
  if (!date || !stored || std::fabs(*stored - close) >= 0.005) return std::nullopt;
  return date;
}

// The name in index_list wins over the latest one in index_trade. Scalar subqueries give null when
// nothing matches, so there is one row to read even for an unknown code; null and empty names are
// both passed over.
std::optional<std::string> Repository::index_name(const std::string& code) {
  Frame f = read_sql_query(
      "SELECT (SELECT first(名称) FROM index_list WHERE 代码 = $code), "
      "(SELECT arg_max(指数名称, 日期) FROM index_trade WHERE 指数代码 = $code)",
      {{"code", code}});
  for (size_t c = 0; c < 2; ++c) {
    if (const auto* s = std::get_if<std::string>(&f.at(0, c)); s && !s->empty()) return *s;
  }
  return std::nullopt;
}

}  // namespace tavrix
