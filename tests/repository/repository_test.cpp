/*
 * Runs a Repository against a real DuckDB file and checks what ends up in it: the schema, bulk
 * saves of frames, reads, saves and deletes of single records, and their dictionary forms. The
 * fixture opens a new data.db with its tables created for each test, so row counts and generated
 * IDs start afresh. Most tests write through one method and read back through another, so a wrong
 * write cannot be hidden by the value the write itself returns. Times come from the environment's
 * clock, which a test must set before the save whose time it compares. The last test needs no
 * database and compares the record types with their table definitions.
 */
#include "repository/repository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "base/error.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "time/china_time.h"

namespace tavrix {
namespace {

using ::testing::HasSubstr;

// A NULL cell, short enough for rows written out cell by cell.
const Value N = Null{};
Date d(int y, int m, int day) {
  return Date::from_ymd(y, m, day);
}
// A bare literal is a const char*; this makes it a std::string, the text type the cells hold.
std::string s(const char* text) {
  return text;
}

// The order of the members matters: repo is built from dir and env, so both must be declared
// before it. Destruction runs the other way, so repo goes while the directory and the clock still
// exist.
class RepositoryTest : public ::testing::Test {
 protected:
  // Tests start from a connected repository with empty tables. Those that need another starting
  // state build a second Repository of their own.
  RepositoryTest() : repo(dir / "data.db", env.clock()) {
    repo.connect();
    repo.create_tables();
  }

  //! index_trade rows: (date, code, name, close).
  static Frame trades(std::vector<std::tuple<Date, std::string, std::string, double>> rows) {
    // Cells follow the table's column order, so this row must change with the table definition.
    // Only the first three cells and the close, the fifth, vary; the rest are fixed fillers that
    // no test compares.
    Frame f(IndexTrade::table().column_names());
    for (auto& [date, code, name, close] : rows) {
      f.add_row({date, code, name, 1.0, close, 2.0, 0.5, 0.1, int64_t{100}, 1000.0});
    }
    return f;
  }
  // Ordered by date and then code, so that tests may compare whole frames or columns by position;
  // without ORDER BY the row order would not be a promise.
  Frame all_trades() { return repo.read_table<IndexTrade>("*", "ORDER BY 日期, 指数代码"); }
  size_t count(const TableDef& t) {
    // A table name cannot be a bound value, so it is joined into the text; it comes from a
    // TableDef. count(*) arrives as int64_t, and std::get throws if it ever arrives as another
    // type.
    return std::get<int64_t>(repo.read_sql_query("SELECT count(*) FROM " + t.name).at(0, 0));
  }

  test::TempDir dir;
  test::TestEnvironment env;  // the computer's clock unless a test sets one
  Repository repo;
};

TEST_F(RepositoryTest, NewFileHasEveryTableEmptyWithItsColumnsAndComments) {
  // One row per column of each user table, by table name and then position. The loop below walks
  // the definitions in the same order with one running row number, so a missing or moved column
  // shows at the place where it happens.
  Frame cols = repo.read_sql_query(
      "SELECT table_name, column_name, data_type, is_nullable, comment FROM duckdb_columns() "
      "WHERE NOT internal ORDER BY table_name, column_index");
  size_t row = 0;
  std::vector<const TableDef*> sorted = all_tables();
  // Sorted by name to match ORDER BY table_name; all_tables() is not assumed to be in that order.
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name < b->name; });
  for (const TableDef* t : sorted) {
    EXPECT_EQ(count(*t), 0u) << t->name;
    for (const auto& c : t->columns) {
      // ASSERT, not EXPECT: with too few columns in the file, the reads below would run past the
      // end of the frame.
      ASSERT_LT(row, cols.row_count());
      EXPECT_EQ(cols.at(row, 0), Value(t->name));
      EXPECT_EQ(cols.at(row, 1), Value(c.name));
      std::string type = std::get<std::string>(cols.at(row, 2));
      // DuckDB reports TEXT and VARCHAR(n) alike as VARCHAR, so both are mapped to it before
      // comparing; other types must match as declared.
      std::string declared =
          c.sql_type == "TEXT" || c.sql_type.starts_with("VARCHAR(") ? "VARCHAR" : c.sql_type;
      EXPECT_EQ(type, declared) << t->name << "." << c.name;
      // A primary key column is NOT NULL in DuckDB even when its definition does not say so, hence
      // nullable only if neither holds.
      bool key = std::count(t->primary_key.begin(), t->primary_key.end(), c.name) > 0;
      EXPECT_EQ(cols.at(row, 3), Value(!(c.not_null || key))) << t->name << "." << c.name;
      EXPECT_EQ(cols.at(row, 4), Value(c.comment));
      ++row;
    }
  }
  // The loop proves that the declared columns exist; this proves that the file has no others.
  EXPECT_EQ(row, cols.row_count());
  Frame network = repo.read_sql_query(
      "SELECT current_setting('autoinstall_known_extensions'), "
      "current_setting('autoload_known_extensions')");
  EXPECT_EQ(network.row(0), (std::vector<Value>{false, false})) << "DuckDB may fetch extensions";
  Frame seqs = repo.read_sql_query("SELECT sequence_name FROM duckdb_sequences() ORDER BY 1");
  EXPECT_EQ(seqs.column(0), (Column{s("asset_trend_id_seq"), s("event_id_seq"), s("holding_id_seq"),
                                    s("note_id_seq")}));
}

