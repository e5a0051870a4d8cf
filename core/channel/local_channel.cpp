/*
 * Answers each operation by fetching from one data source, or from three in turn for the index
 * list, and reports to forms_ how that source fared. The fetch goes to tracked() as a lambda,
 * which runs at once and either returns the frame or rethrows the error. The CSI, CNI, Eastmoney
 * and legulegu source objects are made afresh for a call, while forms_, lixinger_ and pbc_ are
 * members that concurrent operations share.
 */
#include "channel/local_channel.h"

#include "base/error.h"
#include "channel/open_data/cnindex_source.h"
#include "channel/open_data/csindex_source.h"
#include "channel/open_data/eastmoney_source.h"
#include "channel/open_data/index_company.h"
#include "channel/open_data/legulegu_source.h"
#include "channel/open_data/source_reply.h"

namespace tavrix {
namespace {

// Runs one source's `work` and reports how it ended; a stopped run is no failure of the source.
template <class Work>
auto tracked(SourceForms& forms, const char* source, Work&& work) -> decltype(work()) {
  // Whatever work() returns counts as success, an empty optional or frame included: a source that
  // answers with no rows is recorded as working.
  try {
    auto result = work();
    forms.succeeded(source);
    return result;
  } catch (const StoppedError&) {
    // This handler has to come first: StoppedError derives from std::exception through Error, so
    // the general handler would book a user's cancel as a failure of the source.
    throw;
  } catch (const std::exception& e) {
    forms.failed(source, e.what());
    throw;
  }
}

const char* branch_source(const std::string& company) {
  // Makes the same test as the callers' lambdas, so the source reported is the one asked; change
  // them together.
  return index_branch(company) == IndexBranch::CSI ? CSI_SOURCE : CNI_SOURCE;
}

}  // namespace

LocalChannel::LocalChannel(const Environment& environment, SourceStatusStore* status)
    : Channel("LocalChannel"),
      environment_(environment),
      forms_(status),
      lixinger_(environment),
      pbc_(environment, &forms_) {}

Frame LocalChannel::get_sw_industry_constituent() const {
  return tracked(forms_, LEGULEGU_SOURCE, [&] {
    return LeguleguSource(environment_, &forms_).get_sw_industry_constituent();
  });
}

Frame LocalChannel::get_realtime_exchange_rate() const {
  return tracked(forms_, EASTMONEY_SOURCE, [&] {
    return EastmoneySource(environment_, &forms_).get_realtime_exchange_rate();
  });
}

Frame LocalChannel::get_index_constituent(const std::string& code, const std::string& name,
                                          const std::string& company) const {
  // branch_source is evaluated before tracked() starts, so an exception from it marks no source as
  // failed.
  return tracked(forms_, branch_source(company), [&] {
    if (index_branch(company) == IndexBranch::CSI) {
      return CsIndexSource(environment_, &forms_).get_index_constituent(code);
    }
    return CnIndexSource(environment_, &forms_).get_index_constituent(code, name);
  });
}

Frame LocalChannel::get_margin_info() const {
  return tracked(forms_, EASTMONEY_SOURCE,
                 [&] { return EastmoneySource(environment_, &forms_).get_margin_info(); });
}

std::optional<Frame> LocalChannel::get_reverse_repo_rate(bool rebuild) const {
  return tracked(forms_, PBC_SOURCE, [&] { return pbc_.get_reverse_repo_rate(rebuild); });
}

Frame LocalChannel::get_national_bond(const std::string& start_date) const {
  return tracked(forms_, EASTMONEY_SOURCE, [&] {
    return EastmoneySource(environment_, &forms_).get_national_bond(start_date);
  });
}

// The one frame made of several sources' parts: the four publishers' lists, fetched one after
// another, each code once (the first row wins).
Frame LocalChannel::get_index_list() const {
  Frame out = tracked(forms_, CSI_SOURCE,
                      [&] { return CsIndexSource(environment_, &forms_).index_list(); });
  // An exception from one list ends the whole operation: no partial list is returned and the later
  // sources are not asked. If this one fails, CSI already stands recorded as a success.
  out.append(tracked(forms_, CNI_SOURCE,
                     [&] { return CnIndexSource(environment_, &forms_).index_list(); }));
  // Both exchange lists form one tracked run, so Eastmoney gets a single outcome: failed, if the
  // SZSE list fails after the SSE list arrived.
  out.append(tracked(forms_, EASTMONEY_SOURCE, [&] {
    EastmoneySource eastmoney(environment_, &forms_);
    Frame series = eastmoney.index_list(INDEX_COMPANY_SSE);
    series.append(eastmoney.index_list(INDEX_COMPANY_SZSE));
    return series;
  }));
  // The append order sets precedence: CSI, CNI, SSE, SZSE. A code in both the CSI and SSE lists
  // keeps its CSI row, so reordering the fetches would change which row survives.
  drop_repeated(out, "代码");
  return out;
}

Frame LocalChannel::get_index_trade(const std::string& index_code, const std::string& index_name,
                                    const std::string& index_company, const std::string& start_date,
                                    const std::string& end_date) const {
  return tracked(forms_, branch_source(index_company), [&] {
    if (index_branch(index_company) == IndexBranch::CSI) {
      return CsIndexSource(environment_, &forms_).get_index_trade(index_code, start_date, end_date);
    }
    return CnIndexSource(environment_, &forms_)
        .get_index_trade(index_code, index_name, start_date, end_date);
  });
}

std::optional<Frame> LocalChannel::get_tracking_fund(const std::string& code) const {
  // A refused request throws ValueError in lixinger_ and is recorded as a failure; a successful
  // reply without records gives an empty optional and is recorded as a success.
  return tracked(forms_, LIXINGER_SOURCE, [&] { return lixinger_.get_tracking_fund(code); });
}

std::optional<Frame> LocalChannel::get_fund_shares(const std::string& code, const std::string& name,
                                                   const std::string& start_date,
                                                   const std::string& end_date) const {
  return tracked(forms_, LIXINGER_SOURCE,
                 [&] { return lixinger_.get_fund_shares(code, name, start_date, end_date); });
}

// This and the three operations below replace Channel's defaults, which throw NotImplementedError.
Frame LocalChannel::get_csi_valuation_history(const std::string& code,
                                              const std::string& start_date,
                                              const std::string& end_date) const {
  return tracked(forms_, CSI_SOURCE, [&] {
    return CsIndexSource(environment_, &forms_).get_valuation_history(code, start_date, end_date);
  });
}

Frame LocalChannel::get_csi_valuation_indicator(const std::string& code) const {
  return tracked(forms_, CSI_SOURCE, [&] {
    return CsIndexSource(environment_, &forms_).get_valuation_indicator(code);
  });
}

Frame LocalChannel::get_cni_valuation_list() const {
  return tracked(forms_, CNI_SOURCE,
                 [&] { return CnIndexSource(environment_, &forms_).valuation_list(); });
}

Frame LocalChannel::get_legulegu_valuation(const std::string& code) const {
  return tracked(forms_, LEGULEGU_SOURCE,
                 [&] { return LeguleguSource(environment_, &forms_).get_index_valuation(code); });
}

}  // namespace tavrix
