#include "channel/local_channel.h"

namespace tavrix {

// The adapters are members, built in declaration order: market data, Lixinger, central bank.
LocalChannel::LocalChannel(const Environment& environment)
    : Channel("LocalChannel"), open_data_(environment), lixinger_(environment), pbc_(environment) {}

Frame LocalChannel::get_sw_industry_constituent() const {
  return open_data_.get_sw_industry_constituent();
}

Frame LocalChannel::get_realtime_exchange_rate() const {
  return open_data_.get_realtime_exchange_rate();
}

Frame LocalChannel::get_index_constituent(const std::string& code, const std::string& name,
                                          const std::string& company) const {
  return open_data_.get_index_constituent(code, name, company);
}

Frame LocalChannel::get_margin_info() const {
  return open_data_.get_margin_info();
}

std::optional<Frame> LocalChannel::get_reverse_repo_rate() const {
  return pbc_.get_reverse_repo_rate();
}

Frame LocalChannel::get_national_bond(const std::string& start_date) const {
  return open_data_.get_national_bond(start_date);
}

Frame LocalChannel::get_index_list() const {
  return open_data_.get_index_list();
}

Frame LocalChannel::get_index_trade(const std::string& index_code, const std::string& index_name,
                                    const std::string& index_company, const std::string& start_date,
                                    const std::string& end_date) const {
  return open_data_.get_index_trade(index_code, index_name, index_company, start_date, end_date);
}

std::optional<Frame> LocalChannel::get_tracking_fund(const std::string& code) const {
  return lixinger_.get_tracking_fund(code);
}

std::optional<Frame> LocalChannel::get_fund_shares(const std::string& code, const std::string& name,
                                                   const std::string& start_date,
                                                   const std::string& end_date) const {
  return lixinger_.get_fund_shares(code, name, start_date, end_date);
}

}  // namespace tavrix