// index_list is made beforehand with a single column. create_tables() must neither fail on it nor
// add the missing columns, must still create the other tables, and must be repeatable.
TEST_F(RepositoryTest, CreateTablesLeavesAnExistingTableAsItIs) {
  test::TempDir other;
  Repository r(other / "data.db");
  r.connect();
  r.read_sql_query("CREATE TABLE index_list (代码 VARCHAR PRIMARY KEY)");
  r.create_tables();
  r.create_tables();
  Frame f = r.read_table<IndexList>();
  EXPECT_EQ(f.columns(), std::vector<std::string>{"代码"});
  EXPECT_EQ(r.read_table<IndexTrade>().column_count(), 10u);
}

//--- bulk saves -----------------------------------------------------------------------------------

TEST_F(RepositoryTest, SaveTableAppendsNewKeysOnlyAndTheFirstOfRepeatedKeysWins) {
  // Three rows but two keys, a key being date and code: the third row repeats the first one's key
  // with another name and close. Saving the frame twice must still leave two rows, both with the
  // first name.
  Frame first = trades({{d(2024, 1, 2), "000300", "沪深300", 10.0},
                        {d(2024, 1, 3), "000300", "沪深300", 11.0},
                        {d(2024, 1, 2), "000300", "重复", 99.0}});
  repo.save_table<IndexTrade>(first);
  repo.save_table<IndexTrade>(first);
  Frame stored = all_trades();
  ASSERT_EQ(stored.row_count(), 2u);
  EXPECT_EQ(stored.column("指数名称"), (Column{s("沪深300"), s("沪深300")}));

  // Stored keys are never overwritten by an appending save.
  repo.save_table<IndexTrade>(
      trades({{d(2024, 1, 3), "000300", "新", 50.0}, {d(2024, 1, 4), "000300", "沪深300", 12.0}}));
  // 3 January keeps 11.0 although 50.0 was offered, while 4 January, a new key in the same frame,
  // is added.
  stored = all_trades();
  EXPECT_EQ(stored.column("收盘价"), (Column{10.0, 11.0, 12.0}));
}

// The same rule over 20000 rows, more than DuckDB handles in one chunk (2048 rows by default), so
// the first copy must win even when its repeats lie in other chunks.
TEST_F(RepositoryTest, FirstOfRepeatedKeysWinsInALargeFrame) {
  Frame f = trades({});
  for (int i = 0; i < 20000; ++i) {
    // The date is i % 5000 and the copy number i / 5000: rows 7, 5007, 10007 and 15007 share a key
    // and are named copy0 to copy3. Only copy0 may remain, once for each of the 5000 dates.
    f.add_row({Date{i % 5000}, s("000300"), "copy" + std::to_string(i / 5000), 1.0, double(i), 2.0,
               0.5, 0.1, 1.0, 1.0});
  }
  repo.save_table<IndexTrade>(f);
  Frame names = repo.read_sql_query("SELECT DISTINCT 指数名称 FROM index_trade");
  EXPECT_EQ(names.column(0), Column{s("copy0")});
  EXPECT_EQ(count(IndexTrade::table()), 5000u);
}

