/*
 * Runs the central-bank adapter against a loopback server, from the list page through the linked
 * announcements to the finished frame of rates. The fixture answers the list address with a
 * redirect whose target each test supplies before it calls the channel, and two path members
 * choose an announcement that fails or is swapped for another page. One test builds a longer list
 * of its own under a fixed clock to see how far back the channel reads. The last tests give text
 * or records straight to the list parser, the frame builder and the page reader, without a server.
 */
#include "channel/pbc/pbc_channel.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "base/error.h"
#include "channel/pbc/announcement.h"
#include "channel/source_forms.h"
#include "support/fixture_server.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace tavrix {
namespace {

using test::fixture;
using test::FixtureServer;

const std::string LIST_PATH = "/zhengcehuobisi/125207/125213/125431/125475/17081/index1.html";
// Starts and ends with a slash, so an id can be appended directly and a further "/" in front gives
// the double-slash form.
const std::string DIR = "/zhengcehuobisi/125207/125213/125431/125475/";

// The announcements the list fixture links to, with the path each is requested at: the
// base address, "/" and the href, so hrefs starting with "/" give a double slash.
const std::vector<std::pair<std::string, std::string>> ANNOUNCEMENTS = {
    {"/" + DIR + "2025011016000002/index.html", "pbc/2025011016000002.html"},
    {"/" + DIR + "2025011009150001/index.html", "pbc/2025011009150001.html"},
    {"/" + DIR + "2025010909150001/index.html", "pbc/2025010909150001.html"},
    {"/" + DIR + "2025010809150001/index.html", "pbc/2025010809150001.html"},
    {"/" + DIR + "2025010709150001/index.html", "pbc/2025010709150001.html"},
    {DIR + "2025010609150001/index.html", "pbc/2025010609150001.html"},
    {"/" + DIR + "2025010309150001/index.html", "pbc/2025010309150001.html"},
    {"/" + DIR + "2024123109150001/index.html", "pbc/2024123109150001.html"},
};

// A test must register "/moved/index1.html" itself; the announcements are ready from the start and
// answer with their fixtures unless one of the path members names them.
class PbcTest : public ::testing::Test {
 protected:
  PbcTest() {
    env_.source_base = server_.base_url();
    // The site has moved its plain-HTTP pages before: the list answers with a redirect.
    server_.get(LIST_PATH, [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/moved/index1.html");
    });
    for (const auto& [path, file] : ANNOUNCEMENTS) {
      // The page body is read once, when the handler is registered, while `failing_path_` and
      // `replaced_path_` are looked up at each request. Left empty they match nothing, as the
      // paths here start with "/". If both name the same path, the failure wins.
      server_.get(path, [this, path, body = fixture(file)](const httplib::Request&,
                                                           httplib::Response& res) {
        if (path == failing_path_) {
          res.status = 500;
        } else if (path == replaced_path_) {
          res.set_content(replacement_, "text/html");
        } else {
          res.set_content(body, "text/html");
        }
      });
    }
  }
  // A destructor's body runs before the members are destroyed, so logging is shut down while
  // `dir_`, which holds the log file, still exists.
  ~PbcTest() override { shutdown_logging(); }

  // Picks the adapter's warnings out of the log file by the logger name and level in each line.
  // Lines come back whole, including whatever precedes the marker, which is why the caller
  // compares only their ends.
  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    std::istringstream in(test::read_file(log_));
    for (std::string line; std::getline(in, line);) {
      if (line.find(" - PbcChannel - WARNING - ") != std::string::npos) out.push_back(line);
    }
    return out;
  }

  FixtureServer server_;
  test::TestEnvironment env_;
  std::string failing_path_;
  std::string replaced_path_;  //!< answered with `replacement_` instead of its announcement
  std::string replacement_;
  test::TempDir dir_;
  // Has to stay below `dir_`: members are initialized in order of declaration, and this path is
  // built from it.
  std::filesystem::path log_ = dir_ / "app.log";
};

