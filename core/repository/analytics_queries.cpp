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
using query_text::date_cell;
using query_text::number_cell;

std::string text_cell(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

//! The dates of a one-column answer.
std::vector<Date> date_list(const Frame& dates) {
  std::vector<Date> out;
  for (const auto& v : dates.column(0)) out.push_back(std::get<Date>(v));
  return out;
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

// Over t(code, d, c, …): every day's return and running peak, both from one window (one sort
// of the closes); read again by the sums and the drawdown's dates below.
constexpr std::string_view RETURNS_AND_PEAKS = R"(,
s AS MATERIALIZED (SELECT *, c / lag(c) OVER w - 1 AS r,
        max(c) OVER (w ROWS UNBOUNDED PRECEDING) AS peak
      FROM t WINDOW w AS (PARTITION BY code ORDER BY d)))";

// After s and e(key, mdd), mdd the lowest c / peak - 1, both by the column `key`: each one's
// largest drawdown, if it has one. Its trough is the first day at that fall (tr, with the peak it
// fell from); its peak the last day on or before the trough at that peak; its recovery the first
// later day at or above it (none while not regained). Plain aggregates over s joined to one row
// per key: no second window.
std::string largest_drawdown(std::string_view key) {
  std::string sql = R"(,
tr AS (SELECT s.{key}, min(s.d) AS trough_d, arg_min(s.peak, s.d) AS p
       FROM s JOIN e ON s.{key} = e.{key} WHERE e.mdd < 0 AND s.c / s.peak - 1 = e.mdd
       GROUP BY s.{key}),
dd AS (SELECT tr.{key}, any_value(tr.trough_d) AS trough_d,
         max(s.d) FILTER (WHERE s.d <= tr.trough_d AND s.c = tr.p) AS peak_d,
         min(s.d) FILTER (WHERE s.d > tr.trough_d AND s.c >= tr.p) AS recovery_d
       FROM s JOIN tr ON s.{key} = tr.{key} GROUP BY tr.{key}))";
  for (size_t at; (at = sql.find("{key}")) != std::string::npos;) sql.replace(at, 5, key);
  return sql;
}

// One row per index and period, after closes_cte. ends gives each index's number k (its place
// among the codes), name and last day, and the periods' first days f1 … f10. s takes every
// day's return and running peak index by index: each index's days and closes alone sorted by
// day on their own and read in that order by running windows, which keep one value as they go
// instead of sorting all closes together and walking a tree of maxima for every day. e sums each
// index up in one pass, with its periods' first days joined: each period's base (the last close
// on or before its first day) and the volatility of the returns after it as aggregates filtered
// per period, unrolled from lists below. The current drawdown is the last close against the
// highest; its peak the last day at that high.
std::string statistics_query(size_t n) {
  std::string froms, base_d, base_c, sd, days;
  for (const char* years : {"1", "3", "5", "10"}) {
    std::string f = std::string("f") + years;
    froms += std::string(", CAST(max(d) - INTERVAL ") + years + " YEAR AS DATE) AS f" + years;
    base_d += "max(d) FILTER (WHERE d <= " + f + "), ";
    base_c += "arg_max(c, d) FILTER (WHERE d <= " + f + "), ";
    sd += "stddev_samp(r) FILTER (WHERE d > " + f + "), ";
  }
  // k as the narrowest whole type that holds it: DuckDB groups by a one-byte key in a table
  // indexed by the key itself instead of hashing it.
  const std::string k_type = n < 256 ? "UTINYINT" : "INTEGER";
  for (size_t i = 0; i < n; ++i) {
    days += std::string(i ? "\n  UNION ALL " : "  ") + "SELECT " + std::to_string(i + 1) +
            "::" + k_type + " AS k, d, c, c / lag(c) OVER () - 1 AS r,\n"
            "    max(c) OVER (ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) AS peak\n"
            "  FROM (SELECT d, c FROM t WHERE code = $code" +
            std::to_string(i) + " ORDER BY d)";
  }
  return R"(,
ends AS (SELECT code, CAST(list_position([)" +
         code_list(n) + R"(], code) AS )" + k_type + R"() AS k, arg_max(name, d) AS name,
           max(d) AS end_d)" +
         froms + R"( FROM t GROUP BY code),
s AS MATERIALIZED ()" +
         days + R"(),
e AS (SELECT k, min(d) AS first_d, max(d) AS end_d, arg_min(c, d) AS first_c,
        arg_max(c, d) AS end_c, max(c) AS top, min(c / peak - 1) AS mdd,
        [)" +
         base_d + "min(d)] AS base_d, [" + base_c + "arg_min(c, d)] AS base_c, [" + sd +
         R"(stddev_samp(r)] AS sd,
        max(d) FILTER (WHERE c = peak) AS top_d
      FROM s JOIN ends USING (k) GROUP BY k))" +
         largest_drawdown("k") + R"(
SELECT ends.code, ends.name, e.first_d, e.end_d, e.end_c, y.label, e.base_d[y.ord] AS base_d,
  (e.end_c / e.base_c[y.ord] - 1) * 100 AS total_return,
  CASE WHEN e.end_d - e.base_d[y.ord] >= 365
       THEN (pow(e.end_c / e.base_c[y.ord], 365.25 / (e.end_d - e.base_d[y.ord])) - 1) * 100
       END AS annualised,
  CASE WHEN e.base_d[y.ord] IS NOT NULL THEN e.sd[y.ord] * sqrt(252) * 100 END AS vol,
  e.mdd * 100 AS mdd, dd.peak_d, dd.trough_d, dd.recovery_d,
  (e.end_c / e.top - 1) * 100 AS cur_dd, CASE WHEN e.end_c < e.top THEN e.top_d END AS cur_peak_d
FROM e JOIN ends ON ends.k = e.k LEFT JOIN dd ON dd.k = e.k
  CROSS JOIN (VALUES (1, '近1年'), (2, '近3年'), (3, '近5年'), (4, '近10年'), (5, '成立以来'))
  y(ord, label)
ORDER BY ends.code, y.ord)";
}

