#include "channel/pbc/pbc_channel.h"

#include "base/error.h"
#include "channel/pbc/announcement.h"
#include "net/http_client.h"

namespace tavrix {
namespace {

// The browser User-Agent and nothing else of our own; `wait` bounds the connection and
// every wait for data.
HttpOptions page_options(std::chrono::seconds wait) {
  HttpOptions options;
  options.user_agent = PBC_USER_AGENT;
  options.connect_timeout = wait;
  options.read_timeout = wait;
  options.accept_gzip = false;
  return options;
}

}  // namespace

PbcChannel::PbcChannel(const Environment& environment)
    : environment_(environment), logger_("PbcChannel") {}

std::optional<Frame> PbcChannel::get_reverse_repo_rate() const {
  auto list_session = environment_.http_session(page_options(std::chrono::seconds(15)));
  auto list =
      list_session->get(list_session->source_url(std::string(PBC_BASE_URL) + PBC_LIST_PATH));
  auto hrefs = read_announcement_links(list.body);
  if (hrefs.empty()) return std::nullopt;

  auto page_session = environment_.http_session(page_options(std::chrono::seconds(10)));
  std::vector<ReverseRepoAnnouncement> records;
  for (const auto& href : hrefs) {
    std::string url = page_session->source_url(announcement_url(href));
    auto page = page_session->get(url);
    std::optional<ReverseRepoAnnouncement> record;
    try {
      record = read_announcement(page.body, logger_);
    } catch (const ValueError& e) {
      throw ValueError(std::string(e.what()) + ": " + url);
    }
    if (record) records.push_back(std::move(*record));
  }
  if (records.empty()) return std::nullopt;
  return make_reverse_repo_frame(records);
}

}  // namespace tavrix
