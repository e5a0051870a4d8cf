#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/fixture_server.h"

namespace tavrix {
class Repository;
}

namespace tavrix::test {

//! How much data the generated sources hold.
struct SourceVolume {
  //! CNI indexes generated besides 399001 深证成指 and 399006 创业板指 (codes 9800NN).
  int extra_cni_indexes = 1;
  //! Weekdays of history of each index, the last one China today.
  int trading_days = 250;
  //! Weekdays of legulegu's long valuation series, ending with the index history's last day:
  //! more than three years, so that its percentiles are shown.
  int valuation_history_days = 1000;
  int stocks = 60;
  //! Third-level Shenwan industries; the stocks are spread over them evenly.
  int industries = 6;
  //! Weekdays of bond yields, the last one China today.
  int bond_days = 300;
  //! Constituents of each CNI index.
  int samples_per_index = 20;
  //! The newest 30-year yield and the reverse-repo rate. With the defaults the yield lies above
  //! the safe line (rate + 0.5) and an update records an opportunity event.
  double latest_yield_30y = 2.05;
  double reverse_repo_rate = 1.40;
  //! Appended to the name of the first first-level Shenwan industry, and so to the names of
  //! its sub-industries: text that a page must show as it is, markup included.
  std::string industry_name_suffix;
  //! Only the newer paths answer where a source was reported to move: CNI history only at
  //! getIndexDailyData (epoch milliseconds, numbers as texts), the central bank's first list
  //! page only as 17081-1.html; the older ones answer 404. Both answer by default.
  bool moved_paths = false;

  //! 20 candidate indexes × 8,000 trading days, 5,000 stocks in 300 industries, 9,000 bond dates.
  static SourceVolume realistic();
};

//! Every public source the program reads, on one loopback FixtureServer, in the sources' own
//! formats: the Shenwan pages (legulegu), Eastmoney quote lists and data-center reports, China
//! Securities Index (history generated; index list and closing weights from tests/fixtures/),
//! CNI (index list, history, monthly samples as .xlsx), the Lixinger open API (tracking funds,
//! fund shares, interest rates) and the central bank's announcement list and pages.
//!
//! Dated data are generated back from China today at construction (the computer's clock), so a
//! fresh update of a database finds recent yields and rates. Replies are deterministic.
//! Thread-safe.
class SourceFixtures {
 public:
  //! Registers the routes on `server`, which must outlive this object's use.
  SourceFixtures(FixtureServer& server, SourceVolume volume = {});
  ~SourceFixtures();
  SourceFixtures(const SourceFixtures&) = delete;
  SourceFixtures& operator=(const SourceFixtures&) = delete;

  //! Codes of the indexes the sources serve in full (history, constituents, tracking funds),
  //! China Securities Index's 000300 first: the indexes to put on a watch list.
  std::vector<std::string> index_codes() const;
  //! Puts every index of index_codes() on the watch list of `repo` (connected, tables made),
  //! skipping those already there, so that the per-index steps have candidates.
  void watch_indexes(Repository& repo) const;

 private:
  struct Data;
  std::shared_ptr<Data> data_;
};

}  // namespace tavrix::test
