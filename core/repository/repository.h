#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/duckdb.h"
#include "frame/frame.h"
#include "model/model.h"
#include "repository/analytics.h"
#include "repository/read_memo.h"
#include "repository/valuation.h"
#include "time/clock.h"

namespace tavrix {

//! Named values for `$name` placeholders of read_table conditions and read_sql_query.
using Params = db::Params;

//! How a condition compares its column with its value.
enum class Op { Eq, Ne, Lt, Le, Gt, Ge, Like, RegexFullMatch };

//! A predicate on one column of a record operation's table. The value is always bound, cast
//! to the column's type by DuckDB (so a text "7" matches an INTEGER 7, and a text that is no
//! number fails with DuckDB's conversion error). Eq/Ne with Null test IS [NOT] NULL.
struct Condition {
  std::string column;
  Op op;
  Value value;
};
using Conditions = std::vector<Condition>;

Condition eq(std::string column, Value value);
Condition ne(std::string column, Value value);
Condition lt(std::string column, Value value);
Condition le(std::string column, Value value);
Condition gt(std::string column, Value value);
Condition ge(std::string column, Value value);
//! LIKE: % and _ are wildcards; case-sensitive.
Condition like(std::string column, Value pattern);
//! The whole text matches the regular expression (RE2 syntax).
Condition regex_full_match(std::string column, Value pattern);

//! The dates of a history read: from `start` on and, when `end` is set, up to `end` (both
//! included).
struct DateRange {
  Date start;
  std::optional<Date> end;
};

//! One constituent of an index at the index's latest stored date, with the stock's Shenwan
//! industries when industry_constituent knows the stock.
struct LatestConstituent {
  std::string code;
  std::string name;
  std::optional<double> weight;
  std::optional<std::string> sw1, sw2, sw3;
};

//! The holdings looked through into the constituents their indexes have at the latest stored
//! date, as a whole: each part a sum of 市值 (a null one as 0), the stocks' industries and the
//! largest stocks ready to show. Industries and stocks come from the looked-through holdings
//! only; a holding following no index, or an index without stored constituents, is a part apart.
struct HoldingLookThrough {
  //! How many holdings there are, and their 市值.
  size_t holdings = 0;
  double whole = 0.0;
  //! Holdings following no index (指数代码 null or empty) and holdings whose index has no
  //! stored constituents: every holding_list column, in storage order.
  Frame direct, unlooked;
  double direct_value = 0.0, unlooked_value = 0.0;
  //! The indexes of `unlooked`, each once, in the order of their first holding.
  std::vector<std::string> unlooked_indexes;
  //! Holdings looked through, and the part of them the constituents' weights cover: 市值 ×
  //! 权重 / 100 summed over their stocks (a null weight as 0).
  double looked_value = 0.0, stocks_value = 0.0;
  //! 级别 (1, 2, 3), 行业 (the Shenwan industry of that level; "未知" when the stock has none),
  //! 市值: every industry of each level, by level, then largest first, then by name.
  Frame industries;
  //! 代码, 名称, 申万1级, 市值: the largest stocks, one row per stock across the holdings (by
  //! code, by name for a constituent without one), largest first.
  Frame stocks;
};

//! What fund_shares holds of one ETF in a range.
struct EtfShareCoverage {
  std::string code;
  std::string name;
  //! Days with a share count (场内基金份额 not null).
  size_t days = 0;
  std::optional<Date> latest;
};

//! What is stored of one index: enough to tell which of its data a view can show, without
//! reading the data itself.
struct IndexDataStatus {
  std::string code;
  //! index_trade rows and the latest of their dates.
  int64_t history_rows = 0;
  std::optional<Date> history_last;
  //! Days on which its ETFs (as index_etfs finds them) have fund_shares rows: the rows
  //! etf_share_sums gives over every date; and the latest such day.
  int64_t etf_share_days = 0;
  std::optional<Date> etf_share_last;
  //! The latest date of its stored constituents.
  std::optional<Date> constituent_date;
};

//! The ETF share sums of several indexes side by side, with what was found for each index.
struct IndexesEtfShares {
  struct Index {
    std::string code;
    //! The codes of the index's ETFs, in the order found; empty when it has none.
    std::vector<std::string> etf_codes;
    //! Whether its ETFs have shares in the range (and so a column in `shares`).
    bool has_shares = false;
  };
  //! One entry per index asked for, in that order.
  std::vector<Index> indexes;
  //! 日期 and one "{code}_场内基金份额" column per index with shares, in the order asked: the
  //! dates of the first such index, oldest first; a later index's cell is null on a date it
  //! lacks. No columns at all when no index has shares.
  Frame shares;
};

//! Row counts by table name.
using TableCounts = std::map<std::string, std::int64_t>;

//! All persistent state: one DuckDB file, shared by every thread of the process.
//!
//! Every operation opens its own connection (and transaction) on the shared database, finishes,
//! commits or rolls back, and releases the connection before it returns; the repository holds
//! no connection, transaction or record between calls. Operations may run on any number of
//! threads at once: DuckDB's transactions keep them apart, and a write that conflicts with a
//! concurrent write fails with DuckDB's error.
//!
//! Besides the generic operations (bulk saves and reads, record operations, app state) it
//! answers the questions the bridge and the update steps ask with typed reads, declared below
//! and written one file per concept (index_queries.cpp, macro_queries.cpp, note_queries.cpp): every
//! statement that reads or writes the tables' rows lives in this folder (the DDL is the model's).
//!
//! Errors: DuckDB's own errors surface as DatabaseError with its message and roll the
//! operation back; a bad argument of ours (an unknown column) is a ValueError.
class Repository {
 public:
  //! Not connected: every operation fails until connect(). `clock` (the Environment's; it must
  //! outlive the repository) gives the China time written into created and updated times.
  explicit Repository(std::filesystem::path dbfile, const Clock& clock = system_clock());
  ~Repository();
  Repository(const Repository&) = delete;
  Repository& operator=(const Repository&) = delete;

