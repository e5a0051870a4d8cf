// The reads (and the one deletion) of the index tables that the bridge and the update steps
// ask for: histories, ETF share sums, constituents, the index list and the candidate indexes.
// Every statement of these questions is written here; values only ever travel as `$name`
// placeholders, and names from outside are matched against the table's own columns first.
#include <algorithm>
#include <unordered_set>

#include "base/error.h"
#include "repository/query_text.h"
#include "repository/repository.h"

namespace tavrix {
namespace {

using query_text::check_distinct;
using query_text::ETF_NAME_PATTERN;
using query_text::in_list;

//! The history of index `$code` over the range, oldest first: the columns of `select_list`
//! ("*" or quoted index_trade columns).
std::string trade_query(std::string_view select_list, const DateRange& range) {
  // Whether `$end_date` appears depends on range.end, and trade_params makes the same test, so
  // both must be given the same range for the text and its bindings to agree. Both ends are
  // inclusive, and the ascending order gives DateJoin its dates oldest first.
  return "SELECT " + std::string(select_list) + " FROM index_trade " +
         (range.end ? "WHERE 指数代码 = $code AND 日期 >= $start_date AND 日期 <= $end_date "
                      "ORDER BY 日期 ASC"
                    : "WHERE 指数代码 = $code AND 日期 >= $start_date ORDER BY 日期 ASC");
}

Params trade_params(const std::string& code, const DateRange& range) {
  // `$start_date` is always bound, while "end_date" is added only for a range with an end, since
  // the open-ended statement has no such placeholder.
  Params params{{"code", code}, {"start_date", range.start}};
  if (range.end) params.emplace_back("end_date", *range.end);
  return params;
}

//! The quoted index_trade column of `name`. Throws ValueError "不支持的列名: {name}".
std::string trade_column(std::string_view name) {
  // The text that reaches the SQL is the table's own spelling of the column, quoted, and not the
  // caller's string. An unknown name ends here, before any statement is built.
  auto column = IndexTrade::table().find_column(name);
  if (!column) throw ValueError("不支持的列名: " + std::string(name));
  return db::quote_identifier(IndexTrade::table().columns[*column].name);
}

//! A table being joined on 日期: the first frame with rows gives the dates, each later frame
//! one more column whose cell is that frame's value on the same date, or null.
class DateJoin {
 public:
  //! `frame` holds 日期 and one value column, at most one row per date.
  void add(const Frame& frame, std::string name) {
    // No names yet means this is the first frame, and its dates become the rows of the whole join.
    // A later frame can add a column but no row: after first dates 1, 2, 3, a frame with dates 2,
    // 3, 4 gives null, its value for 2, its value for 3, and its row for 4 is dropped.
    if (names_.empty()) {
      names_ = {"日期", std::move(name)};
      columns_ = {frame.column(0), frame.column(1)};
      return;
    }
    // Maps a date's day number to its row in the incoming frame, so the join is one pass over each
    // side. The frames need not have the same length or start on the same day.
    std::unordered_map<int32_t, size_t> row_of;
    const Column& dates = frame.column(0);
    row_of.reserve(dates.size());
    for (size_t r = 0; r < dates.size(); ++r) {
      if (const auto* d = std::get_if<Date>(&dates[r])) row_of.emplace(d->days, r);
    }
    const Column& values = frame.column(1);
    const Column& ours = columns_[0];
    // Starts as all nulls with one cell per existing row, so that dates the frame lacks stay null
    // and the columns keep equal lengths.
    Column joined(ours.size(), Value(Null{}));
    for (size_t r = 0; r < ours.size(); ++r) {
      const auto* d = std::get_if<Date>(&ours[r]);
      if (!d) continue;
      if (auto it = row_of.find(d->days); it != row_of.end()) joined[r] = values[it->second];
    }
    names_.push_back(std::move(name));
    columns_.push_back(std::move(joined));
  }

  //! No columns when nothing was added.
  Frame frame() && { return Frame::from_columns(std::move(names_), std::move(columns_)); }

