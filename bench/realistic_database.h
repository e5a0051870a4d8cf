#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "time/date.h"

namespace tavrix::bench {

//! How much a realistic database holds: what an investor's file looks like after years of use.
struct DatabaseVolume {
  int indexes = 20;        //!< followed indexes (watch list), each with its daily history
  int history_years = 30;  //!< weekdays of history back from China today
  int listed_indexes = 3'000;
  int holdings = 20;  //!< each on one of the followed indexes
  int constituents = 300;
  int constituent_dates = 12;  //!< monthly weight sheets kept per index
  int stocks = 5'000;          //!< with their Shenwan industries
  int etfs = 300;              //!< spread evenly over the followed indexes
  int etf_share_years = 5;
  int events = 200;
  int snapshots = 60;
  int notes = 30;
  //! daily valuation figures of each followed index (weekdays back from China today): CSI's
  //! rolling PE, its two indicator bases and dividend yield, CNI's PE and PB, legulegu's PE and PB
  int valuation_years = 15;
};

//! The followed indexes in the order they are generated: 000300 沪深300 first, then 000905,
//! 399001, 399006 … (at most 20; codes the views open by default come first).
std::vector<std::string> followed_index_codes(int count = 20);

//! China today less `years` (29 February becomes the 28th): the start of a range ending today.
Date years_before_today(int years);

//! Writes a new database file at `path` (which must not exist) through the repository, so
//! that the program opens it as its own: every table the views read, filled at `volume`, with
//! deterministic values ending on China today. Throws on any failure.
void write_realistic_database(const std::filesystem::path& path, const DatabaseVolume& volume = {});

}  // namespace tavrix::bench