// Every day's drawdown and the return over the year before it (the close against the last
// close on or before the same day a year earlier); with `weekly`, only each week's last day.
std::string series_query(bool weekly) {
  return std::string(R"(,
s AS (SELECT code, d, c, CAST(d - INTERVAL 1 YEAR AS DATE) AS year_ago,
        max(c) OVER (PARTITION BY code ORDER BY d ROWS UNBOUNDED PRECEDING) AS peak,
        lead(d) OVER (PARTITION BY code ORDER BY d) AS next_d
      FROM t)
SELECT s.code, s.d AS 日期, (s.c / s.peak - 1) * 100 AS 回撤, (s.c / y.c - 1) * 100 AS 滚动一年收益率
FROM s ASOF LEFT JOIN t y ON s.code = y.code AND s.year_ago >= y.d)") +
         (weekly
              ? "\nWHERE s.next_d IS NULL OR date_trunc('week', s.next_d) > date_trunc('week', s.d)"
              : "") +
         "\nORDER BY s.code, s.d";
}

//! The portfolio's curve beside the benchmark's on the snapshot days: the last snapshot of each
//! China day; r, the return since the previous one (盈亏总和's change over the earlier 市值总和
//! when both have it, else 市值总和's change); p and b, both rebased to 100 on the first day.
//! The benchmark's close on or before each day comes from one ordered pass over the snapshot days
//! and the index's days together (a few dozen snapshot days would make an as-of join a loop over
//! every pair).
std::string curve_ctes(bool bounded) {
  return std::string(R"(WITH snap AS (
  SELECT CAST(创建时间 AS DATE) AS d, 市值总和 AS v, 盈亏总和 AS pl FROM asset_trend
  WHERE 市值总和 > 0 AND CAST(创建时间 AS DATE) >= $start_date)") +
         (bounded ? " AND CAST(创建时间 AS DATE) <= $end_date" : "") + R"(
  QUALIFY row_number() OVER (PARTITION BY CAST(创建时间 AS DATE) ORDER BY 创建时间 DESC, ID DESC) = 1),
sv AS (SELECT d, v, pl, lag(v) OVER (ORDER BY d) AS pv, lag(pl) OVER (ORDER BY d) AS ppl FROM snap),
ret AS (SELECT d, CASE WHEN pv IS NULL THEN NULL
                       WHEN pl IS NOT NULL AND ppl IS NOT NULL THEN (pl - ppl) / pv
                       ELSE v / pv - 1 END AS r FROM sv),
idx AS (SELECT 日期 AS d, 收盘价 AS c FROM index_trade
        WHERE 指数代码 = $benchmark AND 收盘价 > 0 AND 日期 <= (SELECT max(d) FROM ret)),
j AS (SELECT d, r, bd, bc FROM (
        SELECT d, r, snap, last_value(bd IGNORE NULLS) OVER w AS bd,
          last_value(bc IGNORE NULLS) OVER w AS bc
        FROM (SELECT d, r, NULL::DATE AS bd, NULL::DOUBLE AS bc, true AS snap FROM ret
              UNION ALL SELECT d, NULL, d, c, false FROM idx)
        WINDOW w AS (ORDER BY d, snap ROWS UNBOUNDED PRECEDING))
      WHERE snap),