TEST_F(RepositoryTest, ForcedSaveReplacesTheRowsAndLaterAppendsStillSkipStoredKeys) {
  repo.save_table<IndexTrade>(trades({{d(2024, 1, 2), "A", "a", 1.0},
                                      {d(2024, 1, 3), "A", "a", 2.0},
                                      {d(2024, 1, 4), "A", "a", 3.0}}));
  // The forced save drops all three stored rows, not just the one with the same key, and the first
  // of its own repeated keys wins: 20.0 stays, 30.0 does not.
  repo.save_table<IndexTrade>(
      trades({{d(2024, 1, 3), "A", "new", 20.0}, {d(2024, 1, 3), "A", "dup", 30.0}}), true);
  EXPECT_EQ(all_trades().column("收盘价"), Column{20.0});
  // An ordinary save afterwards must see the key written by the forced one and skip it.
  repo.save_table<IndexTrade>(trades({{d(2024, 1, 3), "A", "again", 40.0}}));
  EXPECT_EQ(all_trades().column("指数名称"), Column{s("new")});
}

TEST_F(RepositoryTest, ConvertsCellsToTheColumnTypes) {
  Frame f(IndexTrade::table().column_names());
  auto row = [](Value date, Value volume) {
    // The eighth cell is a NaN double and the last a NULL, so the save has to take both in number
    // columns.
    return std::vector<Value>{date, s("X"), s("x"), 1.0, 2.0, 3.0, 4.0, std::nan(""), volume, N};
  };
  f.add_row(row(s("2024-01-02"), int64_t{5}));
  f.add_row(row(s("2024-01-03T15:00:00+08:00"), 1.5));
  f.add_row(row(s("2024-01-04 09:30:00"), N));
  // One hour past midnight on 5 January as microseconds; the date column must keep the day and
  // drop the time.
  f.add_row(row(Timestamp{int64_t{d(2024, 1, 5).days} * 86'400'000'000LL + 3'600'000'000LL, 480},
                int64_t{7}));
  repo.save_table<IndexTrade>(f);
  Frame got = all_trades();
  EXPECT_EQ(got.column("日期"),
            (Column{d(2024, 1, 2), d(2024, 1, 3), d(2024, 1, 4), d(2024, 1, 5)}));
  // The column holds doubles, so the integers 5 and 7 come back as 5.0 and 7.0, and the NULL stays
  // NULL.
  EXPECT_EQ(got.column("成交量"), (Column{5.0, 1.5, N, 7.0}));
  EXPECT_EQ(got.column("涨跌幅"), (Column{N, N, N, N}));
}

// Tries frames that cannot be stored, each as an append and as a forced save. The forced one
// matters most: it replaces the old rows, so a failure must bring them back.
TEST_F(RepositoryTest, AFailedSaveLeavesTheTableAsItWas) {
  Frame before = trades({{d(2024, 1, 2), "A", "a", 1.0}, {d(2024, 1, 3), "A", "a", 2.0}});
  repo.save_table<IndexTrade>(before);
  Frame stored = all_trades();

  Frame wider = trades({{d(2024, 1, 9), "B", "b", 1.0}});
  wider.set_column("多余", Value(1.0));
  Frame narrower =
      trades({{d(2024, 1, 9), "B", "b", 1.0}}).select({"日期", "指数代码", "指数名称"});
  Frame bad_date = trades({{d(2024, 1, 9), "B", "b", 1.0}});
  // The frame's first row is good and only the second is bad, here a date without dashes. A save
  // that kept the rows before the failure would leave the good one behind; the frames below are
  // built the same way.
  bad_date.add_row({s("20240110"), s("B"), s("b"), N, N, N, N, N, N, N});
  Frame bad_number = trades({{d(2024, 1, 9), "B", "b", 1.0}});
  bad_number.add_row({d(2024, 1, 10), s("B"), s("b"), s("abc"), N, N, N, N, N, N});
  Frame null_name = trades({{d(2024, 1, 9), "B", "b", 1.0}});
  null_name.add_row({d(2024, 1, 10), s("B"), N, N, N, N, N, N, N, N});
  Frame null_key = trades({{d(2024, 1, 9), "B", "b", 1.0}});
  null_key.add_row({N, s("B"), s("b"), N, N, N, N, N, N, N});

  struct Case {
    const char* name;
    // A reference, so the frames above must outlive the array.
    const Frame& frame;
    const char* message;
  } cases[] = {
      {"one column more", wider, "Binder Error"},
      {"columns missing", narrower, "Binder Error"},
      {"a date that does not convert", bad_date, "Conversion Error"},
      {"a number that does not convert", bad_number, "Conversion Error"},
      {"null in a NOT NULL column", null_name, "NOT NULL constraint failed"},
      {"null in a key column", null_key, "NOT NULL constraint failed"},
  };
  for (const auto& c : cases) {
    for (bool force : {false, true}) {
      try {
        repo.save_table<IndexTrade>(c.frame, force);
        // Reached only if the save did not throw. An exception other than DatabaseError is not
        // caught here and fails the test.
        ADD_FAILURE() << c.name << " was saved";
      } catch (const DatabaseError& e) {
        EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.name;
      }
      // Compared after each attempt, so the next one starts from the same table and the failing
      // case is named.
      EXPECT_EQ(all_trades(), stored) << c.name << (force ? " (forced)" : "");
    }
  }
}

