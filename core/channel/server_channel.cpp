/*
 * Implements the channel interface by refusing: each operation passes its own name to one helper,
 * which throws NotImplementedError. No arguments are read and no state is touched, so the order of
 * calls does not matter.
 */
#include "channel/server_channel.h"

#include "base/error.h"

namespace tavrix {
namespace {

// Being noreturn is what lets the methods below promise a Frame or an optional and still end
// without a return statement.
[[noreturn]] void not_implemented(const char* operation) {
  throw NotImplementedError(std::string("ServerChannel does not implement ") + operation);
}

}  // namespace

Frame ServerChannel::get_sw_industry_constituent() const {
  not_implemented("get_sw_industry_constituent");
}

Frame ServerChannel::get_realtime_exchange_rate() const {
  not_implemented("get_realtime_exchange_rate");
}

Frame ServerChannel::get_index_constituent(const std::string&, const std::string&,
                                           const std::string&) const {
  not_implemented("get_index_constituent");
}

Frame ServerChannel::get_margin_info() const {
  not_implemented("get_margin_info");
}

// Throws even though the return type has an empty value, so a caller cannot mistake an unsupported
// operation for a source without data.
std::optional<Frame> ServerChannel::get_reverse_repo_rate(bool) const {
  not_implemented("get_reverse_repo_rate");
}

Frame ServerChannel::get_national_bond(const std::string&) const {
  not_implemented("get_national_bond");
}

Frame ServerChannel::get_index_list() const {
  not_implemented("get_index_list");
}

Frame ServerChannel::get_index_trade(const std::string&, const std::string&, const std::string&,
                                     const std::string&, const std::string&) const {
  not_implemented("get_index_trade");
}

std::optional<Frame> ServerChannel::get_tracking_fund(const std::string&) const {
  not_implemented("get_tracking_fund");
}

std::optional<Frame> ServerChannel::get_fund_shares(const std::string&, const std::string&,
                                                    const std::string&, const std::string&) const {
  not_implemented("get_fund_shares");
}

}  // namespace tavrix