curve AS (SELECT d, r, bd,
  CASE WHEN bool_or(r <= -1) OVER w THEN 0
       ELSE 100 * exp(coalesce(sum(ln(CASE WHEN r > -1 THEN 1 + r END)) OVER w, 0)) END AS p,
  100 * bc / first_value(bc) OVER (ORDER BY d) AS b
  FROM j WINDOW w AS (ORDER BY d ROWS UNBOUNDED PRECEDING)))";
}

//! The two curves as t(code, d, c) for RETURNS_AND_PEAKS.
constexpr std::string_view CURVES_AS_CLOSES = R"(,
t AS (SELECT '组合' AS code, d, p AS c FROM curve WHERE p > 0
      UNION ALL SELECT '基准', d, b FROM curve WHERE b > 0))";

constexpr std::string_view PERFORMANCE_SERIES = R"(
SELECT d AS 日期, p AS 组合, b AS 基准, r * 100 AS 组合区间收益率,
  (b / lag(b) OVER (ORDER BY d) - 1) * 100 AS 基准区间收益率, bd AS 基准日期
FROM curve ORDER BY d)";

// After RETURNS_AND_PEAKS, each curve summed up (e), its largest drawdown, and each month's
// return of each curve (mr): a month runs from the last point before it (the first point for the
// first month) to its own last point.
constexpr std::string_view PERFORMANCE_SUMS = R"(,
e AS (SELECT code, min(d) AS first_d, max(d) AS end_d, arg_min(c, d) AS first_c,
        arg_max(c, d) AS end_c, count(*) AS n, stddev_samp(r) AS sd, min(c / peak - 1) AS mdd
      FROM s GROUP BY code))";

constexpr std::string_view PERFORMANCE_MONTHS = R"(,
m AS (SELECT code, strftime(d, '%Y-%m') AS ym, arg_max(c, d) AS c FROM t GROUP BY code, ym),
f AS (SELECT code, arg_min(c, d) AS c FROM t GROUP BY code),
mr AS (SELECT m.code, m.ym,
         (m.c / coalesce(lag(m.c) OVER (PARTITION BY m.code ORDER BY m.ym), f.c) - 1) * 100 AS r
       FROM m JOIN f ON f.code = m.code))";

// One statement for both, so the curves are worked out once: part 0, one row per curve (its key
// 组合 or 基准); part 1, one row per month (its key the month), both curves' returns side by side.
// Volatility: the returns between points scaled to a year by the mean days between them. The
// benchmark's name stands on each curve's row.
constexpr std::string_view PERFORMANCE_SUMMARY_AND_MONTHS = R"(
SELECT 0 AS part, e.code AS key, e.first_d, e.end_d, (e.end_c / e.first_c - 1) * 100 AS total,
  CASE WHEN e.end_d - e.first_d >= 365
       THEN (pow(e.end_c / e.first_c, 365.25 / (e.end_d - e.first_d)) - 1) * 100 END AS annualised,
  CASE WHEN e.n > 2 THEN e.sd * sqrt(365.25 / ((e.end_d - e.first_d) / (e.n - 1))) * 100 END AS vol,
  e.mdd * 100 AS mdd, dd.peak_d, dd.trough_d, dd.recovery_d,
  (SELECT arg_max(指数名称, 日期) FROM index_trade WHERE 指数代码 = $benchmark) AS name
FROM e LEFT JOIN dd ON dd.code = e.code
UNION ALL
SELECT 1, k.ym, NULL, NULL, pr.r, br.r, NULL, NULL, NULL, NULL, NULL, NULL
FROM (SELECT DISTINCT ym FROM mr) k
LEFT JOIN mr pr ON pr.ym = k.ym AND pr.code = '组合'
LEFT JOIN mr br ON br.ym = k.ym AND br.code = '基准'
ORDER BY part, key)";

// Each fund's days in the range with its previous day's shares; a day's flow needs the three
// figures, else the fund is left out of that day. Days, then periods; the index's close on or
// before each period's last day with fund data stands beside it.
constexpr std::string_view ETF_FLOWS_QUERY = R"(
funds AS (SELECT 股票代码 AS code FROM tracking_fund
          WHERE 跟踪指数 = $code AND regexp_full_match(基金名称, $etf_name)),
fr AS (SELECT s.基金代码 AS fund, s.日期 AS d, s.基金份额 AS shares, s.基金规模 AS size,
           lag(s.基金份额) OVER (PARTITION BY s.基金代码 ORDER BY s.日期) AS prev,
           row_number() OVER (PARTITION BY s.基金代码 ORDER BY s.日期) AS n
         FROM fund_shares s JOIN funds ON funds.code = s.基金代码 WHERE {range}),
fd AS (SELECT fund, d, CASE WHEN shares > 0 AND size IS NOT NULL AND prev IS NOT NULL
                              THEN (shares - prev) * size / shares END AS flow
         FROM fr WHERE n > 1),