  const std::filesystem::path& path() const { return path_; }

  //--- lifecycle ---

  //! Makes the repository usable on its file. Called again, it releases the database it held;
  //! the next operation opens the file afresh. The file is opened (created when missing) by the
  //! first operation, which fails with DuckDB's message when another process holds it.
  void connect();
  //! Creates every sequence and then every table that is missing, with its column comments.
  //! An existing table is left as it is.
  void create_tables();
  //! Releases the file: it closes at once, or when an operation still running on another thread
  //! finishes. The next operation opens it again.
  void close();

  //--- bulk operations ---

  //! Stores the frame's rows into the table in one transaction: "INSERT INTO {table} SELECT *
  //! FROM df ON CONFLICT DO NOTHING" with the frame as df. Columns are matched by position and
  //! must be as many as the table's. Cells are converted to the column types (whole number to
  //! DOUBLE, timestamp to DATE, YYYY-MM-DD text, with or without a time and offset, to DATE);
  //! NaN is null. A row whose key is stored already, or appeared earlier in the frame, is
  //! skipped. `force` first deletes every row of the table. On any failure nothing changes.
  void save_table(const TableDef& table, const Frame& frame, bool force = false);
  template <class M>
  void save_table(const Frame& frame, bool force = false) {
    save_table(M::table(), frame, force);
  }

  //! "SELECT {fields} FROM {table} {condition}". `fields` is "*" or a comma-separated list of
  //! the table's column names (anything else throws ValueError); `condition` is the caller's own
  //! fixed text (WHERE and/or ORDER BY) with `$name` placeholders bound from `params`.
  Frame read_table(const TableDef& table, std::string_view fields = "*",
                   std::string_view condition = "", const Params& params = {});
  template <class M>
  Frame read_table(std::string_view fields = "*", std::string_view condition = "",
                   const Params& params = {}) {
    return read_table(M::table(), fields, condition, params);
  }
  //! A complete SELECT composed by the caller, with `$name` placeholders bound from `params`.
  Frame read_sql_query(std::string_view statement, const Params& params = {});

  //--- record operations ---