// Eight announcements are linked but four rows come out, because a page without a usable reverse
// repo adds none. Both rows of 2025-01-10 are still present: the frame is not reduced to one row
// per day, which happens only on saving.
TEST_F(PbcTest, ReadsEveryLinkedAnnouncementNewestFirst) {
  server_.serve("/moved/index1.html", fixture("pbc/list.html"));
  // Must come before the call, or the warning checked below would not reach the file.
  setup_logging(log_, false);
  auto frame = PbcChannel(env_).get_reverse_repo_rate();

  ASSERT_TRUE(frame);
  auto expected =
      Frame::from_rows({"日期", "期限", "操作利率", "投标量", "中标量"},
                       {{Date::from_ymd(2025, 1, 10), "28天", 1.7, "50亿元", "50亿元"},
                        {Date::from_ymd(2025, 1, 10), "7天", 1.4, "2000亿元", "2000亿元"},
                        {Date::from_ymd(2025, 1, 9), "7天", 1.5, "3000亿元", "3000亿元"},
                        {Date::from_ymd(2024, 12, 31), "7天", 1.5, "3325亿元", "3325亿元"}});
  EXPECT_EQ(*frame, expected);

  // Only the th-header announcement is logged; the others are passed over silently.
  auto logged = warnings();
  ASSERT_EQ(logged.size(), 1u);
  // The text shows how a th header fails: its cells are not counted, so the first data row, 7天 at
  // 1.50%, is taken for the header and reported as the actual one.
  EXPECT_TRUE(logged[0].ends_with(
      " - PbcChannel - WARNING - 表头格式不符合预期，可能不是正确的逆回购公告，跳过。实际表头: "
      "['7天', '1.50%', '500亿元', '500亿元']"))
      << logged[0];

  auto requests = server_.requests();
  // The list, its redirect target and eight announcements make ten requests, in the order of the
  // links. Pages that yield no row are fetched like the others.
  ASSERT_EQ(requests.size(), 2 + ANNOUNCEMENTS.size());
  EXPECT_EQ(requests[0].path, LIST_PATH);
  EXPECT_EQ(requests[1].path, "/moved/index1.html");
  for (size_t i = 0; i < ANNOUNCEMENTS.size(); ++i) {
    EXPECT_EQ(requests[2 + i].path, ANNOUNCEMENTS[i].first);
  }
  for (const auto& r : requests) {
    // Checked on each request, so the headers must also hold after the redirect and on the
    // announcement pages.
    EXPECT_EQ(r.header("User-Agent"), PBC_USER_AGENT);
    EXPECT_EQ(r.header("Accept-Encoding"), "");
    EXPECT_EQ(r.header("Referer"), "");
  }
}

// The challenge page arrives with a success status, so it is the absence of announcement links
// that makes the channel try the second name. When that gives nothing either, the result is
// nullopt and not an exception.
TEST_F(PbcTest, ListWithoutAnnouncementLinksGivesNothing) {
  server_.serve("/moved/index1.html", fixture("pbc/challenge.html"));
  EXPECT_FALSE(PbcChannel(env_).get_reverse_repo_rate());
  // The list and its redirect, then the list's newer name, which is not there either.
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].path, "/zhengcehuobisi/125207/125213/125431/125475/17081/17081-1.html");
}

TEST_F(PbcTest, OneFailingAnnouncementFailsTheWholeCall) {
  server_.serve("/moved/index1.html", fixture("pbc/list.html"));
  // The last link is chosen so that the pages before it have already been read; their rows must be
  // given up rather than returned as a partial frame.
  failing_path_ = ANNOUNCEMENTS.back().first;
  try {
    PbcChannel(env_).get_reverse_repo_rate();
    FAIL() << "expected an HTTP error";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.status(), 500);
  }
}

