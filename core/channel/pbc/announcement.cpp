/*
 * Turns the bytes of list pages and announcement pages into entries, records and finally a frame,
 * fetching nothing itself. A list page yields entries, whose hrefs become addresses through
 * announcement_url; the page behind an address yields at most one record, its fields still text.
 * make_reverse_repo_frame then parses dates and rates and sorts the rows. A record's date is
 * checked only for its digit pattern when it is read, so an impossible calendar date surfaces as a
 * ValueError in that last step.
 */
#include "channel/pbc/announcement.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/error.h"
#include "config/repr.h"
#include "format/html.h"
#include "net/http_client.h"

namespace tavrix {
namespace {

// Compared whole and in order with the first td row, so a table with a renamed, added or moved
// column is skipped instead of being read by position.
const std::vector<std::string> EXPECTED_HEADER = {"期限", "操作利率", "投标量", "中标量"};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The first YYYY-MM-DD in `text`.
std::optional<std::string> first_date(std::string_view text) {
  // Each 'd' stands for one digit, so only the pattern is tested: "2024-13-45" matches too. The
  // loop adds the length to i instead of subtracting it from the text size, which would wrap
  // around for a text shorter than ten characters.
  static constexpr std::string_view shape = "dddd-dd-dd";
  for (size_t i = 0; i + shape.size() <= text.size(); ++i) {
    bool ok = true;
    for (size_t k = 0; k < shape.size() && ok; ++k) {
      ok = shape[k] == 'd' ? is_digit(text[i + k]) : text[i + k] == '-';
    }
    if (ok) return std::string(text.substr(i, shape.size()));
  }
  return std::nullopt;
}

// The pieces of text inside a cell, each stripped, the empty ones left out, joined as one.
std::string cell_text(const HtmlElement& cell) {
  std::string out;
  for (const auto& piece : cell.text_pieces()) out += strip_unicode_space(piece);
  return out;
}

// The table's rows that hold td cells: the texts of all td inside each tr, at any depth.
std::vector<std::vector<std::string>> read_rows(const HtmlElement& table) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& tr : table.select("tr")) {
    std::vector<std::string> cells;
    for (const auto& td : tr.select("td")) cells.push_back(cell_text(td));
    // A row made only of th cells is dropped here, so read_announcement neither takes it for the
    // header nor counts it as a row.
    if (!cells.empty()) rows.push_back(std::move(cells));
  }
  return rows;
}

double parse_rate(const std::string& cell) {
  std::string text;
  for (char c : cell) {
    if (c != '%') text += c;
  }
  std::string number = strip_unicode_space(text);
  std::string_view digits = number;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  double value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars accepts a minus but no plus, so one sign is taken off by hand above and a second
  // one, as in "+-2", is refused here. The end test refuses trailing text. "1.40%" gives 1.4.
  bool whole = !digits.empty() && error == std::errc() && end == digits.data() + digits.size() &&
               digits.front() != '+' && digits.front() != '-';
  // from_chars also reads "inf" and "nan" as numbers, hence the finite test.
  if (!whole || !std::isfinite(value)) {
    throw ValueError("操作利率不是数字: " + repr_text(cell));
  }
  return negative ? -value : value;
}

Date parse_date(const std::string& text) {
  auto date = text.size() == 10 ? parse_iso_date_prefix(text) : std::nullopt;
  if (!date) throw ValueError("公告日期不是有效日期: " + repr_text(text));
  return *date;
}

}  // namespace

std::string pbc_list_page(int number) {
  return "17081-" + std::to_string(number) + ".html";
}

