#pragma once

#include <functional>

#include "support/fixture_server.h"
#include "support/test_environment.h"

namespace tavrix::test {

//! A loopback server that answers like the public market-data sources (Shenwan pages, Eastmoney,
//! China Securities Index, CNI) from the files of tests/fixtures/, the test environment's source
//! base pointing at it while the object lives. A request for which no fixture exists gets HTTP 404.
//!
//! Fixture files by route:
//!   legulegu/sw-industry-overview.html, legulegu/index-composition-{industryCode}.html
//!   eastmoney/{fx,sh-series,sz-series}-page{pn}.json        (quote lists, by fs)
//!   eastmoney/{margin,treasury}-page{pageNumber}.json        (data-center reports)
//!   csindex/{code}closeweight.xls, csindex/index-all.xlsx, csindex/perf-{indexCode}.json
//!   cnindex/{indexcode}-{dateStr}.xlsx|.xls ("暂无数据" when absent), cnindex/index-list.json,
//!   cnindex/daily-{indexCode}.json, cnindex/daily-new-{indexCode}.json (the replacement path
//!   getIndexDailyData)
class PublicSources {
 public:
  //! `before` registers routes that take precedence over the fixtures (HTTP errors, challenge
  //! pages, generated replies).
  explicit PublicSources(TestEnvironment& environment,
                         const std::function<void(FixtureServer&)>& before = {});
  ~PublicSources();

  FixtureServer& server() { return server_; }

 private:
  FixtureServer server_;
  TestEnvironment& environment_;
};

}  // namespace tavrix::test