// A reply that is no announcement page at all is a refused part, not an announcement without
// a reverse repo: passing it over would save a frame that silently lacks a row.
TEST_F(PbcTest, AnAnnouncementThatIsNoAnnouncementPageFailsTheWholeCall) {
  server_.serve("/moved/index1.html", fixture("pbc/list.html"));
  replaced_path_ = ANNOUNCEMENTS[1].first;
  // Four replies with a success status: a challenge page, an empty body, plain text, and a page
  // that has the date element but no content block. The last shows that a date alone does not make
  // an announcement.
  for (const std::string& page :
       {fixture("pbc/challenge.html"), std::string(), std::string("系统繁忙，请稍后再试"),
        std::string("<html><body><span id=\"shijian\">2025-01-10</span></body></html>")}) {
    SCOPED_TRACE(page);
    replacement_ = page;
    try {
      PbcChannel(env_).get_reverse_repo_rate();
      // ADD_FAILURE rather than FAIL, which would leave the test and skip the remaining pages.
      ADD_FAILURE() << "expected a value error";
    } catch (const ValueError& e) {
      // The message names the full address as requested, double slash included, so the page
      // concerned can be found from the error alone.
      EXPECT_EQ(std::string(e.what()),
                "公告页不是公开市场业务交易公告（可能是验证页面或错误页面）: " +
                    server_.base_url() + replaced_path_);
    }
  }
}

TEST_F(PbcTest, FailingListFailsTheCall) {
  server_.get("/moved/index1.html",
              [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  EXPECT_THROW(PbcChannel(env_).get_reverse_repo_rate(), HttpError);
}

// The list's first page under either name gives the same rows: index1.html, and 17081-1.html
// (link texts cut short, a creation date in the head) after index1.html answered 404 or a page
// without links; never after a time-out. The name that answered is tried first from then on.
TEST_F(PbcTest, TheFirstListPageUnderEitherNameGivesTheSameRows) {
  const std::string new_list = "/zhengcehuobisi/125207/125213/125431/125475/17081/17081-1.html";
  enum Old { ANSWERS, NOT_FOUND, CHALLENGE, SLOW };
  // Atomic because the handler reads it on a server thread while the test thread changes it
  // between cases.
  std::atomic<Old> old{ANSWERS};
  server_.get("/moved/index1.html", [&](const httplib::Request&, httplib::Response& res) {
    switch (old.load()) {
      case ANSWERS:
        return res.set_content(fixture("pbc/list.html"), "text/html");
      case NOT_FOUND:
        res.status = 404;
        return;
      case CHALLENGE:
        return res.set_content(fixture("pbc/challenge.html"), "text/html");
      case SLOW:
        // Well beyond the client's limit of one second set below, so the call times out before
        // this answer is sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        return res.set_content(fixture("pbc/list.html"), "text/html");
    }
  });
  server_.serve(new_list, fixture("pbc/list-17081.html"));
  env_.time_out = std::chrono::seconds(1);

  // Each case pairs an answer of index1.html with whether the newer name must then be asked. A
  // time-out has to surface as a NetworkError without a second attempt, while a 404 or a page
  // without links leads on to 17081-1.html.
  struct Case {
    Old old;
    bool new_name_asked;
    bool fails;  // with a NetworkError
  } cases[] = {{ANSWERS, false, false},
               {NOT_FOUND, true, false},
               {CHALLENGE, true, false},
               {SLOW, false, true}};
  std::optional<Frame> first;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.old));
    old = c.old;
    // Without this, requests left from an earlier case could make `asked` true for the current
    // one.
    server_.clear_requests();
    if (c.fails) {
      EXPECT_THROW(PbcChannel(env_).get_reverse_repo_rate(), NetworkError);
    } else {
      auto frame = PbcChannel(env_).get_reverse_repo_rate();
      ASSERT_TRUE(frame);
      EXPECT_EQ(frame->row_count(), 4u);
      // The frame read through index1.html becomes the reference, so the two cases answered by
      // 17081-1.html are compared with it value by value and not just by row count.
      if (!first) first = frame;
      EXPECT_EQ(*frame, *first);
    }
    bool asked = false;
    for (const auto& r : server_.requests()) asked = asked || r.path == new_list;
    EXPECT_EQ(asked, c.new_name_asked);
  }

  // Remembered for the channel: the newer name first, index1.html no more.
  SourceForms forms;
  // The memory lies in `forms`, not in the channel object: two separate PbcChannel instances share
  // it here. The first call falls back to the newer name and records it, and the second starts
  // with it. The cases above pass no `forms`, so each begins with index1.html again.
  old = NOT_FOUND;
  PbcChannel(env_, &forms).get_reverse_repo_rate();
  EXPECT_EQ(forms.form(PBC_SOURCE), "17081-1.html");
  server_.clear_requests();
  PbcChannel(env_, &forms).get_reverse_repo_rate();
  EXPECT_EQ(server_.requests().at(0).path, new_list);
}

