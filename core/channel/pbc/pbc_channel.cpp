/*
 * Fetches the list, then each linked announcement in turn, and hands the collected records to
 * make_reverse_repo_frame. The first list page comes from whichever name yields links; a rebuild
 * extends its entries with further pages and then trims them by date. An announcement without a
 * record is passed over, while a failing one ends the call.
 */
#include "channel/pbc/pbc_channel.h"

#include "base/error.h"
#include "channel/pbc/announcement.h"
#include "channel/source_forms.h"
#include "net/http_client.h"
#include "time/china_time.h"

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

std::string list_url(const HttpSession& session, const std::string& page) {
  return session.source_url(std::string(PBC_BASE_URL) + PBC_LIST_DIR + page);
}

// An entry without a date never counts as older, so it neither stops the paging nor gets erased.
bool older_than(const AnnouncementEntry& entry, Date cutoff) {
  return entry.date && *entry.date < cutoff;
}

}  // namespace

PbcChannel::PbcChannel(const Environment& environment, SourceForms* forms)
    : environment_(environment), forms_(forms), logger_("PbcChannel") {}

std::optional<Frame> PbcChannel::get_reverse_repo_rate(bool rebuild) const {
  auto list_session = environment_.http_session(page_options(std::chrono::seconds(15)));

  // The first page under the name that answers with links.
  std::vector<std::string> names = {PBC_LIST_FIRST_PAGE, pbc_list_page(1)};
  if (forms_) names = forms_->order(PBC_SOURCE, names);
  std::vector<AnnouncementEntry> entries;
  std::string first_page;
  // Kept so that a 404 fails the call only when no name answered at all. If one name gives 404 and
  // the other a page without links, the result is nullopt instead.
  std::exception_ptr not_found;
  bool answered = false;
  for (const auto& name : names) {
    std::string url = list_url(*list_session, name);
    try {
      first_page = list_session->get(url).body;
    } catch (const HttpError& e) {
      if (e.status() != 404) throw;
      logger_.warning("央行公告列表 {} 回复 HTTP 404，改用下一个名称", name);
      not_found = std::current_exception();
      continue;
    }
    answered = true;
    entries = read_announcement_entries(first_page);
    if (!entries.empty()) {
      if (forms_) forms_->answered(PBC_SOURCE, name);
      break;
    }
    logger_.warning("央行公告列表 {} 没有公告链接（可能是验证页面）: {}", name, url);
  }
  if (!answered) std::rethrow_exception(not_found);
  if (entries.empty()) return std::nullopt;

  if (rebuild) {
    Date cutoff = cst_today(environment_.clock());
    cutoff.days -= PBC_REBUILD_DAYS;
    int pages = read_list_page_count(first_page);
    // Page 1 is already in `entries`, so reading resumes at 2. Only the last entry is tested,
    // which relies on the list running from newest to oldest; it exists because empty results
    // leave earlier.
    for (int n = 2; n <= pages && !older_than(entries.back(), cutoff); ++n) {
      environment_.pause_between_requests();
      auto more = read_announcement_entries(
          list_session->get(list_url(*list_session, pbc_list_page(n))).body);
      if (more.empty()) break;
      entries.insert(entries.end(), more.begin(), more.end());
    }
    // The page that crosses the cutoff is appended whole, so its older entries go here. One dated
    // exactly on the cutoff stays.
    std::erase_if(entries, [&](const auto& entry) { return older_than(entry, cutoff); });
    logger_.info("重建：央行公告列表读到一年内的公告 {} 条", entries.size());
  }

  auto page_session = environment_.http_session(page_options(std::chrono::seconds(10)));
  std::vector<ReverseRepoAnnouncement> records;
  for (const auto& entry : entries) {
    std::string url = page_session->source_url(announcement_url(entry.href));
    auto page = page_session->get(url);
    std::optional<ReverseRepoAnnouncement> record;
    try {
      record = read_announcement(page.body, logger_);
    } catch (const ValueError& e) {
      // read_announcement sees only the page text, so the address is added here.
      throw ValueError(std::string(e.what()) + ": " + url);
    }
    if (record) records.push_back(std::move(*record));
  }
  if (records.empty()) return std::nullopt;
  return make_reverse_repo_frame(records);
}

}  // namespace tavrix
