#pragma once

#include "channel/channel.h"
#include "channel/lixinger/lixinger_channel.h"
#include "channel/open_data/open_data_channel.h"
#include "channel/pbc/pbc_channel.h"

namespace tavrix {

//! The channel that fetches from the public sources: each operation goes to the adapter
//! operation of the same name with the same arguments, and its result or failure comes back
//! unchanged. Building one does no input or output.
class LocalChannel final : public Channel {
 public:
  //! `environment` (sessions, clock) must outlive the channel.
  explicit LocalChannel(const Environment& environment);

  Frame get_sw_industry_constituent() const override;
  Frame get_realtime_exchange_rate() const override;
  Frame get_index_constituent(const std::string& code, const std::string& name,
                              const std::string& company) const override;
  Frame get_margin_info() const override;
  std::optional<Frame> get_reverse_repo_rate() const override;
  Frame get_national_bond(const std::string& start_date) const override;
  Frame get_index_list() const override;
  Frame get_index_trade(const std::string& index_code, const std::string& index_name,
                        const std::string& index_company, const std::string& start_date,
                        const std::string& end_date) const override;
  std::optional<Frame> get_tracking_fund(const std::string& code) const override;
  std::optional<Frame> get_fund_shares(const std::string& code, const std::string& name,
                                       const std::string& start_date,
                                       const std::string& end_date) const override;

 private:
  OpenDataChannel open_data_;
  LixingerChannel lixinger_;
  PbcChannel pbc_;
};

}  // namespace tavrix