// The visible link texts are cut short, so the full title has to come from the `title` attribute,
// and an entry's date from the text beside its link.
TEST(AnnouncementList, EntriesCarryTheirWholeTitleAndTheirListDateNotThePagesOwn) {
  auto entries = read_announcement_entries(fixture("pbc/list-17081.html"));
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries[0].title, "公开市场业务交易公告 [2025]第7号");
  EXPECT_EQ(entries[0].date, Date::from_ymd(2025, 1, 10));
  EXPECT_EQ(entries[7].date, Date::from_ymd(2024, 12, 31));
  EXPECT_EQ(read_list_page_count(fixture("pbc/list-17081.html")), 1);
  // A link without a date beside it has none, even where the head carries dates.
  entries = read_announcement_entries(
      "<html><head><meta name=\"createDate\" content=\"2019-01-02\"></head><body><a href=\"/a\" "
      "title=\"公开市场业务交易公告 [2025]第1号\">公开...</a><span "
      "class=\"hui12\">2025-01-03</span>"
      "<a href=\"/b\" title=\"公开市场业务交易公告 [2025]第2号\">x</a></body></html>");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].date, Date::from_ymd(2025, 1, 3));
  // The first link's date must not carry over to the second, and the 2019-01-02 in the head must
  // not fill the gap.
  EXPECT_EQ(entries[1].date, std::nullopt);
  // The page count is never below 1: a zero, a non-number, a field with another id and an empty
  // page all give 1. Blanks around a number are ignored, so " 3 " gives 3.
  struct Count {
    std::string input;
    int pages;
  } counts[] = {{R"(<input id="article_paging_list_hidden" totalpage="12">)", 12},
                {R"(<input id="article_paging_list_hidden" totalpage=" 3 ">)", 3},
                {R"(<input id="article_paging_list_hidden" totalpage="0">)", 1},
                {R"(<input id="article_paging_list_hidden" totalpage="x">)", 1},
                {R"(<input id="other" totalpage="9">)", 1},
                {"", 1}};
  for (const auto& c : counts) EXPECT_EQ(read_list_page_count(c.input), c.pages) << c.input;
}