TEST_F(RepositoryTest, ListColumnsRoundTripAcrossManyChunks) {
  Frame f(WatchList::table().column_names());
  std::map<std::string, std::vector<Value>> expected;
  for (int i = 0; i < 5000; ++i) {
    // Every third group is NULL; the others hold i % 4 copies of one text. So i = 4 gives an empty
    // list, i = 5 one element and i = 7 three: NULL and an empty list must stay distinct, and
    // lists of uneven length must stay with their rows.
    Value group = i % 3 == 0 ? N : Value(TextList(i % 4, "g" + std::to_string(i)));
    f.add_row({"c" + std::to_string(i), s("名称"), s("指数"), group, TextList{"PE", "PB"}});
    expected[*std::get_if<std::string>(&f.at(i, 0))] = f.row(i);
  }
  repo.save_table<WatchList>(f);
  Frame got = repo.read_table<WatchList>("*", "ORDER BY 代码");
  ASSERT_EQ(got.row_count(), expected.size());
  size_t r = 0;
  // The map sorts codes as text, as ORDER BY does ("c10" before "c2"), so both run in step. It was
  // filled by number, and comparing in that order would fail.
  for (const auto& [code, row] : expected) ASSERT_EQ(got.row(r++), row) << code;
}

//--- reads ----------------------------------------------------------------------------------------

TEST_F(RepositoryTest, ReadTableSelectsNamedColumnsWithBoundValues) {
  repo.save_table<IndexTrade>(trades({{d(2024, 1, 2), "A", "a", 1.0},
                                      {d(2024, 1, 3), "A", "a", 2.0},
                                      {d(2024, 1, 3), "B", "b", 3.0}}));
  // Spaces and quotes around a column name are accepted, and the result has the columns in the
  // order asked for, not the table's. The start date is bound as text and compared with a DATE
  // column.
  Frame f = repo.read_table<IndexTrade>(" 收盘价 , \"日期\"",
                                        "WHERE 指数代码 = $code AND 日期 >= $start ORDER BY 日期",
                                        {{"code", s("A")}, {"start", s("2024-01-03")}});
  EXPECT_EQ(f.columns(), (std::vector<std::string>{"收盘价", "日期"}));
  EXPECT_EQ(f.row(0), (std::vector<Value>{2.0, d(2024, 1, 3)}));
  EXPECT_EQ(f.row_count(), 1u);

  // None of these is a plain list of the table's columns: a second statement, an expression, an
  // unknown name and an empty last name. The count after the loop shows that the table is still
  // there with its three rows.
  for (const char* fields : {"日期; DROP TABLE index_trade", "count(*)", "未知", "日期,"}) {
    EXPECT_THROW(repo.read_table<IndexTrade>(fields), ValueError) << fields;
  }
  EXPECT_EQ(count(IndexTrade::table()), 3u);
}

