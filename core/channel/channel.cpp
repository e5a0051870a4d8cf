#include "channel/channel.h"

#include "base/error.h"
#include "channel/local_channel.h"
#include "channel/server_channel.h"

namespace tavrix {

std::string_view to_string(ChannelMode mode) {
  return mode == ChannelMode::SERVER ? "server" : "local";
}

std::unique_ptr<Channel> new_channel(std::string_view mode, const Environment& environment,
                                     SourceStatusStore* status) {
  if (ChannelMode::LOCAL == mode) return std::make_unique<LocalChannel>(environment, status);
  if (ChannelMode::SERVER == mode) return std::make_unique<ServerChannel>();
  throw ValueError("Unsupported channel mode: " + std::string(mode));
}

std::unique_ptr<Channel> new_channel(ChannelMode mode, const Environment& environment,
                                     SourceStatusStore* status) {
  return new_channel(to_string(mode), environment, status);
}

}  // namespace tavrix