 private:
  // Parallel lists: names_[i] names columns_[i], and index 0 is 日期, which later calls of add read
  // as the join key.
  std::vector<std::string> names_;
  std::vector<Column> columns_;
};

// Null and any other type that is not a string give nullopt, so callers choose their own default.
std::optional<std::string> text_cell(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return std::nullopt;
}

}  // namespace

//--- histories ------------------------------------------------------------------------------------

Frame Repository::index_trade(const std::string& code, const DateRange& range,
                              const std::vector<std::string>& columns) {
  // Each name passes through trade_column before it joins the list. An empty `columns` leaves the
  // list empty, which selects "*" below.
  std::string list;
  for (const auto& name : columns) {
    if (!list.empty()) list += ", ";
    list += trade_column(name);
  }
  return read_sql_query(trade_query(list.empty() ? "*" : list, range), trade_params(code, range));
}

Frame Repository::indexes_trade(const std::vector<std::string>& codes, const std::string& column,
                                const DateRange& range) {
  // 日期 is the join key and always the first column: as the value column it means nothing.
  if (column == "日期") throw ValueError("不支持的列名: " + column);
  // 日期 comes first and the value second because DateJoin reads columns 0 and 1 by position. The
  // text is the same for each code, so it is built once and only the bindings change.
  std::string query = trade_query(trade_column("日期") + ", " + trade_column(column), range);
  // The codes become column names of the joined frame, where a repeated one would be ambiguous.
  check_distinct(codes);
  DateJoin join;
  for (const auto& code : codes) {
    Frame frame = read_sql_query(query, trade_params(code, range));
    // An index without rows in the range gets no column. Were it added first, its empty date list
    // would become the rows of the join and leave every later column empty.
    if (frame.row_count() > 0) join.add(frame, code);
  }
  return std::move(join).frame();
}

void Repository::delete_index_trade(const std::string& code) {
  delete_where<IndexTrade>({eq("指数代码", code)});
}

//--- ETFs -----------------------------------------------------------------------------------------

std::vector<TrackingFund> Repository::index_etfs(const std::string& index_code) {
  // index_data_status counts ETFs with the same ETF_NAME_PATTERN inside its own SQL, so a change
  // to how funds are chosen here has to be made there too.
  return find<TrackingFund>(
      {eq("跟踪指数", index_code), regex_full_match("基金名称", std::string(ETF_NAME_PATTERN))});
}

std::vector<std::string> Repository::index_etf_codes(const std::string& index_code) {
  std::vector<std::string> codes;
  // A fund without a stock code still takes a place, as an empty string, so the list is as long as
  // that of index_etfs.
  for (const auto& fund : index_etfs(index_code)) codes.push_back(fund.stock_code.value_or(""));
  return codes;
}

Frame Repository::etf_share_sums(const std::vector<std::string>& fund_codes,
                                 const DateRange& range) {
  // in_list writes the placeholders for the codes and receives `params` for their values; the date
  // bounds are appended to the same list afterwards.
  Params params;
  std::string sql =
      "SELECT 日期, SUM(场内基金份额) AS 场内基金份额 FROM fund_shares "
      "WHERE 基金代码 IN (" +
      in_list("fund", fund_codes, params) + ") AND 日期 >= $start_date";
  params.emplace_back("start_date", range.start);
  if (range.end) {
    sql += " AND 日期 <= $end_date";
    params.emplace_back("end_date", *range.end);
  }
  // SUM skips nulls: shares of 100, null and 50 on one day give 150. A day on which each fund has
  // null gives a null sum, not 0, and indexes_etf_shares relies on that difference.
  sql += " GROUP BY 日期 ORDER BY 日期 ASC";
  return read_sql_query(sql, params);
}

std::vector<EtfShareCoverage> Repository::etf_share_coverage(const std::vector<TrackingFund>& funds,
                                                             const DateRange& range) {
  std::vector<EtfShareCoverage> out;
  // Returns before the SQL is built, so the IN list below has at least one entry.
  if (funds.empty()) return out;
  std::vector<std::string> codes;
  for (const auto& fund : funds) codes.push_back(fund.stock_code.value_or(""));
  Params params;
  // COUNT of the column and the FILTER both ignore rows whose share is null. With values on days 1
  // and 2 and a null on day 3, `days` is 2 and `latest` is day 2.
  std::string sql =
      "SELECT 基金代码, COUNT(场内基金份额) AS days, MAX(日期) FILTER (WHERE 场内基金份额 IS NOT "
      "NULL) AS latest FROM fund_shares WHERE 基金代码 IN (" +
      in_list("fund", codes, params) + ") AND 日期 >= $start_date";
  params.emplace_back("start_date", range.start);
  if (range.end) {
    sql += " AND 日期 <= $end_date";
    params.emplace_back("end_date", *range.end);
  }
  sql += " GROUP BY 基金代码";
  Frame found = read_sql_query(sql, params);
  std::unordered_map<std::string, size_t> row_of;
  for (size_t r = 0; r < found.row_count(); ++r) row_of[std::get<std::string>(found.at(r, 0))] = r;
  // Walks the funds and not the query's rows, so the result has one entry per fund in the order
  // given. A fund with no row in the range keeps its code and name, and the other fields stay at
  // their defaults.
  for (const auto& fund : funds) {
    EtfShareCoverage& c = out.emplace_back();
    c.code = fund.stock_code.value_or("");
    c.name = fund.name.value_or("");
    auto it = row_of.find(c.code);
    if (it == row_of.end()) continue;
    c.days = static_cast<size_t>(std::get<int64_t>(found.at(it->second, 1)));
    // The latest date is null when the fund has rows but no share value in any of them; `latest`
    // then stays as it was.
    if (auto* d = std::get_if<Date>(&found.at(it->second, 2))) c.latest = *d;
  }
  return out;
}

IndexesEtfShares Repository::indexes_etf_shares(const std::vector<std::string>& index_codes,
                                                const DateRange& range) {
  // Each code is the prefix of a column name in the joined frame, so the codes have to differ.
  check_distinct(index_codes);
  IndexesEtfShares out;
  DateJoin join;
  for (const auto& code : index_codes) {
    // Each index asked for gets an entry, even if it ends up with no ETFs or no shares. The
    // reference holds only until the next emplace_back, which is why it is taken anew in each
    // round.
    IndexesEtfShares::Index& index = out.indexes.emplace_back();
    index.code = code;
    index.etf_codes = index_etf_codes(code);
    if (index.etf_codes.empty()) continue;
    Frame sums = etf_share_sums(index.etf_codes, range);
    const Column& counts = sums.column("场内基金份额");
    // Rows alone are not enough: their sums may all be null. Only an index with at least one real
    // sum adds a column, so a column of nulls cannot be the first frame and set the dates for the
    // others.
    index.has_shares = std::any_of(counts.begin(), counts.end(),
                                   [](const Value& v) { return !std::holds_alternative<Null>(v); });
    if (index.has_shares) join.add(sums, code + "_场内基金份额");
  }
  out.shares = std::move(join).frame();
  return out;
}

//--- constituents and industries ------------------------------------------------------------------

std::vector<IndexConstituent> Repository::index_constituents(const std::string& index_code) {
  auto rows = find<IndexConstituent>({eq("指数代码", index_code)});
  // By date ascending, then by weight descending within a date, with a null weight ranked as 0.
  // The stable sort leaves equal weights in the order find returned them.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const IndexConstituent& a, const IndexConstituent& b) {
                     if (a.date != b.date) return a.date < b.date;
                     return a.weight.value_or(0.0) > b.weight.value_or(0.0);
                   });
  return rows;
}