TEST_F(RepositoryTest, ReadSqlQueryBindsInListsAndReadsSums) {
  Frame f(FundShares::table().column_names());
  f.add_row({d(2024, 1, 2), s("510300"), s("a"), 1.0, 1.0, 10.0, 1.0});
  f.add_row({d(2024, 1, 2), s("510310"), s("b"), 1.0, 1.0, N, 1.0});
  f.add_row({d(2024, 1, 2), s("159919"), s("c"), 1.0, 1.0, 5.0, 1.0});
  f.add_row({d(2024, 1, 3), s("510300"), s("a"), 1.0, 1.0, 7.0, 1.0});
  repo.save_table<FundShares>(f);
  // One placeholder per element of the IN list. On 2 January 510300 has 10.0 and 510310 NULL,
  // counted as 0, giving 10.0 over two rows; 159919 with its 5.0 is not in the list.
  Frame sums = repo.read_sql_query(
      "SELECT 日期, SUM(COALESCE(场内基金份额, 0)) AS 场内基金份额, count(*) AS n FROM fund_shares "
      "WHERE 基金代码 IN ($p0, $p1) AND 日期 >= $start GROUP BY 日期 ORDER BY 日期",
      {{"p0", s("510300")}, {"p1", s("510310")}, {"start", d(2024, 1, 1)}});
  EXPECT_EQ(sums.columns(), (std::vector<std::string>{"日期", "场内基金份额", "n"}));
  EXPECT_EQ(sums.row(0), (std::vector<Value>{d(2024, 1, 2), 10.0, int64_t{2}}));
  EXPECT_EQ(sums.row(1), (std::vector<Value>{d(2024, 1, 3), 7.0, int64_t{1}}));
  // DuckDB sums integers into a HUGEINT, wider than int64_t; the total 0+1+2+3 must still arrive
  // as an int64_t.
  EXPECT_EQ(repo.read_sql_query("SELECT SUM(x) FROM range(4) t(x)").at(0, 0), Value(int64_t{6}));
}

//--- app state and lifecycle ----------------------------------------------------------------------

TEST_F(RepositoryTest, AppStateStoresOneValuePerKey) {
  EXPECT_EQ(repo.get_app_state(APP_STATE_LAST_DATABASE_UPDATED_TIME), std::nullopt);
  repo.set_app_state(APP_STATE_UPDATE_DATABASE_SCHEDULE, "[\"09:00\"]");
  repo.set_app_state(APP_STATE_UPDATE_DATABASE_SCHEDULE, "[\"18:30\"]");
  EXPECT_EQ(repo.get_app_state(APP_STATE_UPDATE_DATABASE_SCHEDULE), "[\"18:30\"]");
  EXPECT_EQ(count(AppState::table()), 1u);
  // Storing nullopt reads back the same as a key that was never set.
  repo.set_app_state(APP_STATE_UPDATE_DATABASE_SCHEDULE, std::nullopt);
  EXPECT_EQ(repo.get_app_state(APP_STATE_UPDATE_DATABASE_SCHEDULE), std::nullopt);
}

TEST_F(RepositoryTest, ClosedRepositoryReopensTheFileAndAnUnconnectedOneFails) {
  repo.set_app_state("k", "v");
  repo.close();
  // No connect() in between: the first read after close() opens the file again by itself.
  // Connecting twice in a row, below, must do no harm either.
  EXPECT_EQ(repo.get_app_state("k"), "v");
  repo.close();
  repo.connect();
  repo.connect();
  EXPECT_EQ(repo.get_app_state("k"), "v");

  // Reopening is only for a repository that was connected once; one that never was throws instead
  // of opening the file on its own.
  Repository unconnected(dir / "data.db");
  EXPECT_THROW(unconnected.get_app_state("k"), DatabaseError);
}

//--- record operations ----------------------------------------------------------------------------

TEST_F(RepositoryTest, IdsComeFromSequencesAndAreNeverReused) {
  HoldingList h;
  h.name = "沪深300ETF";
  h.asset_class = std::string(text(AssetClass::ETF));
  HoldingList first = repo.save_entity(h);
  HoldingList second = repo.save_entity(h);
  // The saved copy carries the generated ID and the defaults, so callers must go on with the
  // returned record.
  EXPECT_EQ(first.id, 1);
  EXPECT_EQ(second.id, 2);
  EXPECT_EQ(h.id, std::nullopt);  // the record passed in is not changed
  EXPECT_EQ(first.market_value, 0.0);
  EXPECT_EQ(first.profit_loss, 0.0);
  EXPECT_EQ(first.shares, 0);
  EXPECT_EQ(first.tag, std::nullopt);
  repo.delete_entity(second);
  // ID 2 was just deleted, yet the next is 3: the sequence only moves forward, so an old ID cannot
  // come to mean another row.
  EXPECT_EQ(repo.save_entity(h).id, 3);

  Note n;
  n.title = "t";
  n.content = "c";
  // Each table counts from its own sequence, so the three holdings saved above do not move this
  // one.
  EXPECT_EQ(repo.save_entity(n).id, 1);
  Event e;
  e.category = std::string(EVENT_CATEGORY_RISK);
  e.description = "d";
  EXPECT_EQ(repo.save_entity(e).id, 1);
  EXPECT_EQ(repo.save_entity(AssetTrend{}).id, 1);
}