  //! Rows matching every condition (all rows without one), in storage order.
  template <class M>
  std::vector<M> find(const Conditions& conditions = {}) {
    return to_records<M>(find_rows(M::table(), conditions, Pick::All));
  }
  template <class M>
  std::optional<M> find_first(const Conditions& conditions = {}) {
    return first<M>(find_rows(M::table(), conditions, Pick::First));
  }
  //! The matching row with the greatest 日期. Throws ValueError for a table without 日期.
  template <class M>
  std::optional<M> find_latest(const Conditions& conditions = {}) {
    return first<M>(find_rows(M::table(), conditions, Pick::Latest));
  }
  //! The row whose (single-column) primary key equals `id`; a decimal text works for an ID.
  template <class M>
  std::optional<M> find_by_id(const Value& id) {
    return first<M>(find_rows(M::table(), {key_condition(M::table(), id)}, Pick::First));
  }
  //! Inserts the record, or updates the row with its primary key, and returns the row as
  //! stored. Insert: a null ID takes the next value of the table's sequence, null columns with
  //! an insert default get it. Update: only changed columns are written, and an on-update
  //! column the record leaves unchanged becomes China time now; when nothing differs nothing is
  //! written. A null in a NOT NULL column fails with DuckDB's constraint error.
  template <class M>
  M save_entity(const M& entity) {
    return M::from_values(save_row(M::table(), entity.values()));
  }
  //! save_entity of every record, in order, in one transaction: all are stored or none.
  template <class M>
  std::vector<M> save_entities(const std::vector<M>& entities) {
    std::vector<std::vector<Value>> rows;
    rows.reserve(entities.size());
    for (const auto& e : entities) rows.push_back(e.values());
    return to_records<M>(save_rows(M::table(), rows));
  }
  //! Deletes the row with the record's primary key. Throws ValueError when there is none.
  template <class M>
  void delete_entity(const M& entity) {
    delete_row(M::table(), entity.values());
  }
  //! Deletes the row whose primary key is `id`, if there is one.
  template <class M>
  void delete_by_id(const Value& id) {
    delete_rows(M::table(), {key_condition(M::table(), id)});
  }
  //! Deletes every row matching the conditions; every row without one. (`delete` itself is a
  //! C++ keyword.)
  template <class M>
  void delete_where(const Conditions& conditions = {}) {
    delete_rows(M::table(), conditions);
  }

  //--- app state ---

  //! The value stored under the key; nullopt when the key was never written (or holds null).
  std::optional<std::string> get_app_state(std::string_view key);
  //! Inserts the key or replaces its value.
  void set_app_state(std::string_view key, const std::optional<std::string>& value);

  //--- index data (index_queries.cpp) ---
  // What the bridge and the update steps ask of the index tables. Each is one unit of work like
  // every other operation; the order of rows is part of each contract.

  //! index_trade of one index in the range, oldest first: the columns named, in the order
  //! given, or every column when `columns` is empty. A name that is not an index_trade column
  //! fails with ValueError "不支持的列名: {name}" before any query.
  Frame index_trade(const std::string& code, const DateRange& range,
                    const std::vector<std::string>& columns = {});
  //! 日期 and `column` of several indexes side by side: the dates of the first index that has
  //! rows in the range, oldest first, and one column per index with rows, named by its code,
  //! holding its value on that date or null. No columns at all when no index has rows.
  //! ValueError, before any query, for a `column` that is 日期 or no index_trade column
  //! ("不支持的列名: {column}") and for a code given twice ("指数代码重复: {code}").
  Frame indexes_trade(const std::vector<std::string>& codes, const std::string& column,
                      const DateRange& range);
  //! Deletes every index_trade row of the index.
  void delete_index_trade(const std::string& code);

  //! The funds of tracking_fund that track the index and are ETFs: the whole 基金名称 matches
  //! ".*交易型开放式指数证券投资基金$". In storage order.
  std::vector<TrackingFund> index_etfs(const std::string& index_code);
  //! The 股票代码 of index_etfs(index_code), in the same order.
  std::vector<std::string> index_etf_codes(const std::string& index_code);
  //! 日期 and 场内基金份额, the day's sum over the funds' known share counts, for the days of
  //! fund_shares in the range, oldest first. A day on which no fund has a count sums to null,
  //! never to 0: missing data is not an empty fund.
  Frame etf_share_sums(const std::vector<std::string>& fund_codes, const DateRange& range);
  //! For each fund, in the order given: how many days of the range have a share count and the
  //! latest of them.
  std::vector<EtfShareCoverage> etf_share_coverage(const std::vector<TrackingFund>& funds,
                                                   const DateRange& range);
  //! For each index, its ETFs and their share sums, joined on 日期 as IndexesEtfShares says.
  //! ValueError "指数代码重复: {code}" before any query for a code given twice.
  IndexesEtfShares indexes_etf_shares(const std::vector<std::string>& index_codes,
                                      const DateRange& range);