// One query for all indexes, whatever their number of constituents. Storage order after a bulk
// save is the database's own, so the order among equal weights means nothing to the user.
std::unordered_map<std::string, std::vector<LatestConstituent>> Repository::latest_constituents(
    const std::vector<std::string>& index_codes) {
  // Filled only from rows found, so an index without stored constituents has no key here; callers
  // must look a code up and not assume it is present.
  std::unordered_map<std::string, std::vector<LatestConstituent>> out;
  if (index_codes.empty()) return out;
  Params params;
  // Each index is joined at its own latest date, which may differ between indexes. The LEFT JOIN
  // keeps stocks that have no industry row, with null for the three levels.
  std::string sql =
      "WITH latest AS (SELECT 指数代码, MAX(日期) AS 日期 FROM index_constituent "
      "WHERE 指数代码 IN (" +
      in_list("index", index_codes, params) +
      ") GROUP BY 指数代码) "
      "SELECT c.指数代码, c.成分股代码, c.成分股名称, c.权重, i.申万1级, i.申万2级, i.申万3级 "
      "FROM index_constituent c JOIN latest l ON c.指数代码 = l.指数代码 AND c.日期 = l.日期 "
      "LEFT JOIN industry_constituent i ON i.代码简称 = c.成分股代码 "
      "ORDER BY COALESCE(c.权重, 0.0) DESC, c.rowid";
  Frame frame = read_sql_query(sql, params);
  // The rows come sorted by weight across all indexes at once. Appending them in that order leaves
  // each index's own list sorted too: A 9, B 7, A 5 becomes A: 9, 5 and B: 7.
  for (size_t r = 0; r < frame.row_count(); ++r) {
    LatestConstituent c;
    c.code = text_cell(frame.at(r, 1)).value_or("");
    c.name = text_cell(frame.at(r, 2)).value_or("");
    if (const auto* w = std::get_if<double>(&frame.at(r, 3))) c.weight = *w;
    c.sw1 = text_cell(frame.at(r, 4));
    c.sw2 = text_cell(frame.at(r, 5));
    c.sw3 = text_cell(frame.at(r, 6));
    out[std::get<std::string>(frame.at(r, 0))].push_back(std::move(c));
  }
  return out;
}