TEST_F(RepositoryTest, InsertDefaultsAndOnUpdateTimes) {
  // A moment on 1 March 2024 in UTC; China is eight hours ahead.
  auto at = [](int h, int m, int sec, int micro) {
    return std::chrono::sys_days{std::chrono::year{2024} / 3 / 1} + std::chrono::hours{h} +
           std::chrono::minutes{m} + std::chrono::seconds{sec} + std::chrono::microseconds{micro};
  };
  test::ManualClock clock(SystemTime{at(1, 0, 0, 0)});  // 09:00:00 in China
  // repo was given env.clock() when it was built, before this call; the times expected below show
  // that it follows the clock set here.
  env.set_clock(clock);
  Event e;
  e.category = std::string(EVENT_CATEGORY_OPPORTUNITY);
  e.description = "机会";
  Event stored = repo.save_entity(e);
  EXPECT_EQ(stored.is_read, false);
  EXPECT_EQ(stored.model_dump()["事件时间"], "2024-03-01T09:00:00");

  AssetTrend a;
  a.remark = "";
  a.total_cost = 100.0;
  AssetTrend saved = repo.save_entity(a);
  EXPECT_EQ(saved.created_time, saved.updated_time);

  // The clock moves before the unchanged save, so a needless write would show as a modification
  // time of 09:00:01.5.
  clock.advance(std::chrono::microseconds{1'500'000});
  EXPECT_EQ(repo.save_entity(saved), saved);  // unchanged: nothing written
  EXPECT_EQ(repo.find_by_id<AssetTrend>(*saved.id), saved);

  saved.remark = "调整";
  AssetTrend updated = repo.save_entity(saved);
  EXPECT_EQ(updated.remark, "调整");
  EXPECT_EQ(updated.created_time, saved.created_time);
  EXPECT_EQ(updated.model_dump()["修改时间"], "2024-03-01T09:00:01.500000");

  // An update that sets the on-update column itself keeps the given time.
  Note n;
  n.title = "t";
  n.content = "c";
  Note note = repo.save_entity(n);
  // One microsecond earlier than stored: enough to count as a change, and a time the clock does
  // not give, so it can only come from the record.
  note.updated_time = Timestamp{note.updated_time->micros - 1, 480};
  EXPECT_EQ(repo.save_entity(note).updated_time->micros, note.updated_time->micros);
}

TEST_F(RepositoryTest, FailedSaveEntityLeavesTheRowAsItWas) {
  WatchList w;
  w.code = "000300";
  w.name = "沪深300";
  w.asset_class = "指数";
  w.group = TextList{"宽基"};
  WatchList stored = repo.save_entity(w);

  WatchList changed = stored;
  changed.group = TextList{"宽基", "核心"};
  changed.valuation_metrics = TextList{"PE"};
  EXPECT_EQ(repo.save_entity(changed), changed);

  WatchList broken = changed;
  // The null name makes the save fail, and the group changes in the same save; the row found
  // afterwards must still have both old values.
  broken.name = std::nullopt;
  broken.group = TextList{};
  try {
    repo.save_entity(broken);
    ADD_FAILURE() << "saved a null name";
  } catch (const DatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("NOT NULL constraint failed"));
  }
  EXPECT_EQ(repo.find_first<WatchList>({eq("代码", s("000300"))}), changed);

  // The same for a new row: a required column left unset is refused by the database on insert too.
  WatchList missing_class;
  missing_class.code = "1";
  missing_class.name = "n";
  EXPECT_THROW(repo.save_entity(missing_class), DatabaseError);
}

