// The reads of the macro tables that the bridge asks for: reverse-repo operations, bond yields
// and the spot quote of a currency pair.
#include "repository/repository.h"

namespace tavrix {

// Oldest first, although nothing asks for an order: the page draws the rows as a series.
Frame Repository::reverse_repo_rate_since(Date start) {
  return read_sql_query(
      "SELECT * FROM rate_reverse_repo WHERE 日期 >= $start_date ORDER BY 日期 ASC",
      {{"start_date", start}});
}

Frame Repository::national_bond(const DateRange& range) {
  if (range.end) {
    return read_sql_query(
        "SELECT * FROM national_bond WHERE 日期 >= $start_date AND 日期 <= $end_date "
        "ORDER BY 日期 ASC",
        {{"start_date", range.start}, {"end_date", *range.end}});
  }
  return read_sql_query("SELECT * FROM national_bond WHERE 日期 >= $start_date ORDER BY 日期 ASC",
                        {{"start_date", range.start}});
}

std::optional<RealtimeExchangeRate> Repository::realtime_exchange_rate(const std::string& code) {
  return find_first<RealtimeExchangeRate>({eq("代码", code)});
}

}  // namespace tavrix
