// The look-through of the holdings as the look-through view shows it: the portfolio's parts,
// the industries of every Shenwan level and the largest stocks, summed by DuckDB so that the
// page receives what it draws rather than one row per holding and constituent.
#include "repository/query_text.h"
#include "repository/repository.h"

namespace tavrix {
namespace {

using query_text::number_cell;

// Each holding's part: 'direct' (it follows no index), 'looked' (its index has stored
// constituents) or 'unlooked'; n is its storage position.
constexpr std::string_view PARTS_CTE = R"(WITH parts AS (
  SELECT h.rowid AS n, coalesce(h.市值, 0) AS v,
         CASE WHEN coalesce(h.指数代码, '') = '' THEN 'direct'
              WHEN EXISTS (SELECT 1 FROM index_constituent c WHERE c.指数代码 = h.指数代码)
              THEN 'looked' ELSE 'unlooked' END AS part
  FROM holding_list h))";

// s(hn, cn, code, name, sw1, sw2, sw3, v): the constituents of each looked-through holding's
// index at its latest stored date, with the value the holding puts in each (市值 × 权重 / 100,
// 0 when either is null) and the stock's industries ('未知' where it has none).
constexpr std::string_view STOCKS_CTE = R"(WITH latest AS (
  SELECT 指数代码, max(日期) AS d FROM index_constituent
  WHERE 指数代码 IN (SELECT 指数代码 FROM holding_list WHERE 指数代码 <> '') GROUP BY 指数代码),
s AS (
  SELECT h.rowid AS hn, c.rowid AS cn, c.成分股代码 AS code, c.成分股名称 AS name,
         coalesce(h.市值 * c.权重 / 100, 0.0) AS v,
         coalesce(nullif(i.申万1级, ''), '未知') AS sw1,
         coalesce(nullif(i.申万2级, ''), '未知') AS sw2,
         coalesce(nullif(i.申万3级, ''), '未知') AS sw3
  FROM holding_list h JOIN latest l ON l.指数代码 = h.指数代码
  JOIN index_constituent c ON c.指数代码 = l.指数代码 AND c.日期 = l.d
  LEFT JOIN industry_constituent i ON i.代码简称 = c.成分股代码))";

constexpr std::string_view TOTALS = R"(
SELECT count(*), sum(v), sum(v) FILTER (WHERE part = 'direct'), sum(v) FILTER (WHERE part = 'unlooked'),
       sum(v) FILTER (WHERE part = 'looked')
FROM parts)";

constexpr std::string_view PART_HOLDINGS = R"(
SELECT h.* FROM holding_list h JOIN parts p ON p.n = h.rowid WHERE p.part = $part
ORDER BY h.rowid)";

constexpr std::string_view UNLOOKED_INDEXES = R"(
SELECT h.指数代码 FROM holding_list h JOIN parts p ON p.n = h.rowid WHERE p.part = 'unlooked'
GROUP BY h.指数代码 ORDER BY min(h.rowid))";

constexpr std::string_view STOCKS_VALUE = R"(
SELECT sum(v) FROM s)";

constexpr std::string_view INDUSTRIES = R"(
SELECT 1 AS 级别, sw1 AS 行业, sum(v) AS 市值 FROM s GROUP BY sw1
UNION ALL SELECT 2, sw2, sum(v) FROM s GROUP BY sw2
UNION ALL SELECT 3, sw3, sum(v) FROM s GROUP BY sw3
ORDER BY 级别, 市值 DESC, 行业)";

// One row per stock: by its code, or by its name when it has none; its code, name and industry
// as its first appearance (holdings in storage order, then constituents) gives them.
constexpr std::string_view TOP_STOCKS = R"(
SELECT nullif(first(code ORDER BY hn, cn), '') AS 代码, first(name ORDER BY hn, cn) AS 名称,
       first(sw1 ORDER BY hn, cn) AS 申万1级, sum(v) AS 市值
FROM s GROUP BY CASE WHEN coalesce(code, '') <> '' THEN 'c' || code ELSE 'n' || name END
ORDER BY 市值 DESC, min(hn), min(cn) LIMIT $top)";

std::string statement(std::string_view ctes, std::string_view query) {
  return std::string(ctes) + std::string(query);
}

}  // namespace

HoldingLookThrough Repository::holding_look_through(size_t top_stocks) {
  db::Connection con = connection();
  db::Transaction tx(con);
  HoldingLookThrough out;
  Frame totals = con.read(statement(PARTS_CTE, TOTALS));
  out.direct = con.read(statement(PARTS_CTE, PART_HOLDINGS), {{"part", std::string("direct")}});
  out.unlooked =
      con.read(statement(PARTS_CTE, PART_HOLDINGS), {{"part", std::string("unlooked")}});
  Frame indexes = con.read(statement(PARTS_CTE, UNLOOKED_INDEXES));
  Frame stocks_value = con.read(statement(STOCKS_CTE, STOCKS_VALUE));
  out.industries = con.read(statement(STOCKS_CTE, INDUSTRIES));
  out.stocks = con.read(statement(STOCKS_CTE, TOP_STOCKS),
                        {{"top", static_cast<int64_t>(top_stocks)}});
  tx.commit();

  out.holdings = static_cast<size_t>(number_cell(totals.at(0, 0)).value_or(0.0));
  out.whole = number_cell(totals.at(0, 1)).value_or(0.0);
  out.direct_value = number_cell(totals.at(0, 2)).value_or(0.0);
  out.unlooked_value = number_cell(totals.at(0, 3)).value_or(0.0);
  out.looked_value = number_cell(totals.at(0, 4)).value_or(0.0);
  out.stocks_value = number_cell(stocks_value.at(0, 0)).value_or(0.0);
  for (const auto& v : indexes.column(0)) out.unlooked_indexes.push_back(std::get<std::string>(v));
  return out;
}

}  // namespace tavrix