periods AS (SELECT CAST(date_trunc('{period}', d) AS DATE) AS p, max(d) AS last_d,
              sum(flow) AS flow, count(flow) AS included, count(*) - count(flow) AS missing,
              string_agg(DISTINCT fund, '、' ORDER BY fund) FILTER (WHERE flow IS NULL) AS missing_funds
            FROM fd GROUP BY p),
idx AS (SELECT 日期, 收盘价 FROM index_trade WHERE 指数代码 = $code AND 收盘价 IS NOT NULL)
SELECT periods.p AS 日期, periods.flow AS 净申购, periods.included AS 计入基金数,
  periods.missing AS 缺数据基金数, periods.missing_funds AS 缺数据基金, idx.收盘价
FROM periods ASOF LEFT JOIN idx ON periods.last_d >= idx.日期 ORDER BY periods.p)";

// The holdings (all, or those `holdings_where` keeps) looked through to their stocks on each day
// of `at_days` (a statement giving the column on_day), or now when it is empty (on_day NULL):
// each index a holding follows is taken at its last stored constituent date on or before the
// day (its latest date now). w(on_day, id, holding, value, code, name, w) holds each holding's
// stocks: the constituents of that date (权重 in percent), or a 股票 holding without an index as
// 100% of its own code on every day. The key of index_constituent makes each stock appear once
// per holding and day.
std::string look_through_ctes(std::string_view holdings_where, std::string_view at_days) {
  bool now = at_days.empty();
  std::string sql =
      "WITH h AS (SELECT ID, 名称, 代码, 资产类别, 指数代码, 市值 FROM holding_list " +
      std::string(holdings_where) + ")";
  if (now) {
    sql += R"(,
latest AS (SELECT 指数代码, NULL::DATE AS on_day, max(日期) AS d FROM index_constituent
           WHERE 指数代码 IN (SELECT 指数代码 FROM h) GROUP BY 指数代码))";
  } else {
    sql += ",\nats AS (" + std::string(at_days) + R"(),
latest AS (SELECT c.指数代码, ats.on_day, max(c.日期) AS d FROM index_constituent c CROSS JOIN ats
           WHERE c.指数代码 IN (SELECT 指数代码 FROM h) AND c.日期 <= ats.on_day
           GROUP BY c.指数代码, ats.on_day))";
  }
  return sql + R"(,
own AS (SELECT * FROM h WHERE coalesce(指数代码, '') = '' AND 资产类别 = '股票'
                              AND coalesce(代码, '') <> ''),
w AS (SELECT l.on_day, h.ID AS id, h.名称 AS holding, h.市值 AS value, c.成分股代码 AS code,
        c.成分股名称 AS name, c.权重 AS w
      FROM h JOIN latest l ON l.指数代码 = h.指数代码
      JOIN index_constituent c ON c.指数代码 = l.指数代码 AND c.日期 = l.d WHERE c.权重 IS NOT NULL
      UNION ALL SELECT )" +
         (now ? "NULL::DATE, ID, 名称, 市值, 代码, 名称, 100.0 FROM own)"
              : "ats.on_day, ID, 名称, 市值, 代码, 名称, 100.0 FROM own CROSS JOIN ats)");
}

//! The holdings (all, or those bound as $a and $b) looked through now.
std::string holding_stocks_ctes(bool two) {
  return look_through_ctes(two ? "WHERE ID IN ($a, $b)" : "", "");
}

//! The Shenwan industry column of `level` (1, 2 or 3, else ValueError): picked from these three,
//! never taken from the caller.
std::string industry_column(int level) {
  static const char* const columns[] = {"申万1级", "申万2级", "申万3级"};
  if (level < 1 || level > 3) throw ValueError("不支持的行业级别: " + std::to_string(level));
  return columns[level - 1];
}

// The look-through portfolio's industry weights on $date_a and $date_b, after look_through_ctes
// at those two days, as percent of the value of all holdings: the value no constituent or own
// stock accounts for on a day (holdings following no index, or an index without constituents by
// then) is the row "未穿透".
constexpr std::string_view PORTFOLIO_DRIFT_QUERY = R"(,
tot AS (SELECT sum(coalesce(市值, 0)) AS v FROM h),
ind AS (SELECT w.on_day, coalesce(i.{industry}, '未知') AS ind, sum(w.value * w.w / 100) AS v
        FROM w LEFT JOIN industry_constituent i ON i.代码简称 = w.code WHERE w.value IS NOT NULL
        GROUP BY w.on_day, ind),
rest AS (SELECT ats.on_day, '未穿透' AS ind, sum(h.市值) AS v FROM ats CROSS JOIN h
         WHERE coalesce(h.市值, 0) <> 0
           AND NOT EXISTS (SELECT 1 FROM w WHERE w.on_day = ats.on_day AND w.id = h.ID)
         GROUP BY ats.on_day),