  //! Every stored index_constituent row of the index, of every date: oldest date first and,
  //! within a date, heaviest first (a null 权重 as 0.0; equal rows in storage order).
  std::vector<IndexConstituent> index_constituents(const std::string& index_code);
  //! The constituents of each index at that index's latest stored date, heaviest first (a null
  //! 权重 as 0; equal weights in storage order), with their industries. One query for every
  //! index; an index without stored constituents has no entry.
  std::unordered_map<std::string, std::vector<LatestConstituent>> latest_constituents(
      const std::vector<std::string>& index_codes);
  //! The look-through of every holding (see HoldingLookThrough), with at most `top_stocks`
  //! stocks; all read in one transaction.
  HoldingLookThrough holding_look_through(size_t top_stocks);
  //! The industry_constituent row of the stock whose 代码简称 (its code without the exchange
  //! suffix) is `stock_simple_code`, if any.
  std::optional<IndustryConstituent> stock_industry(const std::string& stock_simple_code);

  //! What is stored of each index, in one query over the three tables. With `codes`, one entry
  //! per code in the order given (a code given twice once), also for a code with nothing
  //! stored; without, one per index with anything stored, by code.
  std::vector<IndexDataStatus> index_data_status(
      const std::optional<std::vector<std::string>>& codes);

  //! index_list rows, in storage order: with `code`, those whose 代码 is LIKE "%{code}%";
  //! otherwise, with `name`, those whose 名称 is LIKE "%{name}%"; otherwise all. The pattern is
  //! a bound value whose % and _ act as wildcards; the match is case-sensitive.
  std::vector<IndexList> search_index_list(const std::optional<std::string>& code,
                                           const std::optional<std::string>& name);
  //! The indexes the per-index update steps visit: the codes of the watch-list rows whose
  //! 资产类型 is "指数", then the 指数代码 of every holding, each code once and none empty, as
  //! listed in index_list (a code it does not list is left out).
  std::vector<IndexList> candidate_indexes();

  //--- macro data (macro_queries.cpp) ---

  //! Every column of rate_reverse_repo from `start` on, oldest first.
  Frame reverse_repo_rate_since(Date start);
  //! Every column of national_bond in the range, oldest first.
  Frame national_bond(const DateRange& range);
  //! The stored quote of the currency pair `code`, if any.
  std::optional<RealtimeExchangeRate> realtime_exchange_rate(const std::string& code);

  //--- analytics (analytics_queries.cpp) ---

  //! Risk and return of each index from its stored closes (null and non-positive closes left
  //! out) on or before `end` (every row without), one entry per code that has such closes, in
  //! the order given. ValueError "指数代码重复: {code}" before any query for a code given twice.
  std::vector<IndexStatistics> index_statistics(const std::vector<std::string>& codes,
                                                std::optional<Date> end,
                                                SeriesPoints points = SeriesPoints::daily);
  //! Correlation of the daily returns (close over the previous stored close − 1, both in the
  //! range) of every pair of the indexes. ValueError for a code given twice, as above.
  IndexCorrelation index_correlation(const std::vector<std::string>& codes, const DateRange& range);
  //! The asset snapshots of the range (by their China day) against the index `benchmark`.
  //! Between consecutive snapshots the portfolio's return is the change of 盈亏总和 over the
  //! earlier 市值总和 when both snapshots have 盈亏总和 (money put in or taken out is not
  //! return), else the change of 市值总和.
  PortfolioPerformance portfolio_performance(const std::string& benchmark, const DateRange& range);
  //! The ETF flows of the index in the range per `period`: "day", "week" or "month" (else
  //! ValueError "不支持的周期: {period}", before any query).
  EtfFlows index_etf_flows(const std::string& code, const DateRange& range,
                           const std::string& period);
  //! Every holding looked through to its stocks, as StockExposure says.
  StockExposure holding_stock_exposure();
  //! The weights of each holding's stocks (its index's constituents at the latest stored date;
  //! a 股票 holding without an index is 100% its own code), compared. REQUIRES: both holdings
  //! exist.
  HoldingOverlap holding_overlap(int64_t id_a, int64_t id_b);
  //! The constituent dates stored for the index, oldest first.
  std::vector<Date> constituent_dates(const std::string& index_code);
  //! The index's industry weights (Shenwan level 1, 2 or 3, else ValueError "不支持的行业级别:
  //! {level}") at two stored constituent dates.
  IndustryDrift index_industry_drift(const std::string& code, Date a, Date b, int level);
  //! The dates the look-through portfolio can be taken at: every constituent date stored for an
  //! index a holding follows, oldest first.
  std::vector<Date> portfolio_constituent_dates();
  //! The look-through portfolio's industry weights on the days `a` and `b` (levels as above):
  //! the holdings as they are now, each weighted by its 市值, an index holding looked through to
  //! its index's constituents on the last stored date on or before the day, a 股票 holding
  //! without an index as its own stock.
  PortfolioIndustryDrift portfolio_industry_drift(Date a, Date b, int level);

