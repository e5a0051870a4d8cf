/*
 * Lets a test play the part of a Channel through callbacks. Each override first logs its call as
 * text through record(), then returns what the matching function field gives, or an empty result
 * if that field is unset. Tests fill in the fields, hand the object to the code under test, and
 * afterwards read the log with calls() or calls_of(). The mutex guards the log but not the
 * function fields, so assign those before other threads use the channel.
 */
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "channel/channel.h"

namespace tavrix::test {

//! An in-process channel whose every operation the test scripts: each answers what its
//! function gives (an empty frame when none is set) and is recorded as "name(arg,arg…)".
//! Thread-safe.
class ScriptedChannel final : public Channel {
 public:
  ScriptedChannel() : Channel("ScriptedChannel") {}

  std::function<Frame()> sw_industry_constituent;
  std::function<Frame()> realtime_exchange_rate;
  std::function<Frame(const std::string& code)> index_constituent;
  // Left unset, this and the two other scripts with an optional result give std::nullopt, not an
  // empty Frame, so a test can tell no answer from an answer without rows.
  std::function<std::optional<Frame>()> reverse_repo_rate;
  std::function<Frame(const std::string& start_date)> national_bond;
  std::function<Frame()> index_list;
  std::function<Frame(const std::string& code, const std::string& start_date,
                      const std::string& end_date)>
      index_trade;
  std::function<std::optional<Frame>(const std::string& code)> tracking_fund;
  std::function<std::optional<Frame>(const std::string& code)> fund_shares;

  //! Every call so far, in order.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  //! The calls whose text begins with `prefix`.
  std::vector<std::string> calls_of(const std::string& prefix) const {
    // calls() hands over a copy, so the lock is not held while filtering. rfind at position 0
    // matches only at the start; end the prefix with "(" to pick one method, as "get_index_"
    // matches the list, constituent and trade calls alike.
    std::vector<std::string> out;
    for (auto& c : calls()) {
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    }
    return out;
  }
  void clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

  Frame get_sw_industry_constituent() const override {
    // Logged before the script runs, so a script that throws still leaves its call in the log.
    record("get_sw_industry_constituent()");
    return sw_industry_constituent ? sw_industry_constituent() : Frame();
  }
  Frame get_realtime_exchange_rate() const override {
    record("get_realtime_exchange_rate()");
    return realtime_exchange_rate ? realtime_exchange_rate() : Frame();
  }
  Frame get_index_constituent(const std::string& code, const std::string& name,
                              const std::string& company) const override {
    // Name and company go into the log only; the script sees just the code.
    record("get_index_constituent(" + code + "," + name + "," + company + ")");
    return index_constituent ? index_constituent(code) : Frame();
  }
  Frame get_margin_info() const override {
    // There is no script for this operation; it gives an empty frame on each call.
    record("get_margin_info()");
    return Frame();
  }
  std::optional<Frame> get_reverse_repo_rate(bool rebuild) const override {
    record(rebuild ? "get_reverse_repo_rate(rebuild)" : "get_reverse_repo_rate()");
    return reverse_repo_rate ? reverse_repo_rate() : std::nullopt;
  }
  Frame get_national_bond(const std::string& start_date) const override {
    record("get_national_bond(" + start_date + ")");
    return national_bond ? national_bond(start_date) : Frame();
  }
  Frame get_index_list() const override {
    record("get_index_list()");
    return index_list ? index_list() : Frame();
  }
  Frame get_index_trade(const std::string& index_code, const std::string& index_name,
                        const std::string& index_company, const std::string& start_date,
                        const std::string& end_date) const override {
    record("get_index_trade(" + index_code + "," + index_name + "," + index_company + "," +
           start_date + "," + end_date + ")");
    return index_trade ? index_trade(index_code, start_date, end_date) : Frame();
  }
  std::optional<Frame> get_tracking_fund(const std::string& code) const override {
    record("get_tracking_fund(" + code + ")");
    return tracking_fund ? tracking_fund(code) : std::nullopt;
  }
  std::optional<Frame> get_fund_shares(const std::string& code, const std::string& name,
                                       const std::string& start_date,
                                       const std::string& end_date) const override {
    record("get_fund_shares(" + code + "," + name + "," + start_date + "," + end_date + ")");
    return fund_shares ? fund_shares(code) : std::nullopt;
  }

 private:
  void record(std::string call) const {
    // The lock ends with this function, before the script is called, so a script may itself read
    // calls() without a deadlock.
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  mutable std::vector<std::string> calls_;
};

}  // namespace tavrix::test