// A list of five pages, an entry every seven days back from 2025-01-10, twenty a page, with an
// announcement behind every entry. A rebuild reads the pages back to the entry older than a year
// (page 3) and the announcements of the year; an update reads the first page only.
TEST(PbcRebuild, ReadsTheListBackOneYearAndAnUpdateOnePage) {
  using namespace std::chrono;
  // 02:00 UTC is 10:00 in Beijing, so both calendars agree on 2025-01-10. A fixed clock keeps the
  // one-year limit the same whenever the test runs.
  test::ManualClock clock(test::utc_time(2025, 1, 10, 2, 0, 0));
  test::TestEnvironment env(clock);
  FixtureServer server;
  env.source_base = server.base_url();
  const Date newest = Date::from_ymd(2025, 1, 10);
  // Pages count from 1 and entries from 0. Page 1, entry 0 is 2025-01-10; page 2, entry 0 lies 7 ×
  // 20 = 140 days earlier, on 2024-08-23; page 3 covers 280 to 413 days back, which is where the
  // year ends.
  auto entry_date = [&](int page, int k) { return Date{newest.days - 7 * (20 * (page - 1) + k)}; };
  // Imitates the newer list form: cut link texts with the title in the attribute, a creation date
  // in the head that belongs to no entry, and a hidden field announcing five pages.
  auto list_page = [&](int page) {
    std::string html = "<html><head><meta name=\"createDate\" content=\"2025-01-10\"></head><body>";
    for (int k = 0; k < 20; ++k) {
      std::string id = date_to_str(entry_date(page, k)) + "0915";
      html += "<font class=\"newslist_style\"><a href=\"" + DIR + id + "/index.html\" title=\"" +
              PBC_LINK_TITLE + "\">公开...</a></font><span class=\"hui12\">" +
              date_to_lstr(entry_date(page, k)) + "</span>";
    }
    return html +
           R"(<input type="hidden" id="article_paging_list_hidden" totalpage="5"></body></html>)";
  };
  // The first page is served as index1.html and the later ones as 17081-2.html to 17081-5.html, so
  // a rebuild has to switch naming after page 1.
  server.serve(LIST_PATH, list_page(1));
  for (int page = 2; page <= 5; ++page) {
    server.serve(
        "/zhengcehuobisi/125207/125213/125431/125475/17081/17081-" + std::to_string(page) + ".html",
        list_page(page));
  }
  // The leading `/+` accepts the double slash that these hrefs produce. One handler serves all the
  // announcements by taking the date from the path: 20250110 becomes 2025-01-10 in the page.
  server.server().Get(R"(/+zhengcehuobisi/125207/125213/125431/125475/(\d{8})0915/index\.html)",
                      [](const httplib::Request& req, httplib::Response& res) {
                        std::string d = req.matches[1];
                        res.set_content("<html><body><span id=\"shijian\">" + d.substr(0, 4) + "-" +
                                            d.substr(4, 2) + "-" + d.substr(6, 2) +
                                            "</span><div id=\"zoom\"><table><tr><td>期限</td>"
                                            "<td>操作利率</td><td>投标量</td><td>中标量</td></tr>"
                                            "<tr><td>7天</td><td>1.50%</td><td>1亿元</td>"
                                            "<td>1亿元</td></tr></table></div></body></html>",
                                        "text/html");
                      });

  const Date cutoff{newest.days - PBC_REBUILD_DAYS};
  auto rebuilt = PbcChannel(env).get_reverse_repo_rate(true);
  ASSERT_TRUE(rebuilt);
  // The entry of the newest day plus one for each full week inside the limit. With a limit of 365
  // days, for example, 365 / 7 is 52 in whole numbers, which gives 53 rows.
  const size_t in_year = 1 + static_cast<size_t>((newest.days - cutoff.days) / 7);
  ASSERT_EQ(rebuilt->row_count(), in_year);
  EXPECT_EQ(rebuilt->at(0, 0), Value(newest));
  EXPECT_GE(std::get<Date>(rebuilt->at(in_year - 1, 0)), cutoff);
  std::vector<std::string> lists;
  size_t announcements = 0;
  for (const auto& r : server.requests()) {
    // The list pages lie in the directory 17081, the announcements beside it, so this part of the
    // path tells the two apart.
    if (r.path.find("/17081/") != std::string::npos) {
      lists.push_back(r.path.substr(r.path.rfind('/') + 1));
    } else {
      ++announcements;
    }
  }
  // Page 3 holds the first entry older than the limit, so pages 4 and 5 must not be requested
  // although the list announces them.
  EXPECT_EQ(lists, (std::vector<std::string>{"index1.html", "17081-2.html", "17081-3.html"}));
  // Entries on page 3 beyond the limit are skipped by their list date, before their announcements
  // are fetched.
  EXPECT_EQ(announcements, in_year);

  server.clear_requests();
  auto updated = PbcChannel(env).get_reverse_repo_rate(false);
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->row_count(), 20u);
  // One list page and its twenty announcements; an update goes no further, even though more pages
  // are announced.
  EXPECT_EQ(server.requests().size(), 21u);
}