  //--- index valuation (valuation_queries.cpp) ---

  //! Stores the rows (the columns of index_valuation, in its order) in one transaction: a row
  //! whose date and series are stored already replaces the stored value; every other stored row
  //! stays. Rows without a value are left out. On any failure nothing changes.
  void save_index_valuation(const Frame& rows);
  //! The series stored for each index, one query: by code as given, within a code by metric
  //! (PE, PB, 股息率) and then most days first.
  std::vector<ValuationSeriesInfo> valuation_series(const std::vector<std::string>& codes);
  //! The last stored date of one series (no 股权风险溢价), if any.
  std::optional<Date> valuation_last_date(const ValuationSeriesKey& key);
  //! 日期, 值 and 收盘 (the index's stored close that day, or null) of the series in the range,
  //! oldest first. For 股权风险溢价 only its days with a value.
  Frame valuation_values(const ValuationSeriesKey& key, const DateRange& range);
  //! The latest value of each series and its windows (ValuationWindow), one query for all; the
  //! quantile lines (p20, p50, p80) only with `bands`.
  std::vector<ValuationSummary> valuation_summaries(const std::vector<ValuationSeriesKey>& keys,
                                                    const std::vector<ValuationWindowSpan>& windows,
                                                    bool bands);
  //! The latest stored trading date of the index if its close then equals `close` (to the
  //! cent): the date a figure quoted beside that close belongs to.
  std::optional<Date> trade_date_of_close(const std::string& code, double close);
  //! The name of the index as index_list has it, else its latest history row's, else nullopt.
  std::optional<std::string> index_name(const std::string& code);

  //--- notes (note_queries.cpp) ---

  //! The first note, in storage order, whose 标题 is `title` (titles need not be unique).
  std::optional<Note> note_by_title(const std::string& title);

  //--- events (event_queries.cpp) ---

  //! Stores the event (as save_entity does) unless an event of the same 事件类型 and 事件描述
  //! was stored on the same China day: an unchanged condition seen by several updates of one day
  //! is one event, not one per run. The day is that of the event's 事件时间, China today when it
  //! has none. Gives the stored row, or nullopt when an identical event of that day was found.
  //! Calls of this process are serialized, so two runs at once store one event.
  std::optional<Event> record_event(const Event& event);

  //--- the file as a whole (file_operations.cpp) ---

  //! Rows of each table of the model, by table name, read in one transaction.
  TableCounts row_counts();
  //! Copies the whole database (tables, sequences with their current values, column comments)
  //! into `target`, which must not exist yet, in one transaction: a consistent snapshot even
  //! while another thread writes. Gives the row counts of that same snapshot. Operations that
  //! delete rows (a replacing save_table, delete_row, delete_rows) wait while it copies, and it
  //! waits for those under way.
  TableCounts copy_to(const std::filesystem::path& target);
  //! Rewrites the file without the space of replaced rows: copies it into a fresh file beside
  //! it and renames that over it, while no other operation holds the database (new operations
  //! wait, running ones are waited for). On failure the file stays as it was.
  void compact();
  //! Puts `fresh` (a database file in the same directory) in place of the file by renaming it
  //! over it, while no other operation holds the database. The next operation opens it.
  void replace_file(const std::filesystem::path& fresh);
  //! Runs again, now, the kept answers of reads (valuations, index statistics, the portfolio's
  //! figures) that writes have made out of date, so that the views' next calls find them
  //! current: called after an update. Gives the number read again.
  size_t refresh_reads();

