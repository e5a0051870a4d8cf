#pragma once

#include "channel/channel.h"

namespace tavrix {

//! The channel of the server mode. It provides no operation: each fails at once, before
//! using its arguments, with NotImplementedError "ServerChannel does not implement {operation}".
class ServerChannel final : public Channel {
 public:
  ServerChannel() : Channel("ServerChannel") {}

  Frame get_sw_industry_constituent() const override;
  Frame get_realtime_exchange_rate() const override;
  Frame get_index_constituent(const std::string& code, const std::string& name,
                              const std::string& company) const override;
  Frame get_margin_info() const override;
  std::optional<Frame> get_reverse_repo_rate(bool rebuild) const override;
  Frame get_national_bond(const std::string& start_date) const override;
  Frame get_index_list() const override;
  Frame get_index_trade(const std::string& index_code, const std::string& index_name,
                        const std::string& index_company, const std::string& start_date,
                        const std::string& end_date) const override;
  std::optional<Frame> get_tracking_fund(const std::string& code) const override;
  //! The fund name is not needed by a server; the operation fails like the others.
  std::optional<Frame> get_fund_shares(const std::string& code, const std::string& name,
                                       const std::string& start_date,
                                       const std::string& end_date) const override;
};

}  // namespace tavrix