TEST_F(RepositoryTest, FindsByTypedConditions) {
  Frame f(TrackingFund::table().column_names());
  auto add = [&](const char* code, const char* name, const char* index) {
    f.add_row({s(code), s(name), s("n"), s("cn"), s("a"), s("sh"), s(index)});
  };
  add("510300", "华泰柏瑞沪深300交易型开放式指数证券投资基金", "000300");
  add("160706", "嘉实沪深300交易型开放式指数证券投资基金联接基金", "000300");
  add("510500", "南方中证500交易型开放式指数证券投资基金", "000905");
  repo.save_table<TrackingFund>(f);

  // Sorted, since find() is given no order here.
  auto codes = [](const std::vector<TrackingFund>& funds) {
    std::vector<std::string> out;
    for (const auto& fund : funds) out.push_back(*fund.stock_code);
    std::sort(out.begin(), out.end());
    return out;
  };
  using V = std::vector<std::string>;
  // Several conditions must all hold. Both 000300 funds have the phrase in their names, but the
  // pattern must cover the whole name, and that of 160706 goes on after it.
  EXPECT_EQ(codes(repo.find<TrackingFund>(
                {eq("跟踪指数", s("000300")),
                 regex_full_match("基金名称", s(".*交易型开放式指数证券投资基金$"))})),
            V{"510300"});
  EXPECT_EQ(codes(repo.find<TrackingFund>({like("基金名称", s("%沪深300%"))})),
            (V{"160706", "510300"}));
  // Codes are compared as text; "160706" sorts before "510300".
  EXPECT_EQ(codes(repo.find<TrackingFund>({ge("股票代码", s("510300"))})), (V{"510300", "510500"}));
  EXPECT_EQ(codes(repo.find<TrackingFund>({ne("跟踪指数", s("000300"))})), V{"510500"});
  // A pattern is a value: quotes in it do nothing to the statement.
  EXPECT_TRUE(repo.find<TrackingFund>({eq("股票代码", s("x' OR '1'='1"))}).empty());
  EXPECT_EQ(repo.find<TrackingFund>().size(), 3u);
  // Conditions name the table's columns, not the record's fields, and an unknown name throws.
  EXPECT_THROW(repo.find<TrackingFund>({eq("code", s("510300"))}), ValueError);
}

TEST_F(RepositoryTest, FindLatestAndIdsGivenAsText) {
  // Stored out of date order (6, 8, 7 May), so taking the first or the last row inserted would
  // give the wrong rate.
  Frame f(ReverseRepoRate::table().column_names());
  f.add_row({d(2024, 5, 6), s("7天"), 1.8, s("a"), s("b")});
  f.add_row({d(2024, 5, 8), s("7天"), 1.7, s("a"), s("b")});
  f.add_row({d(2024, 5, 7), s("7天"), 1.9, s("a"), s("b")});
  repo.save_table<ReverseRepoRate>(f);
  EXPECT_EQ(repo.find_latest<ReverseRepoRate>()->rate, 1.7);
  // Strictly before 8 May, given as text, so 7 May with 1.9 is the latest left.
  EXPECT_EQ(repo.find_latest<ReverseRepoRate>({lt("日期", s("2024-05-08"))})->rate, 1.9);
  EXPECT_EQ(repo.find_latest<ReverseRepoRate>({gt("日期", d(2024, 6, 1))}), std::nullopt);
  EXPECT_THROW(repo.find_latest<IndexList>(), ValueError);

  Note n;
  n.title = "t";
  n.content = "c";
  repo.save_entity(n);
  EXPECT_EQ(repo.find_by_id<Note>(s("1"))->title, "t");
  // An ID that does not exist is an empty result, while text that is no number, below, is an
  // error.
  EXPECT_EQ(repo.find_by_id<Note>(int64_t{2}), std::nullopt);
  try {
    repo.find_by_id<Note>(s("abc"));
    ADD_FAILURE() << "found an ID abc";
  } catch (const DatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Conversion Error"));
  }
}

TEST_F(RepositoryTest, Deletes) {
  Note n;
  n.title = "same";
  n.content = "c";
  Note a = repo.save_entity(n);
  Note b = repo.save_entity(n);
  repo.save_entity(n);

  // Deleting by an ID that does not exist is quietly accepted, whereas delete_entity() on a row
  // already gone throws.
  repo.delete_by_id<Note>(int64_t{99});
  repo.delete_by_id<Note>(s("2"));
  EXPECT_EQ(repo.find<Note>().size(), 2u);
  EXPECT_THROW(repo.delete_entity(b), ValueError);
  repo.delete_entity(a);
  EXPECT_THROW(repo.delete_entity(a), ValueError);
  repo.delete_where<Note>({eq("标题", s("other"))});
  EXPECT_EQ(repo.find<Note>().size(), 1u);
  // Without conditions every row goes, so a caller that builds its conditions must not pass an
  // empty list by accident.
  repo.delete_where<Note>();
  EXPECT_TRUE(repo.find<Note>().empty());
}