std::vector<AnnouncementEntry> read_announcement_entries(std::string_view page) {
  HtmlDocument document(page);
  std::vector<AnnouncementEntry> entries;
  // Starting as true makes the loop ignore date spans that stand before the first link, when
  // entries.back() would not exist.
  bool dated = true;  // the last entry has its date, or there is none yet
  for (const auto& element : document.select("*")) {
    if (element.tag() == "a") {
      auto title = element.attr("title");
      if (!title || title->find(PBC_LINK_TITLE) == std::string::npos) continue;
      auto href = element.attr("href");
      if (!href) continue;
      entries.push_back({*href, *title, std::nullopt});
      dated = false;
    } else if (!dated && element.tag() == "span" && element.has_class("hui12")) {
      if (auto text = first_date(element.text()))
        entries.back().date = parse_iso_date_prefix(*text);
      // Set even when the span held no readable date, so a later span cannot lend its date to this
      // entry.
      dated = true;
    }
  }
  return entries;
}

int read_list_page_count(std::string_view page) {
  HtmlDocument document(page);
  auto input = document.select_first("input#article_paging_list_hidden");
  auto text = input ? input->attr("totalpage") : std::nullopt;
  if (!text) return 1;
  int count = 0;
  std::string number = strip_unicode_space(*text);
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
  bool whole = error == std::errc() && end == number.data() + number.size();
  // "12" gives 12, while "12a", "0", "1001" and a number too large for int all give 1, which
  // leaves a rebuild with the first page alone.
  return whole && count >= 1 && count <= 1000 ? count : 1;
}

std::vector<std::string> read_announcement_links(std::string_view page) {
  std::vector<std::string> hrefs;
  for (auto& entry : read_announcement_entries(page)) hrefs.push_back(std::move(entry.href));
  return hrefs;
}

std::string announcement_url(std::string_view href) {
  static const char* hex = "0123456789ABCDEF";
  std::string url = std::string(PBC_BASE_URL) + "/";
  // The unsigned type keeps bytes from 0x80 up positive for the comparisons and the table index:
  // 0xE4 becomes "%E4". A "%" passes unchanged, so an href that is already encoded is not encoded
  // twice.
  for (unsigned char c : href) {
    if (c <= 0x20 || c >= 0x7F ||
        std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    } else {
      url += static_cast<char>(c);
    }
  }
  return url;
}

std::optional<ReverseRepoAnnouncement> read_announcement(std::string_view page,
                                                         const Logger& logger) {
  HtmlDocument document(page);
  // Passing such a page over would silently drop an announcement from the frame.
  if (!document.select_first("#zoom")) {
    throw ValueError("公告页不是公开市场业务交易公告（可能是验证页面或错误页面）");
  }
  auto time = document.select_first("span#shijian");
  if (!time) return std::nullopt;
  auto date = first_date(time->text());
  if (!date) return std::nullopt;
  auto table = document.select_first("#zoom > table");
  if (!table) return std::nullopt;

  auto rows = read_rows(*table);
  if (rows.size() < 2) return std::nullopt;
  if (rows.front() != EXPECTED_HEADER) {
    logger.warning("表头格式不符合预期，可能不是正确的逆回购公告，跳过。实际表头: " +
                   repr_text_list(rows.front()));
    return std::nullopt;
  }
  // The search may start at the second row because at least two exist. Rows with another cell
  // count are passed over, and later four-cell rows are not read.
  auto row = std::find_if(rows.begin() + 1, rows.end(),
                          [](const auto& cells) { return cells.size() == 4; });
  if (row == rows.end()) return std::nullopt;
  return ReverseRepoAnnouncement{*date, (*row)[0], (*row)[1], (*row)[2], (*row)[3]};
}

Frame make_reverse_repo_frame(const std::vector<ReverseRepoAnnouncement>& records) {
  struct Row {
    Date date;
    const ReverseRepoAnnouncement* record;
  };
  std::vector<Row> rows;
  rows.reserve(records.size());
  // Dates are parsed before sorting, so one bad date fails the call before any row is built. The
  // pointers stay valid because `records` outlives `rows`.
  for (const auto& record : records) rows.push_back({parse_date(record.date), &record});
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.date > b.date; });

  Frame frame({"日期", "期限", "操作利率", "投标量", "中标量"});
  frame.reserve(rows.size());
  for (const auto& [date, record] : rows) {
    frame.add_row(
        {date, record->term, parse_rate(record->rate), record->bid_amount, record->winning_amount});
  }
  return frame;
}

}  // namespace tavrix
