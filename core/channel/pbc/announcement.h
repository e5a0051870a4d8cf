#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/log.h"
#include "frame/frame.h"
#include "time/date.h"

namespace tavrix {

//! The central bank's public website; TAVRIX_SOURCE_BASE replaces its scheme and host.
inline constexpr const char* PBC_BASE_URL = "http://www.pbc.gov.cn";
//! The folder of the open-market operation announcements' list pages.
inline constexpr const char* PBC_LIST_DIR = "/zhengcehuobisi/125207/125213/125431/125475/17081/";
//! The list's first page under its long-standing name, and the name of page N (the first one
//! included) on newer sites.
inline constexpr const char* PBC_LIST_FIRST_PAGE = "index1.html";
std::string pbc_list_page(int number);
//! The path of the first list page, under its long-standing name.
inline constexpr const char* PBC_LIST_PATH =
    "/zhengcehuobisi/125207/125213/125431/125475/17081/index1.html";
inline constexpr const char* PBC_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/91.0.4472.124 Safari/537.36";
//! The title every announcement link carries.
inline constexpr const char* PBC_LINK_TITLE = "公开市场业务交易公告";

//! One announcement's reverse-repo operation, as the page shows it.
struct ReverseRepoAnnouncement {
  std::string date;  //!< YYYY-MM-DD as found on the page
  std::string term;
  std::string rate;  //!< with its "%"
  std::string bid_amount;
  std::string winning_amount;

  bool operator==(const ReverseRepoAnnouncement&) const = default;
};

//! One announcement link of a list page.
struct AnnouncementEntry {
  std::string href;
  std::string title;         //!< the link's title attribute, whole where its text is cut ("...")
  std::optional<Date> date;  //!< the date the list shows after the link (span.hui12), if any

  bool operator==(const AnnouncementEntry&) const = default;
};

//! Every announcement link of a list page (an a element whose title contains PBC_LINK_TITLE and
//! that has an href), in document order, each with the date of the first span.hui12 after it
//! and before the next link. Other dates of the page (its head's createDate) are never taken.
//! Never throws for any input.
std::vector<AnnouncementEntry> read_announcement_entries(std::string_view page);

//! The list's page count: the totalpage attribute of input#article_paging_list_hidden; 1 when
//! the page has none or it is not a whole number from 1 to 1000.
int read_list_page_count(std::string_view page);

//! The href of every announcement link of a list page (an a element whose title contains
//! PBC_LINK_TITLE), in document order; links without an href are left out. `page` is the
//! reply's bytes in any encoding the page declares. Never throws for any input.
std::vector<std::string> read_announcement_links(std::string_view page);

//! The public address of an announcement (a session maps it to its source base): the website, "/"
//! and the href joined as texts (an href starting with "/" gives two slashes), bytes that may not
//! stand in an address percent-encoded.
std::string announcement_url(std::string_view href);

//! The operation an announcement page reports: its date (the first YYYY-MM-DD in
//! span#shijian) and the first four-cell row after the header of the table "#zoom > table".
//! Nothing when the page lacks the date, the table or a four-cell row, or when the table has
//! fewer than two rows: such an announcement reports no reverse repo. A header other than 期限,
//! 操作利率, 投标量, 中标量 gives nothing and a warning through `logger`.
//! Throws ValueError for a page that is no announcement at all: one without the article
//! element #zoom that every announcement has (a challenge page, an error page sent as a
//! success, an empty reply). Throws nothing else for any input.
std::optional<ReverseRepoAnnouncement> read_announcement(std::string_view page,
                                                         const Logger& logger);

//! The frame 日期 (Date), 期限, 操作利率 (real, "%" removed), 投标量, 中标量, newest first
//! (records of one date keep their order). Throws ValueError for a date that is no calendar
//! date or a rate that is not a number.
Frame make_reverse_repo_frame(const std::vector<ReverseRepoAnnouncement>& records);

}  // namespace tavrix
