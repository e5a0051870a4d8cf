#include "channel/local_channel.h"

#include "channel/open_data/cnindex_source.h"
#include "channel/open_data/csindex_source.h"
#include "channel/open_data/eastmoney_source.h"
#include "channel/open_data/index_company.h"
#include "channel/open_data/legulegu_source.h"
#include "channel/open_data/source_reply.h"

namespace tavrix {

LocalChannel::LocalChannel(const Environment& environment)
    : Channel("LocalChannel"),
      environment_(environment),
      lixinger_(environment),
      pbc_(environment) {}

Frame LocalChannel::get_sw_industry_constituent() const {
  return LeguleguSource(environment_).get_sw_industry_constituent();
}

Frame LocalChannel::get_realtime_exchange_rate() const {
  return EastmoneySource(environment_).get_realtime_exchange_rate();
}

Frame LocalChannel::get_index_constituent(const std::string& code, const std::string& name,
                                          const std::string& company) const {
  if (index_branch(company) == IndexBranch::CSI) {
    return CsIndexSource(environment_).get_index_constituent(code);
  }
  return CnIndexSource(environment_).get_index_constituent(code, name);
}

Frame LocalChannel::get_margin_info() const {
  return EastmoneySource(environment_).get_margin_info();
}

std::optional<Frame> LocalChannel::get_reverse_repo_rate() const {
  return pbc_.get_reverse_repo_rate();
}

Frame LocalChannel::get_national_bond(const std::string& start_date) const {
  return EastmoneySource(environment_).get_national_bond(start_date);
}

// The one frame made of several sources' parts: the four publishers' lists, fetched one after
// another, each code once (the first row wins).
Frame LocalChannel::get_index_list() const {
  Frame out = CsIndexSource(environment_).index_list();
  out.append(CnIndexSource(environment_).index_list());
  EastmoneySource eastmoney(environment_);
  out.append(eastmoney.index_list(INDEX_COMPANY_SSE));
  out.append(eastmoney.index_list(INDEX_COMPANY_SZSE));
  drop_repeated(out, "代码");
  return out;
}

Frame LocalChannel::get_index_trade(const std::string& index_code, const std::string& index_name,
                                    const std::string& index_company, const std::string& start_date,
                                    const std::string& end_date) const {
  if (index_branch(index_company) == IndexBranch::CSI) {
    return CsIndexSource(environment_).get_index_trade(index_code, start_date, end_date);
  }
  return CnIndexSource(environment_).get_index_trade(index_code, index_name, start_date, end_date);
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
