/*
 * Gives controller tests a small world of their own: builders that turn a few arguments into table
 * records and frames, and a fixture that joins a real database to a scripted channel and a clock
 * the test moves. A test usually fills the database or the channel first and then calls `ctl()`,
 * which builds the controller and starts its scheduler. It then reads the outcome back from the
 * tables or the log.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/log.h"
#include "controller/controller.h"
#include "model/model.h"
#include "repository/repository.h"
#include "support/manual_clock.h"
#include "support/scripted_channel.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "time/date.h"

namespace tavrix::test {

inline constexpr const char* CSI = "中证指数有限公司";
inline constexpr const char* CNI = "国证指数有限公司";

//! A frame of records, with their table's columns.
template <class M>
Frame frame_of(const std::vector<M>& records) {
  // The cells carry no names of their own, so `values()` must give them in the order of
  // `column_names()`.
  std::vector<std::vector<Value>> rows;
  for (const auto& r : records) rows.push_back(r.values());
  return Frame::from_rows(M::table().column_names(), std::move(rows));
}

inline Date ymd(int y, int m, int d) {
  return Date::from_ymd(y, m, d);
}

inline IndexList index_row(std::string code, std::string name, std::string company) {
  IndexList r;
  r.code = std::move(code);
  r.name = std::move(name);
  r.company = std::move(company);
  return r;
}

inline Frame trade_frame(const std::string& code, std::vector<Date> dates) {
  std::vector<IndexTrade> rows;
  for (Date d : dates) {
    IndexTrade t;
    t.date = d;
    t.code = code;
    t.name = "指数" + code;
    // The price follows from the day number, so it is the same in every run and differs between
    // neighbouring days: a day number ending in 42 gives 1042.
    t.close_price = 1000.0 + d.days % 100;
    rows.push_back(t);
  }
  return frame_of(rows);
}

// One record for each stock, all on the same date and with the same weight; the weights are not
// meant to add up to 100.
inline Frame constituent_frame(const std::string& code, std::vector<std::string> stocks) {
  std::vector<IndexConstituent> rows;
  for (auto& s : stocks) {
    IndexConstituent c;
    c.date = ymd(2025, 6, 30);
    c.index_code = code;
    c.index_name = "指数" + code;
    c.constituent_code = s;
    c.constituent_name = "股票" + s;
    c.weight = 1.5;
    rows.push_back(c);
  }
  return frame_of(rows);
}

// Without a 30-year yield the record still has its date and 10-year yield, so a test can offer a
// row that is present but incomplete.
inline Frame bond_frame(Date date, std::optional<double> yield_30y) {
  NationalBond b;
  b.date = date;
  b.china_bond_yield_30y = yield_30y;
  b.china_bond_yield_10y = 1.7;
  return frame_of(std::vector{b});
}

// As with the bond, an empty rate leaves the rest of the record filled.
inline Frame repo_frame(Date date, std::optional<double> rate) {
  ReverseRepoRate r;
  r.date = date;
  r.term = "7天";
  r.rate = rate;
  r.bid_amount = "100亿元";
  r.winning_amount = "100亿元";
  return frame_of(std::vector{r});
}

inline Frame fx_frame(const std::string& code) {
  RealtimeExchangeRate r;
  // The id is fixed, so frames for two codes carry the same one.
  r.id = 1;
  r.code = code;
  r.name = code;
  r.last_price = 7.1;
  return frame_of(std::vector{r});
}

inline Frame sw_frame(const std::string& stock) {
  IndustryConstituent r;
  // The stock appears both with its exchange suffix and without: "600000" gives "600000.SH" and
  // "600000".
  r.stock_code = stock + ".SH";
  r.stock_simple_code = stock;
  r.stock_name = "股票" + stock;
  r.sw_industry_1 = "银行";
  r.sw_industry_2 = "银行Ⅱ";
  r.sw_industry_3 = "国有大型银行Ⅲ";
  r.included_date = "2014-02-21";
  return frame_of(std::vector{r});
}

inline TrackingFund fund_row(std::string code, std::string name, std::string index) {
  TrackingFund f;
  f.stock_code = std::move(code);
  f.name = std::move(name);
  f.short_name = "简称";
  f.area_code = "cn";
  f.market = "a";
  f.exchange = "sh";
  f.tracking_index = std::move(index);
  return f;
}

// One record for each date, all with the same number of shares.
inline Frame shares_frame(const std::string& code, std::vector<Date> dates) {
  std::vector<FundShares> rows;
  for (Date d : dates) {
    FundShares s;
    s.date = d;
    s.code = code;
    s.name = "基金" + code;
    s.shares = 1e9;
    rows.push_back(s);
  }
  return frame_of(rows);
}

//! A database in a temporary directory, a scripted channel, China time fixed at
//! 2025-07-15 10:00 (02:00 UTC) and the log in app.log of the directory.
class ControllerTest : public ::testing::Test {
 protected:
  // `repo` is built from `dir` and `env`, which works because both are declared before it. Members
  // are built in the order of declaration, whatever this list says.
  ControllerTest() : repo(dir / "data.db", env.clock()) {
    repo.connect();
    repo.create_tables();
    setup_logging(dir / "app.log", false);
  }
  ~ControllerTest() override {
    // The controller goes first, while the log is still open and the repository, channel and
    // environment it was given still exist.
    controller.reset();
    shutdown_logging();
  }

  //! The controller under test (built on first use, its scheduler started as the window's is),
  //! with no pause and the clock that stands.
  Controller& ctl() {
    // Building late lets a test prepare tables, channel and clock before the controller sees them.
    // A test that never calls this runs no scheduler.
    if (!controller) {
      controller = std::make_unique<Controller>(repo, channel, env, dir / "backups");
      controller->start_scheduler();
    }
    return *controller;
  }

  std::string log() { return read_file(dir / "app.log"); }

  void watch(const std::string& code, const std::string& asset_class = "指数") {
    WatchList w;
    w.code = code;
    w.name = "关注" + code;
    w.asset_class = asset_class;
    repo.save_entity(w);
  }
  // Passing nullopt makes a holding that is tied to no index.
  void hold(std::optional<std::string> index_code) {
    HoldingList h;
    h.name = "持仓";
    h.code = "510300";
    h.asset_class = "场内交易基金";
    h.index_code = std::move(index_code);
    repo.save_entity(h);
  }
  void list_indexes(std::vector<IndexList> rows) { repo.save_table<IndexList>(frame_of(rows)); }

  //! The values of one column, sorted.
  template <class M>
  std::vector<std::string> column(const std::string& name) {
    // `name` goes into the SQL as it stands, both as the column read and as the sort key, so it
    // must be the name of a column of M. The database does the sorting, and the frame has just
    // this one column.
    Frame f = repo.read_table<M>(name, "ORDER BY " + name);
    std::vector<std::string> out;
    for (const auto& v : f.column(0)) out.push_back(to_text(v));
    return out;
  }
  template <class M>
  size_t rows() {
    return repo.read_table<M>().row_count();
  }

  //! China time and the scheduler's time, moved by the test.
  ManualClock clock{utc_time(2025, 7, 15, 2, 0, 0)};
  // Holds on to `clock`, so it is declared after it; `repo` takes its time from here as well.
  TestEnvironment env{clock};
  TempDir dir;
  Repository repo;
  ScriptedChannel channel;
  std::unique_ptr<Controller> controller;
};

}  // namespace tavrix::test
