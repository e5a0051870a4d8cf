#pragma once

#include <string>

#include "config/log.h"
#include "environment/environment.h"
#include "frame/frame.h"

namespace tavrix {

//! The Shenwan industry pages of legulegu.com: the industry lists of the overview page and the
//! constituents of each third-level industry, assembled into industry_constituent. One
//! connection for every request made through the object, which keeps the site's session: the
//! cookies it sets (in memory only) and the CSRF token of its pages (<meta name="_csrf">), both
//! sent with every later request. A 403 or 429 reply fails with SourceRefusedError
//! ("乐咕乐股源拒绝访问（HTTP 403）: …"). Not thread-safe: one per operation.
//! Whether legulegu publishes long valuation series of the index (twelve major indexes).
bool legulegu_valuation_covers(const std::string& index_code);

class LeguleguSource {
 public:
  //! Opens its session to the source (of `environment`, which must outlive it) at the first
  //! request.
  explicit LeguleguSource(const Environment& environment);
  LeguleguSource(const LeguleguSource&) = delete;
  LeguleguSource& operator=(const LeguleguSource&) = delete;

  //! 股票代码, 代码简称, 股票简称, 申万1级, 申万2级, 申万3级, 纳入时间: the Shenwan industries of
  //! every stock, the second- and third-level lists joined with one constituent page per
  //! third-level industry (a name not found is the empty text; 代码简称 is 股票代码 before its
  //! first "."). Whole or failing: a level or a constituent page that comes without data fails
  //! it (ValueError). No constituents at all give an empty frame with the seven columns.
  Frame get_sw_industry_constituent();

  //! The long PE and PB series of an index legulegu covers (legulegu_valuation_covers) as
  //! index_valuation rows (乐咕乐股): a page of the site first for its CSRF token and session
  //! cookie, then index-basic-pe and index-basic-pb with the token md5(China today,
  //! YYYY-MM-DD). addTtmPe → PE/滚动, ttmPe → PE/等权, middleTtmPe → PE/中位数, addLyrPe (else
  //! lyrPe) → PE/静态, and the PB reply's members alike; `date`, a UTC instant, as its Beijing
  //! date. A refusal fails with SourceRefusedError; a reply without data with ValueError.
  Frame get_index_valuation(const std::string& index_code);

 private:
  //! The industries of one level (1, 2 or 3): 行业代码, 行业名称, 上级行业 (null on level 1).
  //! A part of the Shenwan assembly: a page without that level's section (an anti-bot page),
  //! or a section without industries, fails with ValueError.
  Frame industries(int level);

  //! The constituents of one third-level industry, every column of the page's table by its
  //! header (股票代码, 股票简称, 纳入时间, …; the names of the newer header, such as 股票名称 and
  //! 纳入日期, as these), cells as text. A table without rows gives an empty frame; a page
  //! without the table (an anti-bot page) fails with ValueError.
  Frame industry_constituents(const std::string& industry_code);

  //! GET `url` with the session's CSRF token; a refusal fails with SourceRefusedError.
  HttpResponse fetch(const std::string& url);

  const Environment& environment_;
  LazySession session_;
  std::string csrf_token_;
  std::string csrf_header_;
  Logger logger_{"LeguleguSource"};
};

}  // namespace tavrix