// Percent signs are removed wherever they stand and blanks are tolerated, but what remains must be
// a number as a whole: "1.4亿" is refused, not read as 1.4. The figure stays in percent, so "1.40%"
// becomes 1.4 and not 0.014.
TEST(ReverseRepoFrame, RateLosesEveryPercentSignAndMustBeANumber) {
  struct Case {
    std::string rate;
    std::optional<double> value;  // nullopt: a value error
  };
  std::vector<Case> cases = {{"1.40%", 1.4},  {"%1.8%%", 1.8}, {"2", 2.0}, {"1.5 %", 1.5},
                             {"-0.1%", -0.1}, {"", {}},        {"%", {}},  {"--", {}},
                             {"nan", {}},     {"1.4亿", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    std::vector<ReverseRepoAnnouncement> records = {
        {"2025-01-10", "7天", c.rate, "1亿元", "1亿元"}};
    if (c.value) {
      EXPECT_EQ(make_reverse_repo_frame(records).at(0, 2), Value(*c.value));
    } else {
      EXPECT_THROW(make_reverse_repo_frame(records), ValueError);
    }
  }
  // The day must exist in the calendar: 30 February has the right shape and is still refused.
  EXPECT_THROW(make_reverse_repo_frame({{"2025-02-30", "7天", "1.4%", "", ""}}), ValueError);
}

// The reader returns nullopt for a page that has the expected elements but no usable row or date,
// in contrast to a page that is no announcement at all, which fails the call.
TEST(ReverseRepoAnnouncementReader, TableRules) {
  Logger logger("PbcChannel");
  auto page = [](const std::string& time, const std::string& zoom) {
    return "<html><body><span id=\"shijian\">" + time + "</span><div id=\"zoom\">" + zoom +
           "</div></body></html>";
  };
  // The titles stand in td cells on purpose, since a header in th cells is not recognized.
  const std::string header =
      "<tr><td>期限</td><td>操作利率</td><td>投标量</td><td>中标量</td></tr>";
  struct Case {
    std::string name, page;
    std::optional<ReverseRepoAnnouncement> expected;
  };
  // A row needs four cells to count, and the header row is not data. In the second case the first
  // table has just a header, so the valid row in the second table is never reached. The date must
  // be in the form 2025-01-10, which is found even between other text; 2025年1月10日 is not accepted.
  std::vector<Case> cases = {
      {"date after other text, cells nested at any depth",
       page("日期：2025-01-10 09:15",
            "<table>" + header +
                "<tr><td><div><b>7天</b></div></td><td>1.40%</td><td>1亿元</td><td>1亿元</td></tr>"
                "</table>"),
       ReverseRepoAnnouncement{"2025-01-10", "7天", "1.40%", "1亿元", "1亿元"}},
      {"only the first table in #zoom is read",
       page("2025-01-10", "<table>" + header + "</table><table>" + header +
                              "<tr><td>7天</td><td>1%</td><td>1</td><td>1</td></tr></table>"),
       std::nullopt},
      {"no four-cell row",
       page("2025-01-10", "<table>" + header + "<tr><td>7天</td><td>1.40%</td></tr></table>"),
       std::nullopt},
      {"date element without a date",
       page("2025年1月10日",
            "<table>" + header + "<tr><td>7天</td><td>1%</td><td>1</td><td>1</td></tr></table>"),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rate is still text here, "1.40%" with its sign; turning it into a number is left to
    // make_reverse_repo_frame.
    EXPECT_EQ(read_announcement(c.page, logger), c.expected);
  }
}

}  // namespace
}  // namespace tavrix