g AS (SELECT ind, coalesce(sum(v) FILTER (WHERE on_day = $date_a), 0) AS va,
        coalesce(sum(v) FILTER (WHERE on_day = $date_b), 0) AS vb
      FROM (SELECT * FROM ind UNION ALL SELECT * FROM rest) GROUP BY ind)
SELECT ind AS 行业, va / tot.v * 100 AS 权重A, vb / tot.v * 100 AS 权重B,
  (vb - va) / tot.v * 100 AS 变化
FROM g, tot WHERE tot.v <> 0 ORDER BY abs(vb - va) DESC, 行业)";

// One row per stock and contributing holding (the holding's part), the stock's sums beside it,
// in the order the reply lists them: the heaviest stock first, each stock's heaviest part first.
constexpr std::string_view EXPOSURE_STOCKS = R"(,
ps AS (SELECT code, id, name, value * w / 100 AS value FROM w WHERE value IS NOT NULL),
st AS (SELECT code, arg_max(name, value) AS name, sum(value) AS value, count(*) AS holdings
       FROM ps GROUP BY code)
SELECT st.code AS 股票代码, st.name AS 股票名称, i.申万1级, st.value AS 金额,
  st.value / nullif((SELECT sum(coalesce(市值, 0)) FROM h), 0) * 100 AS 占比,
  st.holdings AS 持仓数, ps.id AS ID, ps.value AS 持仓金额
FROM st JOIN ps ON ps.code = st.code LEFT JOIN industry_constituent i ON i.代码简称 = st.code
ORDER BY st.value DESC, st.code, ps.value DESC, ps.id)";

// Every holding with the reason it reaches no stock (NULL when it does), the holdings' count and
// value beside it.
constexpr std::string_view EXPOSURE_HOLDINGS = R"(
SELECT h.ID, h.名称, h.市值, CASE
    WHEN coalesce(h.指数代码, '') <> '' AND l.指数代码 IS NULL
      THEN '指数 ' || h.指数代码 || ' 没有成分股数据'
    WHEN h.ID NOT IN (SELECT ID FROM own) AND coalesce(h.指数代码, '') = ''
      THEN '不跟踪指数，也不是股票'
    WHEN h.市值 IS NULL THEN '没有市值' END AS 原因,
  count(*) OVER () AS n, sum(coalesce(h.市值, 0)) OVER () AS v
FROM h LEFT JOIN latest l ON l.指数代码 = h.指数代码
ORDER BY h.ID)";

// Each holding's weight per stock; the common stocks with the smaller weight.
constexpr std::string_view OVERLAP_CTES = R"(,
a AS (SELECT code, any_value(name) AS name, sum(w) AS w FROM w WHERE id = $a GROUP BY code),
b AS (SELECT code, any_value(name) AS name, sum(w) AS w FROM w WHERE id = $b GROUP BY code),
ab AS (SELECT a.code, a.name, a.w AS wa, b.w AS wb, least(a.w, b.w) AS shared
       FROM a JOIN b ON a.code = b.code))";

constexpr std::string_view OVERLAP_STOCKS = R"(
SELECT code AS 股票代码, name AS 股票名称, wa AS 权重A, wb AS 权重B, shared AS 共同权重 FROM ab
ORDER BY shared DESC, code)";

constexpr std::string_view OVERLAP_SUMS = R"(
SELECT (SELECT count(*) FROM a), (SELECT count(*) FROM b), (SELECT count(*) FROM ab),
  (SELECT coalesce(sum(shared), 0) FROM ab))";

// An index's industry weights on its constituent dates $a and $b.
constexpr std::string_view INDEX_DRIFT_QUERY = R"(
WITH c AS (SELECT c.日期 AS d, c.权重 AS w, coalesce(i.{industry}, '未知') AS ind
      FROM index_constituent c LEFT JOIN industry_constituent i ON i.代码简称 = c.成分股代码
      WHERE c.指数代码 = $code AND c.日期 IN ($a, $b)),
g AS (SELECT ind, coalesce(sum(w) FILTER (WHERE d = $a), 0) AS wa,
        coalesce(sum(w) FILTER (WHERE d = $b), 0) AS wb FROM c GROUP BY ind)
SELECT ind AS 行业, wa AS 权重A, wb AS 权重B, wb - wa AS 变化 FROM g
ORDER BY abs(wb - wa) DESC, 行业)";

//! The rows of `n` indexes with a usable close from `$start_date` on, up to `$end_date` when
//! `bounded`.
std::string correlation_where(size_t n, bool bounded) {
  return "指数代码 IN (" + code_list(n) + ") AND 收盘价 > 0 AND 日期 >= $start_date" +
         (bounded ? " AND 日期 <= $end_date" : "");
}