//--- dictionary forms -----------------------------------------------------------------------------

TEST_F(RepositoryTest, ModelDumpGivesIsoTextsKeyedByColumnNames) {
  auto at = [](int micro) {
    return SystemTime{std::chrono::sys_days{std::chrono::year{2024} / 3 / 1} +
                      std::chrono::hours{2} + std::chrono::microseconds{micro}};
  };
  Note n;
  n.title = "t";
  n.content = "c";
  Note whole, fraction;
  test::ManualClock clock(at(0));
  env.set_clock(clock);
  whole = repo.save_entity(n);
  {
    clock.set(at(123456));
    fraction = repo.save_entity(n);
    Note fresh = n;
    // A time set by the caller and not yet stored is written with its offset; the stored ones,
    // read back, are written without it. The fraction appears only when it is not zero.
    fresh.updated_time = cst_now(clock);
    EXPECT_EQ(fresh.model_dump()["更新日期"], "2024-03-01T10:00:00.123456+08:00");
  }
  EXPECT_EQ(dump(whole.model_dump()),
            R"({"ID":1,"标题":"t","内容":"c","创建日期":"2024-03-01T10:00:00",)"
            R"("更新日期":"2024-03-01T10:00:00"})");
  EXPECT_EQ(fraction.model_dump()["创建日期"], "2024-03-01T10:00:00.123456");

  NationalBond bond;
  bond.date = d(2024, 1, 2);
  bond.china_bond_yield_30y = 2.5;
  Json dumped = bond.model_dump();
  EXPECT_EQ(dumped["日期"], "2024-01-02");
  // Unset fields are present as null rather than left out, so the size equals the number of
  // columns.
  EXPECT_TRUE(dumped["美国GDP年增率"].is_null());
  EXPECT_EQ(dumped.size(), NationalBond::table().columns.size());

  WatchList w;
  w.code = "000300";
  w.group = TextList{"a"};
  EXPECT_EQ(dump(w.to_dict()),
            R"({"代码":"000300","名称":null,"资产类型":null,"分组":["a"],"估值指标":null})");
}

TEST(Model, EveryRecordMatchesItsTable) {
  // Builds a row with one value per column, turns it into a record and back, and expects the same
  // row; a field missing or out of step with the table's columns breaks this. The record argument
  // only supplies the type.
  auto check = [](auto record) {
    using M = decltype(record);
    const TableDef& t = M::table();
    EXPECT_EQ(record.values().size(), t.columns.size()) << t.name;
    std::vector<Value> row;
    // The date text serves the date, time and text columns; the loop below puts values of their
    // own into the number, boolean and list columns.
    for (const auto& c : t.columns) row.push_back(db::coerce(std::string("2024-01-02"), c.type));
    for (size_t i = 0; i < row.size(); ++i) {
      if (t.columns[i].type == db::SqlType::Double) row[i] = 1.5;
      if (t.columns[i].type == db::SqlType::Integer) row[i] = int64_t{3};
      if (t.columns[i].type == db::SqlType::Boolean) row[i] = true;
      if (t.columns[i].type == db::SqlType::VarcharList) row[i] = TextList{"x"};
    }
    EXPECT_EQ(M::from_values(row).values(), row) << t.name;
    // A row full of values must not equal an empty record, so a comparison that is always true
    // would be noticed.
    EXPECT_NE(M::from_values(row), M{}) << t.name;
  };
  check(AppState{});
  check(NationalBond{});
  check(ReverseRepoRate{});
  check(IndexList{});
  check(IndexTrade{});
  check(IndustryConstituent{});
  check(IndexConstituent{});
  check(RealtimeExchangeRate{});
  check(TrackingFund{});
  check(FundShares{});
  check(WatchList{});
  check(HoldingList{});
  check(Event{});
  check(Note{});
  check(AssetTrend{});
  check(IndexValuation{});
  // Equals the number of check() calls above: a new table fails here until its record is added to
  // them.
  EXPECT_EQ(all_tables().size(), 16u);
  EXPECT_EQ(text(AssetClass::REIT), "房地产投资信托基金");
  EXPECT_EQ(text(EventCategory::CONS), EVENT_CATEGORY_RISK);
}

}  // namespace
}  // namespace tavrix
