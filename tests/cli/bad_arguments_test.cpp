// Every operation that tavrix-cli lists, called with arguments of the wrong kind: each answers
// an envelope (the four unguarded ones may fail the call instead, cleanly), nothing crashes,
// and the stored data stays as it was. The public sources point at a loopback server that
// knows no route, so nothing reaches the network.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/api.h"
#include "frame/dataset.h"
#include "json/json.h"
#include "repository/repository.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"

namespace tavrix {
namespace {

using namespace std::string_literals;
using test::TempDir;
namespace fs = std::filesystem;

// A signal can show up in two ways: `exited` is false if the shell that popen starts was itself
// killed, while a program killed beneath that shell gives a normal exit with a status of 128 or
// more. Callers have to test both.
struct CliRun {
  bool exited;
  // The exit code from 0 to 255, or -1 when `exited` is false.
  int status;
  std::string out;
};

// Reads the pipe to its end before pclose, so a child with more output than the pipe holds is not
// left blocked. Only standard output is captured; a command redirects its own standard error.
CliRun run(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[65536];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  int st = ::pclose(p);
  return {WIFEXITED(st), WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

//! What every kind of stored row looks like; the journals may gain rows but keep these.
void seed(Repository& repo) {
  const Value N = Null{};
  // Day 19800 counted from 1970-01-01 is 2024-03-18, the date the get_indexes_trade answer at the
  // end of the test expects as 20240318.
  const Date d{19800};
  // Values meet their columns by position, so each row must follow the order of `column_names()`.
  auto save = [&repo](const TableDef& table, std::vector<std::vector<Value>> rows) {
    repo.save_table(table, Frame::from_rows(table.column_names(), std::move(rows)));
  };
  save(IndexList::table(), {{"000300"s, "沪深300"s, "中证指数有限公司"s}});
  save(IndexTrade::table(), {{d, "000300"s, "沪深300"s, 1.0, 2.0, 3.0, 0.5, 0.1, 9.0, 8.0}});
  save(IndexConstituent::table(), {{d, "000300"s, "沪深300"s, "600519"s, "贵州茅台"s, 5.0}});
  save(IndustryConstituent::table(),
       {{"600519.SH"s, "600519"s, "贵州茅台"s, "食品饮料"s, "白酒Ⅱ"s, "白酒Ⅲ"s, "2021-07-30"s}});
  // Sized from the table definition and filled with 2.0, so only the date in the first column has
  // to be set by hand.
  std::vector<Value> bond(NationalBond::table().columns.size(), 2.0);
  bond[0] = d;
  save(NationalBond::table(), {bond});
  save(ReverseRepoRate::table(), {{d, "7天"s, 1.8, "1"s, "1"s}});
  save(RealtimeExchangeRate::table(),
       {{int64_t{1}, "USDCNH"s, "美元兑离岸人民币"s, 7.1, N, N, N, N, N, N}});
  save(TrackingFund::table(), {{"510300"s, "沪深300交易型开放式指数证券投资基金"s, "300ETF"s, "cn"s,
                                "a"s, "sh"s, "000300"s}});
  save(FundShares::table(), {{d, "510300"s, "300ETF"s, 1.0, 2.0, 3.0, 4.0}});
  WatchList watch;
  watch.code = "000300";
  watch.name = "沪深300";
  watch.asset_class = "指数";
  repo.save_entity(watch);
  HoldingList holding;
  holding.name = "沪深300ETF";
  holding.asset_class = "场内交易基金";
  holding.index_code = "000300";
  holding.market_value = 100.0;
  repo.save_entity(holding);
  Event event;
  event.category = "机会事件";
  event.description = "x";
  repo.save_entity(event);
  // The number of notes, events and trends saved here must agree with `journals` in snapshot().
  for (const char* title : {"周记", "BUILTIN_NOTE_MACRO_DATA"}) {
    Note note;
    note.title = title;
    note.content = "正文";
    repo.save_entity(note);
  }
  AssetTrend trend;
  trend.total_market_value = 1.0;
  trend.remark = "r";
  repo.save_entity(trend);
}

//! Every table's rows; of the journals, only the rows that were seeded.
std::map<std::string, Frame> snapshot(Repository& repo) {
  // The highest seeded ID per journal, counting on a fresh database that numbers rows from 1. With
  // 2 for note the query ends in "WHERE ID <= 2": a note added by a call as row 3 is ignored, but
  // a change to row 1 or 2, or its loss, still shows. A row added to seed() needs its number
  // raised here, or it goes unchecked.
  const std::map<std::string, int> journals = {{"event", 1}, {"note", 2}, {"asset_trend", 1}};
  std::map<std::string, Frame> out;
  for (const TableDef* table : all_tables()) {
    if (table->name == "app_state") continue;
    auto seeded = journals.find(table->name);
    // Sorting by every column keeps a mere difference in row order from counting as a change.
    std::string sql =
        "SELECT * FROM " + table->name +
        (seeded != journals.end() ? " WHERE ID <= " + std::to_string(seeded->second) : "") +
        " ORDER BY ALL";
    out[table->name] = repo.read_sql_query(sql);
  }
  return out;
}

TEST(CliBadArguments, EveryOperationAnswersAndKeepsTheData) {
  TempDir home, bin;
  fs::create_directories(home / "tavrix-desk");
  std::map<std::string, Frame> before;
  {
    Repository repo(home / "tavrix-desk" / "data.db");
    repo.connect();
    repo.create_tables();
    seed(repo);
    before = snapshot(repo);
    // Closed before the first tavrix-cli process opens the same file.
    repo.close();
  }
  test::FixtureServer sources;  // no routes: every request is answered 404
  // Stands first on the PATH, so an operation that runs xdg-open by name gets this stub, not a
  // desktop program.
  test::write_file(bin / "xdg-open", "#!/bin/sh\nexit 0\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string cli = "XDG_DATA_HOME='" + home.path().string() + "' TAVRIX_SOURCE_BASE='" +
                          sources.base_url() + "' PATH='" + bin.path().string() +
                          "':\"$PATH\" " TAVRIX_BINARY_DIR "/bin/tavrix-cli";

  std::vector<std::string> names;
  std::istringstream listed(run(cli + " list 2>/dev/null").out);
  for (std::string name; std::getline(listed, name);) names.push_back(name);
  // Without a lower bound, an empty or cut-off list would let the loops below pass having tested
  // little or nothing.
  ASSERT_GE(names.size(), 46u);

  // One file per kind of argument; "@FILE" passes it, however long.
  const std::vector<Json> kinds = {
      nullptr,
      42,
      Json{{"code", "000300"}, {"list", {1, nullptr}}},
      std::string(1 << 20, '7') + "末",
      R"('; DROP TABLE note; -- ../../../etc/passwd $(touch pwned) %s " \ )" + "\0"s + "⾦",
  };
  std::vector<std::string> files;
  for (size_t k = 0; k < kinds.size(); ++k) {
    fs::path file = bin / ("kind" + std::to_string(k) + ".json");
    // The shell sees only the file's name, so quotes and `$(...)` in the content are never
    // interpreted, and the megabyte string avoids the limit on an argument's length.
    test::write_file(file, kinds[k].dump());
    files.push_back(file.string());
  }

  // For these names alone, exit status 1 with nothing on standard output is accepted in place of
  // an envelope.
  const std::set<std::string> unguarded = {"echo", "get_version", "destroy_window"};
  for (const auto& name : names) {
    auto arity = Api::max_args(name);
    ASSERT_TRUE(arity) << name;
    for (size_t k = 0; k < kinds.size(); ++k) {
      if (*arity == 0 && k > 0) break;  // no argument to get wrong
      std::string command = cli + " call " + name;
      // One file fills every position up to the maximum: three arguments with kind 1 become
      // kind1.json passed three times.
      for (size_t i = 0; i < *arity; ++i) command += " @" + files[k];
      CliRun r = run(command + " 2>/dev/null");
      std::string what = name + " with kind " + std::to_string(k);
      // For example, 139 is 128 + 11, a segmentation fault. This comes first so that a crash is
      // never taken for a refused call.
      if (!r.exited || r.status >= 128) {  // the shell reports a signal as 128 + its number
        ADD_FAILURE() << what << " crashed";
        continue;
      }
      if (r.status == 1 && unguarded.count(name)) {
        EXPECT_EQ(r.out, "") << what;
        continue;
      }
      // An operation that reports an error in its envelope still exits 0; the envelope's own
      // status field carries the failure.
      if (r.status != 0 || r.out.empty() || r.out.back() != '\n') {
        ADD_FAILURE() << what << ": exit status " << r.status << ", output " << r.out;
        continue;
      }
      Json answer = Json::parse(r.out);
      if (!answer.is_object() || answer.size() != 3u) {
        ADD_FAILURE() << what << ": " << r.out;
        continue;
      }
      // The order of the keys is checked too, which needs a Json that keeps the order of the
      // parsed text. The size check above makes both increments valid.
      auto it = answer.begin();
      EXPECT_EQ(it.key(), "text");
      EXPECT_EQ((++it).key(), "data");
      EXPECT_EQ((++it).key(), "status");
      EXPECT_TRUE(answer["status"] == "ok" || answer["status"] == "error") << what;
      if (answer["status"] == "error") EXPECT_TRUE(answer["data"].is_null()) << what;
    }
  }

  // A query that prints its frame for diagnosis still writes the envelope alone to stdout.
  CliRun joined =
      run(cli + R"( call get_indexes_trade '["000300"]' '"收盘价"' '"19901201"' 2>/dev/null)");
  // The 2.0 is the closing price seeded into index_trade, read back after all the calls above.
  EXPECT_EQ(joined.out, R"({"text":"","data":[["日期","000300"],["20240318",2.0]],"status":"ok"})"
                        "\n");

  Repository repo(home / "tavrix-desk" / "data.db");
  repo.connect();
  auto after = snapshot(repo);
  for (const auto& [table, rows] : before) {
    // Frames are compared whole, and a mismatch is recorded without ending the loop, so one run
    // names every table that changed.
    if (after[table] == rows) continue;
    std::ostringstream was, is;
    print_df(rows, was);
    print_df(after[table], is);
    ADD_FAILURE() << table << " changed from\n" << was.str() << "to\n" << is.str();
  }
  repo.close();
}

}  // namespace
}  // namespace tavrix