  //--- the record operations on plain rows (cells in column order) ---

  enum class Pick { All, First, Latest };
  std::vector<std::vector<Value>> find_rows(const TableDef& table, const Conditions& conditions,
                                            Pick pick);
  std::vector<Value> save_row(const TableDef& table, const std::vector<Value>& row);
  std::vector<std::vector<Value>> save_rows(const TableDef& table,
                                            const std::vector<std::vector<Value>>& rows);
  void delete_row(const TableDef& table, const std::vector<Value>& row);
  void delete_rows(const TableDef& table, const Conditions& conditions);
  //! Equality on the single-column primary key. Throws ValueError for a composite key.
  static Condition key_condition(const TableDef& table, const Value& id);

 private:
  // save_table with the conflict clause given ("DO NOTHING", or "DO UPDATE SET …").
  void save_frame(const TableDef& table, const Frame& frame, bool force,
                  std::string_view on_conflict);
  //! A connection on the open database, opening the file when needed.
  db::Connection connection();
  //! read_sql_query's answer, kept in the memo until one of `tables` (those the statement reads)
  //! is written.
  Frame remembered(const std::string& statement, const Params& params,
                   const std::vector<std::string_view>& tables);
  //! remembered for a read of several indexes at once: `statement(n)` reads n codes, bound as
  //! $code0 … beside `params`, the first column of its answer the code. Each code's rows are
  //! kept on their own until that index's rows of `table` are written, and only the codes not
  //! kept are read; refresh_reads reads those of one call out of date again together.
  //! `statement` is kept for that, so it must hold what it uses by value. Gives the rows of
  //! every code (none for a code without rows), in the order of `codes`.
  std::vector<Frame> remembered_by_code(const std::function<std::string(size_t)>& statement,
                           const std::vector<std::string>& codes, const Params& params,
                           std::string_view table);
  // save_row's work inside the caller's transaction.
  std::vector<Value> save_row_on(db::Connection& con, const TableDef& table,
                                 const std::vector<Value>& row);

  template <class M>
  static std::vector<M> to_records(const std::vector<std::vector<Value>>& rows) {
    std::vector<M> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(M::from_values(row));
    return out;
  }
  template <class M>
  static std::optional<M> first(const std::vector<std::vector<Value>>& rows) {
    if (rows.empty()) return std::nullopt;
    return M::from_values(rows.front());
  }

  // Runs `work` while this repository alone holds the file: no connection of another operation
  // is open, new ones wait until `work` returns. `work` is given the open instance (may be
  // null) and may release it.
  void with_file_alone(const std::function<void(std::shared_ptr<db::Database>&)>& work);

  std::filesystem::path path_;
  const Clock& clock_;
  std::mutex mutex_;  // guards connected_, alone_ and database_ only
  std::condition_variable alone_ended_;
  bool alone_ = false;  // with_file_alone is at work: connection() waits
  bool connected_ = false;
  std::shared_ptr<db::Database> database_;
  // Held shared by each operation that deletes rows, exclusively by copy_to for its copy.
  // DuckDB keeps a deleted key in the table's index while an older transaction is open, and a
  // copy is one long transaction: a key deleted and written again during it (a table replaced
  // twice, a history deleted and fetched again) would fail at commit with a write-write
  // conflict.
  std::shared_mutex deletions_;
  // The answers of the valuation and analytics reads that depend on a few tables only (see
  // remembered); told of every committed write.
  ReadMemo memo_;
};

//! The row counts of every table of the model in the database file `path`, another file than
//! the repository's. Throws DatabaseError when it does not open as a database and ValueError
//! "缺少数据表: {names}" when it lacks tables of the model.
TableCounts database_file_row_counts(const std::filesystem::path& path);

//! The process's repository, on config().dbpath(). Not connected until connect(); the start-up
//! object (app/app.h) builds it after config() and connects it.
Repository& repository();

}  // namespace tavrix
