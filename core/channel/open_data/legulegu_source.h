#pragma once

#include <string>

#include "config/log.h"
#include "environment/environment.h"
#include "util/frame.h"

namespace tavrix {

//! The Shenwan industry pages of legulegu.com: the industry lists of the overview page and
//! the constituents of one third-level industry. One connection for every request made
//! through the object. Not thread-safe: one per operation.
class LeguleguSource {
 public:
  //! Opens its session to the source (of `environment`, which must outlive it) at the first
  //! request.
  explicit LeguleguSource(const Environment& environment);
  LeguleguSource(const LeguleguSource&) = delete;
  LeguleguSource& operator=(const LeguleguSource&) = delete;

  //! The industries of one level (1, 2 or 3): 行业代码, 行业名称, 上级行业 (null on level 1).
  //! A part of the Shenwan assembly: a page without that level's section (an anti-bot page),
  //! or a section without industries, fails with ValueError.
  Frame industries(int level);

  //! The constituents of one third-level industry, every column of the page's table by its
  //! header (股票代码, 股票简称, 纳入时间, …), cells as text. A table without rows gives an
  //! empty frame; a page without the table (an anti-bot page) fails with ValueError.
  Frame industry_constituents(const std::string& industry_code);

 private:
  LazySession session_;
  Logger logger_{"LeguleguSource"};
};

}  // namespace tavrix