//! Binds the codes as code_list names them.
Params code_params(const std::vector<std::string>& codes) {
  Params params;
  for (size_t i = 0; i < codes.size(); ++i)
    params.emplace_back("code" + std::to_string(i), codes[i]);
  return params;
}

}  // namespace

namespace analytics_sql {

std::string index_statistics(size_t codes, bool bounded) {
  return closes_cte(codes, bounded) + statistics_query(codes);
}

std::string index_series(size_t codes, bool bounded, bool weekly) {
  return closes_cte(codes, bounded) + series_query(weekly);
}

// Each pair once (a ≤ b), joined on the days both have a return; every index with rows in the
// range gives its name, with or without pairs.
std::string index_correlation(size_t codes, bool bounded) {
  return "WITH t AS (SELECT 指数代码 AS code, 日期 AS d, 指数名称 AS name, "
         "收盘价 / lag(收盘价) OVER (PARTITION BY 指数代码 ORDER BY 日期) - 1 AS r "
         "FROM index_trade WHERE " +
         correlation_where(codes, bounded) +
         "), names AS (SELECT code, arg_max(name, d) AS name FROM t GROUP BY code), "
         "r AS (SELECT code, d, r FROM t WHERE r IS NOT NULL), "
         "pairs AS (SELECT a.code AS a, b.code AS b, corr(a.r, b.r) AS rho, count(*) AS days "
         "FROM r a JOIN r b ON a.d = b.d AND a.code <= b.code GROUP BY a.code, b.code) "
         "SELECT n.code, n.name, p.b, p.rho, p.days FROM names n LEFT JOIN pairs p ON p.a = n.code";
}

std::vector<std::string> portfolio_performance(bool bounded) {
  std::string curve = curve_ctes(bounded);
  std::string once = curve;
  once.replace(once.find("curve AS ("), 10, "curve AS MATERIALIZED (");
  return {curve + std::string(PERFORMANCE_SERIES),
          once + std::string(CURVES_AS_CLOSES) + std::string(RETURNS_AND_PEAKS) +
              std::string(PERFORMANCE_SUMS) + largest_drawdown("code") +
              std::string(PERFORMANCE_MONTHS) + std::string(PERFORMANCE_SUMMARY_AND_MONTHS)};
}

std::string index_etf_flows(std::string_view period, bool bounded) {
  std::string sql = "WITH " + std::string(ETF_FLOWS_QUERY);
  auto replace = [&](std::string_view key, std::string_view with) {
    sql.replace(sql.find(key), key.size(), with);
  };
  replace("{range}",
          bounded ? "s.日期 >= $start_date AND s.日期 <= $end_date" : "s.日期 >= $start_date");
  replace("{period}", period);
  return sql;
}

std::vector<std::string> holding_stock_exposure() {
  std::string ctes = holding_stocks_ctes(false);
  return {ctes + std::string(EXPOSURE_STOCKS), ctes + std::string(EXPOSURE_HOLDINGS)};
}

std::vector<std::string> holding_overlap() {
  std::string ctes = holding_stocks_ctes(true) + std::string(OVERLAP_CTES);
  return {ctes + std::string(OVERLAP_STOCKS), ctes + std::string(OVERLAP_SUMS)};
}

std::string index_industry_drift(int level) {
  std::string sql(INDEX_DRIFT_QUERY);
  sql.replace(sql.find("{industry}"), 10, industry_column(level));
  return sql;
}

std::string portfolio_industry_drift(int level) {
  std::string sql = look_through_ctes("", "SELECT DISTINCT unnest([$date_a, $date_b]) AS on_day") +
                    std::string(PORTFOLIO_DRIFT_QUERY);
  sql.replace(sql.find("{industry}"), 10, industry_column(level));
  return sql;
}

}  // namespace analytics_sql

