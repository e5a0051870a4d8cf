/*
 * Supplies what the channels share: valuation operations that fail by default, so that a channel
 * without those sources need not override them, and the choice of the concrete channel by mode.
 * The texts given by to_string are also the ones new_channel accepts, through the operator== of
 * the header.
 */
#include "channel/channel.h"

#include "base/error.h"
#include "channel/local_channel.h"
#include "channel/server_channel.h"

namespace tavrix {

std::string_view to_string(ChannelMode mode) {
  return mode == ChannelMode::SERVER ? "server" : "local";
}

namespace {
[[noreturn]] void no_valuation(const Channel& channel) {
  throw NotImplementedError(channel.logger().name() + " 不提供指数估值数据");
}
}  // namespace

Frame Channel::get_csi_valuation_history(const std::string&, const std::string&,
                                         const std::string&) const {
  no_valuation(*this);
}

Frame Channel::get_csi_valuation_indicator(const std::string&) const {
  no_valuation(*this);
}

Frame Channel::get_cni_valuation_list() const {
  no_valuation(*this);
}

Frame Channel::get_legulegu_valuation(const std::string&) const {
  no_valuation(*this);
}

std::unique_ptr<Channel> new_channel(std::string_view mode, const Environment& environment,
                                     SourceStatusStore* status) {
  // The comparison is exact: "Local" matches neither mode and reaches the throw. Only the local
  // channel takes the environment and status.
  if (ChannelMode::LOCAL == mode) return std::make_unique<LocalChannel>(environment, status);
  if (ChannelMode::SERVER == mode) return std::make_unique<ServerChannel>();
  throw ValueError("Unsupported channel mode: " + std::string(mode));
}

std::unique_ptr<Channel> new_channel(ChannelMode mode, const Environment& environment,
                                     SourceStatusStore* status) {
  return new_channel(to_string(mode), environment, status);
}

}  // namespace tavrix