std::optional<IndustryConstituent> Repository::stock_industry(
    const std::string& stock_simple_code) {
  return find_first<IndustryConstituent>({eq("代码简称", stock_simple_code)});
}

//--- what is stored per index ---------------------------------------------------------------------

std::vector<IndexDataStatus> Repository::index_data_status(
    const std::optional<std::vector<std::string>>& codes) {
  // An absent list means all indexes, an empty one means none; without this return the empty list
  // would go on to build an IN list with no entries.
  if (codes && codes->empty()) return {};
  Params params{{"etf_name", std::string(ETF_NAME_PATTERN)}};
  // The same bound list filters each table before it is grouped.
  std::string only;
  // The placeholders are bound once here, and the text of `only` is then repeated in all three
  // filters of the statement.
  if (codes) only = " IN (" + in_list("code", *codes, params) + ")";
  // Builds the WHERE clause from whichever parts exist. For the ETF table, given codes yield "
  // WHERE f.跟踪指数 IN (...) AND regexp_full_match(...)", and no codes yield the name test alone; for
  // the other tables no codes yield an empty string.
  auto where = [&](std::string_view column, std::string_view more = "") {
    std::string w = only.empty() ? std::string() : std::string(column) + only;
    if (!more.empty()) w += (w.empty() ? "" : " AND ") + std::string(more);
    return w.empty() ? w : " WHERE " + w;
  };
  // h, e and c each hold at most one row per index, and k is the union of their codes without
  // repeats. The LEFT JOINs therefore give one row per index known to any of them, with nulls
  // where a table has nothing for it.
  std::string sql =
      "WITH h AS (SELECT 指数代码 AS code, COUNT(*) AS n, MAX(日期) AS last FROM index_trade" +
      where("指数代码") +
      " GROUP BY 指数代码), "
      // The days of an index's ETF shares: its (index, day) pairs, each once, counted. Grouped
      // twice this way it takes about two thirds of the time of COUNT(DISTINCT) over the join.
      "e AS (SELECT code, COUNT(*) AS n, MAX(day) AS last FROM ("
      "SELECT f.跟踪指数 AS code, s.日期 AS day "
      "FROM tracking_fund f JOIN fund_shares s ON s.基金代码 = f.股票代码" +
      where("f.跟踪指数", "regexp_full_match(f.基金名称, $etf_name)") +
      " GROUP BY f.跟踪指数, s.日期) GROUP BY code), "
      "c AS (SELECT 指数代码 AS code, MAX(日期) AS last FROM index_constituent" +
      where("指数代码") +
      " GROUP BY 指数代码), "
      "k AS (SELECT code FROM h UNION SELECT code FROM e UNION SELECT code FROM c) "
      "SELECT k.code, h.n, h.last, e.n, e.last, c.last FROM k "
      "LEFT JOIN h ON h.code = k.code LEFT JOIN e ON e.code = k.code "
      "LEFT JOIN c ON c.code = k.code ORDER BY k.code";
  Frame frame = read_sql_query(sql, params);

  auto date_cell = [](const Value& v) -> std::optional<Date> {
    if (const auto* d = std::get_if<Date>(&v)) return *d;
    return std::nullopt;
  };
  // The count is null, not 0, when the LEFT JOIN found no match; it is reported as 0.
  auto count_cell = [](const Value& v) -> int64_t {
    if (const auto* n = std::get_if<int64_t>(&v)) return *n;
    return 0;
  };
  std::vector<IndexDataStatus> found;
  for (size_t r = 0; r < frame.row_count(); ++r) {
    IndexDataStatus& s = found.emplace_back();
    s.code = std::get<std::string>(frame.at(r, 0));
    s.history_rows = count_cell(frame.at(r, 1));
    s.history_last = date_cell(frame.at(r, 2));
    s.etf_share_days = count_cell(frame.at(r, 3));
    s.etf_share_last = date_cell(frame.at(r, 4));
    s.constituent_date = date_cell(frame.at(r, 5));
  }
  // Without a list the answer is the indexes found, in the order of their codes. With a list, the
  // part below restores the caller's order.
  if (!codes) return found;

  std::unordered_map<std::string, IndexDataStatus*> by_code;
  // The pointers refer to elements of `found`, which must not grow or be reordered from here on.
  for (auto& s : found) by_code.emplace(s.code, &s);
  std::vector<IndexDataStatus> out;
  std::unordered_set<std::string_view> seen;
  for (const auto& code : *codes) {
    // A repeated code is answered once, at its first place. This also matters for the move below,
    // which empties the found entry and so must happen only once per code.
    if (!seen.insert(code).second) continue;
    auto it = by_code.find(code);
    if (it != by_code.end()) {
      out.push_back(std::move(*it->second));
    } else {
      // A code with nothing stored still gets an entry, with only its code set. Asking for B, A, B
      // when only A is stored gives an otherwise default entry for B, then A.
      out.push_back(IndexDataStatus{.code = code});
    }
  }
  return out;
}

