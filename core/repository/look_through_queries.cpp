// The look-through of the holdings as the look-through view shows it: the portfolio's parts,
// the industries of every Shenwan level and the largest stocks, summed by DuckDB so that the
// page receives what it draws rather than one row per holding and constituent.
#include "repository/query_text.h"
#include "repository/repository.h"

namespace tavrix {
namespace {

using query_text::number_cell;

// Every holding (every holding_list column, in storage order) with its part: 'direct' (it
// follows no index), 'looked' (its index has stored constituents) or 'unlooked'; the 市值 of its
// part and of the whole (a null 市值 as 0); and whether it is its part's first holding of its
// index.
constexpr std::string_view HOLDINGS = R"(
WITH p AS (
  SELECT h.rowid AS n,
         CASE WHEN coalesce(h.指数代码, '') = '' THEN 'direct'
              WHEN EXISTS (SELECT 1 FROM index_constituent c WHERE c.指数代码 = h.指数代码)
              THEN 'looked' ELSE 'unlooked' END AS part
  FROM holding_list h)
SELECT h.*, p.part AS 部分, sum(coalesce(h.市值, 0)) OVER (PARTITION BY p.part) AS 部分市值,
       sum(coalesce(h.市值, 0)) OVER () AS 总市值,
       row_number() OVER (PARTITION BY p.part, h.指数代码 ORDER BY h.rowid) = 1 AS 首个
FROM holding_list h JOIN p ON p.n = h.rowid ORDER BY h.rowid)";

// s(o, code, name, v, sw1, sw2, sw3): the constituents of each looked-through holding's index at
// its latest stored date, in the order of the holdings and then of storage (o), with the value
// the holding puts in each (市值 × 权重 / 100, 0 when either is null) and the stock's industries
// ('未知' where it has none); read once for all the sums below.
//
// The rows, by 级别: null, the sum over every stock; 0, the largest stocks, one row per stock (by
// its code, or its name when it has none) with the code, name and industry of its first row;
// 1–3, each level's industries. Largest first.
constexpr std::string_view STOCK_SUMS = R"(
WITH latest AS (
  SELECT 指数代码, max(日期) AS d FROM index_constituent
  WHERE 指数代码 IN (SELECT 指数代码 FROM holding_list WHERE 指数代码 <> '') GROUP BY 指数代码),
s AS MATERIALIZED (
  SELECT h.rowid * 4294967296 + c.rowid AS o, c.成分股代码 AS code, c.成分股名称 AS name,
         coalesce(h.市值 * c.权重 / 100, 0.0) AS v,
         coalesce(nullif(i.申万1级, ''), '未知') AS sw1,
         coalesce(nullif(i.申万2级, ''), '未知') AS sw2,
         coalesce(nullif(i.申万3级, ''), '未知') AS sw3
  FROM holding_list h JOIN latest l ON l.指数代码 = h.指数代码
  JOIN index_constituent c ON c.指数代码 = l.指数代码 AND c.日期 = l.d
  LEFT JOIN industry_constituent i ON i.代码简称 = c.成分股代码),
top AS (
  SELECT nullif(arg_min(code, o), '') AS 代码, arg_min(name, o) AS 名称,
         arg_min(sw1, o) AS 申万1级, sum(v) AS 市值, min(o) AS o
  FROM s GROUP BY CASE WHEN coalesce(code, '') <> '' THEN 'c' || code ELSE 'n' || name END
  ORDER BY 市值 DESC, o LIMIT $top)
SELECT NULL::INTEGER AS 级别, NULL::VARCHAR AS 名称, NULL::VARCHAR AS 代码,
       NULL::VARCHAR AS 申万1级, sum(v) AS 市值, NULL::BIGINT AS o FROM s
UNION ALL SELECT 0, 名称, 代码, 申万1级, 市值, o FROM top
UNION ALL SELECT 1, sw1, NULL, NULL, sum(v), NULL FROM s GROUP BY sw1
UNION ALL SELECT 2, sw2, NULL, NULL, sum(v), NULL FROM s GROUP BY sw2
UNION ALL SELECT 3, sw3, NULL, NULL, sum(v), NULL FROM s GROUP BY sw3
ORDER BY 级别 NULLS FIRST, 市值 DESC, o, 名称)";

std::optional<std::string> text_cell(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return std::nullopt;
}

//! The rows of `frame` whose cell in `column` satisfies `keep`, with the columns `names`.
template <class Keep>
Frame rows_where(const Frame& frame, std::string_view column, Keep keep,
                 const std::vector<std::string>& names) {
  const Column& cells = frame.column(column);
  std::vector<bool> mask(cells.size());
  for (size_t r = 0; r < cells.size(); ++r) mask[r] = keep(cells[r]);
  Frame out = frame.select(names);
  out.filter(mask);
  return out;
}

}  // namespace

HoldingLookThrough Repository::holding_look_through(size_t top_stocks) {
  db::Connection con = connection();
  db::Transaction tx(con);
  Frame holdings = con.read(HOLDINGS);
  Frame sums = con.read(STOCK_SUMS, {{"top", static_cast<int64_t>(top_stocks)}});
  tx.commit();

  HoldingLookThrough out;
  out.holdings = holdings.row_count();
  const Column& parts = holdings.column("部分");
  const Column& part_values = holdings.column("部分市值");
  const Column& first = holdings.column("首个");
  const Column& indexes = holdings.column("指数代码");
  for (size_t r = 0; r < out.holdings; ++r) {
    const std::string& part = std::get<std::string>(parts[r]);
    double value = number_cell(part_values[r]).value_or(0.0);
    if (r == 0) out.whole = number_cell(holdings.column("总市值")[0]).value_or(0.0);
    if (part == "direct") out.direct_value = value;
    if (part == "looked") out.looked_value = value;
    if (part != "unlooked") continue;
    out.unlooked_value = value;
    if (std::get<bool>(first[r])) out.unlooked_indexes.push_back(*text_cell(indexes[r]));
  }
  auto part_is = [](std::string name) {
    return [name](const Value& v) { return std::get<std::string>(v) == name; };
  };
  std::vector<std::string> columns = HoldingList::table().column_names();
  out.direct = rows_where(holdings, "部分", part_is("direct"), columns);
  out.unlooked = rows_where(holdings, "部分", part_is("unlooked"), columns);

  // 级别: null for the sum over every stock, 0 for a stock, 1–3 for an industry.
  auto level = [](const Value& v) -> int64_t {
    if (const auto* l = std::get_if<int64_t>(&v)) return *l;
    return -1;
  };
  if (sums.row_count() > 0 && level(sums.at(0, 0)) == -1)
    out.stocks_value = number_cell(sums.at(0, 4)).value_or(0.0);
  out.stocks = rows_where(sums, "级别", [&](const Value& v) { return level(v) == 0; },
                          {"代码", "名称", "申万1级", "市值"});
  out.industries = rows_where(sums, "级别", [&](const Value& v) { return level(v) > 0; },
                              {"级别", "名称", "市值"});
  out.industries.rename("名称", "行业");
  return out;
}

}  // namespace tavrix