std::vector<IndexStatistics> Repository::index_statistics(const std::vector<std::string>& codes,
                                                          std::optional<Date> end,
                                                          SeriesPoints points) {
  check_distinct(codes);
  if (codes.empty()) return {};
  Params params;
  if (end) params.emplace_back("end_date", *end);

  // Both answers follow from each index's own closes: kept per index until they are written.
  // The statements are kept with them (to be read again after an update): they hold no
  // reference.
  const std::string_view closes = IndexTrade::table().name;
  const bool bounded = end.has_value();
  std::vector<Frame> stats = remembered_by_code(
      [bounded](size_t n) { return analytics_sql::index_statistics(n, bounded); }, codes, params,
      closes);
  std::vector<Frame> series;
  if (points != SeriesPoints::none) {
    bool weekly = points == SeriesPoints::weekly;
    series = remembered_by_code(
        [bounded, weekly](size_t n) { return analytics_sql::index_series(n, bounded, weekly); },
        codes, params, closes);
  }

  std::vector<IndexStatistics> out;
  for (size_t i = 0; i < codes.size(); ++i) {
    const Frame& rows = stats[i];
    if (rows.row_count() == 0) continue;  // no closes
    IndexStatistics& s = out.emplace_back();
    for (size_t r = 0; r < rows.row_count(); ++r) {
      auto cell = [&](size_t c) -> const Value& { return rows.at(r, c); };
      if (r == 0) {
        s.code = codes[i];
        s.name = text_cell(cell(1));
        s.first_date = *date_cell(cell(2));
        s.last_date = *date_cell(cell(3));
        s.last_close = number_cell(cell(4)).value_or(0.0);
        s.max_drawdown = {number_cell(cell(10)).value_or(0.0), date_cell(cell(11)),
                          date_cell(cell(12)), date_cell(cell(13))};
        s.current_drawdown = {number_cell(cell(14)).value_or(0.0), date_cell(cell(15)), {}, {}};
        if (!series.empty()) {
          // Without the code.
          const auto& names = series[i].columns();
          s.series = series[i].select({names.begin() + 1, names.end()});
        }
      }
      PeriodStatistics& p = s.periods.emplace_back();
      p.label = text_cell(cell(5));
      p.base_date = date_cell(cell(6));
      p.total_return = number_cell(cell(7));
      p.annualised_return = number_cell(cell(8));
      p.annualised_volatility = number_cell(cell(9));
    }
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
  Frame pairs = read_sql_query(analytics_sql::index_correlation(n, range.end.has_value()), params);

  std::unordered_map<std::string, size_t> index_of;
  for (size_t i = 0; i < n; ++i) index_of.emplace(codes[i], i);
  for (size_t r = 0; r < pairs.row_count(); ++r) {
    size_t i = index_of.at(text_cell(pairs.at(r, 0)));
    out.names[i] = text_cell(pairs.at(r, 1));
    if (std::holds_alternative<Null>(pairs.at(r, 2))) continue;
    size_t j = index_of.at(text_cell(pairs.at(r, 2)));
    int64_t days = std::get<int64_t>(pairs.at(r, 4));
    std::optional<double> rho = days >= 2 ? number_cell(pairs.at(r, 3)) : std::nullopt;
    out.correlation[i][j] = out.correlation[j][i] = rho;
    out.common_days[i][j] = out.common_days[j][i] = days;
  }
  return out;
}

PortfolioPerformance Repository::portfolio_performance(const std::string& benchmark,
                                                       const DateRange& range) {
  Params params{{"benchmark", benchmark}, {"start_date", range.start}};
  if (range.end) params.emplace_back("end_date", *range.end);
  auto sql = analytics_sql::portfolio_performance(range.end.has_value());

  // The answers follow from the snapshots and the closes: kept until either is written.
  const std::vector<std::string_view> tables{AssetTrend::table().name, IndexTrade::table().name};
  PortfolioPerformance out;
  out.series = remembered(sql[0], params, tables);
  Frame sums = remembered(sql[1], params, tables);

  out.snapshots = static_cast<int64_t>(out.series.row_count());
  std::vector<std::vector<Value>> months;
  for (size_t r = 0; r < sums.row_count(); ++r) {
    auto cell = [&](size_t c) -> const Value& { return sums.at(r, c); };
    if (number_cell(cell(0)) == 1.0) {
      months.push_back({cell(1), cell(4), cell(5)});
      continue;
    }
    out.benchmark_name = text_cell(cell(11));
    CurveStatistics c;
    c.first_date = *date_cell(cell(2));
    c.last_date = *date_cell(cell(3));
    c.total_return = number_cell(cell(4)).value_or(0.0);
    c.annualised_return = number_cell(cell(5));
    c.annualised_volatility = number_cell(cell(6));
    c.max_drawdown = {number_cell(cell(7)).value_or(0.0), date_cell(cell(8)), date_cell(cell(9)),
                      date_cell(cell(10))};
    (text_cell(cell(1)) == "组合" ? out.portfolio : out.benchmark) = c;
  }
  out.months = Frame::from_rows({"月份", "组合", "基准"}, std::move(months));
  return out;
}

EtfFlows Repository::index_etf_flows(const std::string& code, const DateRange& range,
                                     const std::string& period) {
  // The period goes into the statement as text: only these three, never the caller's own.
  static const std::unordered_map<std::string, std::string_view> units{
      {"day", "day"}, {"week", "week"}, {"month", "month"}};
  auto unit = units.find(period);
  if (unit == units.end()) throw ValueError("不支持的周期: " + period);
  Params params{{"code", code},
                {"etf_name", std::string(query_text::ETF_NAME_PATTERN)},
                {"start_date", range.start}};
  if (range.end) params.emplace_back("end_date", *range.end);

  EtfFlows out;
  out.fund_codes = index_etf_codes(code);
  if (out.fund_codes.empty()) return out;
  out.flows =
      read_sql_query(analytics_sql::index_etf_flows(unit->second, range.end.has_value()), params);
  return out;
}

StockExposure Repository::holding_stock_exposure() {
  auto sql = analytics_sql::holding_stock_exposure();
  db::Connection con = connection();
  db::Transaction tx(con);
  Frame parts = con.read(sql[0]);
  Frame holdings = con.read(sql[1]);
  tx.commit();

  StockExposure out;
  out.holdings = static_cast<int64_t>(holdings.row_count());
  if (out.holdings > 0) out.total_value = number_cell(holdings.at(0, 5)).value_or(0.0);
  // The holdings with a reason reach no stock; the others are the IDs of the parts.
  out.looked_through = Frame({"ID", "名称"});
  out.unresolved = Frame({"ID", "名称", "市值", "原因"});
  for (size_t r = 0; r < holdings.row_count(); ++r) {
    if (std::holds_alternative<Null>(holdings.at(r, 3))) {
      out.looked_through.add_row({holdings.at(r, 0), holdings.at(r, 1)});
    } else {
      out.unresolved.add_row(
          {holdings.at(r, 0), holdings.at(r, 1), holdings.at(r, 2), holdings.at(r, 3)});
    }
  }
  // A stock's rows come together: its first row gives the stock, every row one part.
  constexpr size_t STOCK_COLUMNS = 6;
  std::vector<std::string> stock_names(parts.columns().begin(),
                                       parts.columns().begin() + STOCK_COLUMNS);
  std::vector<Column> stocks(STOCK_COLUMNS);
  for (size_t r = 0; r < parts.row_count(); ++r) {
    if (r > 0 && parts.at(r, 0) == parts.at(r - 1, 0)) continue;
    stocks[0].push_back(parts.at(r, 0));  // the code stays for the parts
    for (size_t c = 1; c < STOCK_COLUMNS; ++c) stocks[c].push_back(std::move(parts.at(r, c)));
  }
  out.stocks = Frame::from_columns(std::move(stock_names), std::move(stocks));
  out.sources =
      Frame::from_columns({"股票代码", "ID", "金额"},
                          {std::move(parts.column(0)), std::move(parts.column(STOCK_COLUMNS)),
                           std::move(parts.column(STOCK_COLUMNS + 1))});
  return out;
}

HoldingOverlap Repository::holding_overlap(int64_t id_a, int64_t id_b) {
  auto sql = analytics_sql::holding_overlap();
  Params params{{"a", id_a}, {"b", id_b}};
  db::Connection con = connection();
  db::Transaction tx(con);
  HoldingOverlap out;
  out.stocks = con.read(sql[0], params);
  Frame sums = con.read(sql[1], params);
  tx.commit();
  out.stocks_a = std::get<int64_t>(sums.at(0, 0));
  out.stocks_b = std::get<int64_t>(sums.at(0, 1));
  out.common = std::get<int64_t>(sums.at(0, 2));
  out.shared_weight = number_cell(sums.at(0, 3)).value_or(0.0);
  return out;
}

std::vector<Date> Repository::constituent_dates(const std::string& index_code) {
  return date_list(read_sql_query(
      "SELECT DISTINCT 日期 FROM index_constituent WHERE 指数代码 = $code ORDER BY 日期",
      {{"code", index_code}}));
}

IndustryDrift Repository::index_industry_drift(const std::string& code, Date a, Date b, int level) {
  return {read_sql_query(analytics_sql::index_industry_drift(level),
                         {{"code", code}, {"a", a}, {"b", b}})};
}

std::vector<Date> Repository::portfolio_constituent_dates() {
  return date_list(
      read_sql_query("SELECT DISTINCT 日期 FROM index_constituent "
                     "WHERE 指数代码 IN (SELECT 指数代码 FROM holding_list) ORDER BY 日期"));
}

PortfolioIndustryDrift Repository::portfolio_industry_drift(Date a, Date b, int level) {
  std::string sql = analytics_sql::portfolio_industry_drift(level);
  db::Connection con = connection();
  db::Transaction tx(con);
  PortfolioIndustryDrift out;
  out.industries = con.read(sql, {{"date_a", a}, {"date_b", b}});
  Frame total = con.read("SELECT coalesce(sum(coalesce(市值, 0)), 0) FROM holding_list");
  tx.commit();
  out.total_value = number_cell(total.at(0, 0)).value_or(0.0);
  return out;
}

}  // namespace tavrix
