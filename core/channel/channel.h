#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/log.h"
#include "frame/frame.h"

namespace tavrix {

class Environment;
class SourceStatusStore;

//! How the program reaches its data: from the public sources itself, or through a server.
enum class ChannelMode { LOCAL, SERVER };

//! "local" or "server".
std::string_view to_string(ChannelMode mode);
//! A mode equals its text value.
inline bool operator==(ChannelMode mode, std::string_view text) {
  return to_string(mode) == text;
}

//! Where every stored market and macro data set comes from. Each operation returns a frame
//! whose columns are exactly those of its receiving table, in order, or for operations 5, 9
//! and 10 possibly nothing (an empty optional), which callers treat like an empty frame.
//!
//! Implementations hold no state that an operation changes: operations may run at the same
//! time on several threads, and each fetches afresh. Failures are raised with their kind
//! (ValueError, NotImplementedError, HttpError, MissingColumnError, NetworkError) and message.
class Channel {
 public:
  virtual ~Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  //! 1. The Shenwan industries of every listed stock (industry_constituent).
  virtual Frame get_sw_industry_constituent() const = 0;
  //! 2. Foreign-exchange spot quotes (realtime_exchange_rate).
  virtual Frame get_realtime_exchange_rate() const = 0;
  //! 3. An index's constituents with weights (index_constituent); `company` is one of the four
  //! index-company texts.
  virtual Frame get_index_constituent(const std::string& code, const std::string& name,
                                      const std::string& company) const = 0;
  //! 4. Market-wide margin-trading statistics (not stored).
  virtual Frame get_margin_info() const = 0;
  //! 5. The central bank's recent reverse-repo operations (rate_reverse_repo): those of the
  //! last year for a `rebuild`, else those of the first list page.
  virtual std::optional<Frame> get_reverse_repo_rate(bool rebuild) const = 0;
  //! 6. Bond yields and GDP growth from `start_date`, YYYYMMDD (national_bond).
  virtual Frame get_national_bond(const std::string& start_date) const = 0;
  //! 7. The indexes of the four publishers and exchanges (index_list).
  virtual Frame get_index_list() const = 0;
  //! 8. Daily history of one index between two dates, YYYYMMDD (index_trade).
  virtual Frame get_index_trade(const std::string& index_code, const std::string& index_name,
                                const std::string& index_company, const std::string& start_date,
                                const std::string& end_date) const = 0;
  //! 9. The funds that track an index (tracking_fund).
  virtual std::optional<Frame> get_tracking_fund(const std::string& code) const = 0;
  //! 10. Daily shares and size of one fund between two dates, YYYY-MM-DD (fund_shares).
  virtual std::optional<Frame> get_fund_shares(const std::string& code, const std::string& name,
                                               const std::string& start_date,
                                               const std::string& end_date) const = 0;

  //--- index valuation: rows of index_valuation (日期, 指数代码, 来源, 指标, 口径, 值), 来源
  //--- the source's status name. A channel that cannot reach these sources fails with
  //--- NotImplementedError (the default).

  //! 11. China Securities Index's rolling PE of its daily history between two dates, YYYYMMDD
  //! (PE/滚动), days without a PE left out.
  virtual Frame get_csi_valuation_history(const std::string& code, const std::string& start_date,
                                          const std::string& end_date) const;
  //! 12. China Securities Index's indicator file of the index: about the last 20 days of PE
  //! and dividend yield on both share bases (PE and 股息率, 总股本 and 计算用股本).
  virtual Frame get_csi_valuation_indicator(const std::string& code) const;
  //! 13. CNI's list values of today, undated: 指数代码, 收盘 (the list's closeingPoint), 指标,
  //! 口径, 值 (PE/静态, PE/滚动, PB/静态), one row per index and figure it has.
  virtual Frame get_cni_valuation_list() const;
  //! 14. legulegu's long PE and PB series of the index (PE/PB on 滚动, 静态, 等权, 中位数);
  //! empty for an index legulegu does not cover (legulegu_valuation_covers).
  virtual Frame get_legulegu_valuation(const std::string& code) const;

  //! The logger named after the concrete class ("LocalChannel", "ServerChannel").
  const Logger& logger() const { return logger_; }

 protected:
  explicit Channel(std::string class_name) : logger_(std::move(class_name)) {}

 private:
  Logger logger_;
};

//! A new channel of the mode: a LocalChannel for "local" (on `environment` and recording how
//! its sources answered in `status` when given; both must outlive it), a ServerChannel for
//! "server". Throws ValueError "Unsupported channel mode: {mode}" for any other text.
std::unique_ptr<Channel> new_channel(std::string_view mode, const Environment& environment,
                                     SourceStatusStore* status = nullptr);
std::unique_ptr<Channel> new_channel(ChannelMode mode, const Environment& environment,
                                     SourceStatusStore* status = nullptr);

}  // namespace tavrix
