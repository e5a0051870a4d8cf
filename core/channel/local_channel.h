#pragma once

#include "channel/channel.h"
#include "channel/lixinger/lixinger_channel.h"
#include "channel/pbc/pbc_channel.h"
#include "channel/source_forms.h"

namespace tavrix {

//! The channel that fetches from the public sources. It routes: each operation goes to the
//! source that makes its table's frame (channel/open_data/*_source.h for market data, picked by
//! the index's branch for the per-index operations; LixingerChannel for the funds; PbcChannel
//! for the reverse repos), and the result or failure comes back unchanged. The index list, the
//! one frame made of several sources' parts, is joined here: 代码, 名称, 指数公司 of China
//! Securities Index, CNI, the Shanghai and the Shenzhen series in this order, each code once
//! (the first row wins); a part that comes without data fails it (ValueError). A market-data
//! operation builds its source afresh, so it opens only the connection it uses and operations
//! may run at the same time. Building one does no input or output.
class LocalChannel final : public Channel {
 public:
  //! `environment` (sessions, clock) and `status` (may be null) must outlive the channel. Every
  //! operation reports to `status`, per source, its success (with the form that answered) or
  //! its failure (SourceForms).
  explicit LocalChannel(const Environment& environment, SourceStatusStore* status = nullptr);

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
  std::optional<Frame> get_fund_shares(const std::string& code, const std::string& name,
                                       const std::string& start_date,
                                       const std::string& end_date) const override;

  Frame get_csi_valuation_history(const std::string& code, const std::string& start_date,
                                  const std::string& end_date) const override;
  Frame get_csi_valuation_indicator(const std::string& code) const override;
  Frame get_cni_valuation_list() const override;
  Frame get_legulegu_valuation(const std::string& code) const override;

 private:
  const Environment& environment_;
  mutable SourceForms forms_;
  LixingerChannel lixinger_;
  PbcChannel pbc_;
};

}  // namespace tavrix