//--- index list and candidates --------------------------------------------------------------------

std::vector<IndexList> Repository::search_index_list(const std::optional<std::string>& code,
                                                     const std::optional<std::string>& name) {
  Conditions conditions;
  // The code wins when both are given, and the name is then ignored. With neither, the conditions
  // stay empty and put no restriction on the list. A code of "300" becomes the pattern "%300%",
  // matching anywhere in the code.
  if (code) {
    conditions.push_back(like("代码", "%" + *code + "%"));
  } else if (name) {
    conditions.push_back(like("名称", "%" + *name + "%"));
  }
  return find<IndexList>(conditions);
}

std::vector<IndexList> Repository::candidate_indexes() {
  // `codes` keeps the order of first appearance and `seen` drops repeats, null and empty codes
  // being skipped. The watch list is read first, so its indexes precede those known only from
  // holdings.
  std::vector<std::string> codes;
  std::unordered_set<std::string> seen;
  auto add = [&](const std::optional<std::string>& code) {
    if (code && !code->empty() && seen.insert(*code).second) codes.push_back(*code);
  };
  for (const auto& item :
       find<WatchList>({eq("资产类型", std::string(text(WatchListAssetClass::INDEX)))})) {
    add(item.code);
  }
  for (const auto& holding : find<HoldingList>()) add(holding.index_code);

  std::vector<IndexList> out;
  for (const auto& code : codes) {
    // A code that index_list does not hold is left out, so the result can be shorter than the
    // codes gathered.
    if (auto index = find_by_id<IndexList>(code)) out.push_back(*index);
  }
  return out;
}

}  // namespace tavrix
