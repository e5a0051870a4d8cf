// Index data: the history of one index or of several side by side, the ETF share sums of one
// index or of several, the download and deletion of one history, constituents, the index list
// and a stock's Shenwan industry.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "api/api.h"
#include "api/schema.h"
#include "api/validator.h"
#include "base/error.h"
#include "channel/channel.h"
#include "repository/repository.h"
#include "util/china_time.h"
#include "util/dataset.h"

namespace tavrix {
namespace {

//! A fund counts as an ETF when its whole name matches this.
constexpr std::string_view ETF_NAME_PATTERN = ".*交易型开放式指数证券投资基金$";

//! The dates of a history query: a start date and an optional end date, both YYYYMMDD; an end
//! date that is null or empty sets no upper bound.
struct DateRange {
  Date start;
  std::optional<Date> end;
};

DateRange date_range(const Args& args, size_t start_at) {
  DateRange range{str_to_date(args.text(start_at, "start_date")), std::nullopt};
  auto end = args.optional_text(start_at + 1, "end_date");
  if (end && !end->empty()) range.end = str_to_date(*end);
  return range;
}

std::string_view trade_condition(const DateRange& range) {
  return range.end ? "WHERE 指数代码 = $code AND 日期 >= $start_date AND 日期 <= $end_date "
                     "ORDER BY 日期 ASC"
                   : "WHERE 指数代码 = $code AND 日期 >= $start_date ORDER BY 日期 ASC";
}

Params trade_params(const std::string& code, const DateRange& range) {
  Params params{{"code", code}, {"start_date", range.start}};
  if (range.end) params.emplace_back("end_date", *range.end);
  return params;
}

//! Two columns of one name would make the joined reply ambiguous.
void check_distinct(const std::vector<std::string>& codes) {
  std::unordered_set<std::string_view> seen;
  for (const auto& code : codes) {
    if (!seen.insert(code).second) throw ValueError("指数代码重复: " + code);
  }
}

//! A table being joined on 日期: the first frame with rows gives the dates, each later frame
//! one more column whose cell is that frame's value on the same date, or null.
class DateJoin {
 public:
  bool empty() const { return names_.empty(); }

  //! `frame` holds 日期 and one value column, at most one row per date.
  void add(const Frame& frame, std::string name) {
    if (names_.empty()) {
      names_ = {"日期", std::move(name)};
      columns_ = {frame.column(0), frame.column(1)};
      return;
    }
    std::unordered_map<int32_t, size_t> row_of;
    const Column& dates = frame.column(0);
    row_of.reserve(dates.size());
    for (size_t r = 0; r < dates.size(); ++r) {
      if (const auto* d = std::get_if<Date>(&dates[r])) row_of.emplace(d->days, r);
    }
    const Column& values = frame.column(1);
    const Column& ours = columns_[0];
    Column joined(ours.size(), Value(Null{}));
    for (size_t r = 0; r < ours.size(); ++r) {
      const auto* d = std::get_if<Date>(&ours[r]);
      if (!d) continue;
      if (auto it = row_of.find(d->days); it != row_of.end()) joined[r] = values[it->second];
    }
    names_.push_back(std::move(name));
    columns_.push_back(std::move(joined));
  }

  Frame frame() && { return Frame::from_columns(std::move(names_), std::move(columns_)); }

 private:
  std::vector<std::string> names_;
  std::vector<Column> columns_;
};

//! The codes of the ETFs that track the index, in the order found.
std::vector<std::string> find_etf_codes(Repository& repository, const std::string& index_code) {
  auto funds = repository.find<TrackingFund>(
      {eq("跟踪指数", index_code), regex_full_match("基金名称", std::string(ETF_NAME_PATTERN))});
  std::vector<std::string> codes;
  for (const auto& fund : funds) codes.push_back(fund.stock_code.value_or(""));
  return codes;
}

//! ['a', 'b']
std::string quoted_list(const std::vector<std::string>& codes) {
  std::string out = "[";
  for (size_t i = 0; i < codes.size(); ++i) out += (i ? ", '" : "'") + codes[i] + "'";
  return out + "]";
}

//! 日期 and the day's sum of 场内基金份额 over the funds (a null share count as 0), oldest first.
Frame etf_share_sums(Repository& repository, const std::vector<std::string>& fund_codes,
                     const DateRange& range) {
  std::string sql =
      "SELECT 日期, SUM(COALESCE(场内基金份额, 0)) AS 场内基金份额 FROM fund_shares "
      "WHERE 基金代码 IN (";
  Params params;
  for (size_t i = 0; i < fund_codes.size(); ++i) {
    std::string name = "fund" + std::to_string(i);
    sql += (i ? ", $" : "$") + name;
    params.emplace_back(std::move(name), fund_codes[i]);
  }
  sql += ") AND 日期 >= $start_date";
  params.emplace_back("start_date", range.start);
  if (range.end) {
    sql += " AND 日期 <= $end_date";
    params.emplace_back("end_date", *range.end);
  }
  sql += " GROUP BY 日期 ORDER BY 日期 ASC";
  return repository.read_sql_query(sql, params);
}

}  // namespace

void Api::register_index_operations(OperationTable& t) {
  t.add("get_index_trade", 4, &Api::get_index_trade);
  t.add("get_indexes_trade", 4, &Api::get_indexes_trade);
  t.add("get_index_etf_shares", 3, &Api::get_index_etf_shares);
  t.add("get_indexes_etf_shares", 3, &Api::get_indexes_etf_shares);
  t.add("download_index_trade", 4, &Api::download_index_trade);
  t.add("delete_index_trade", 1, &Api::delete_index_trade);
  t.add("get_index_constituent", 1, &Api::get_index_constituent);
  t.add("get_index_list", 2, &Api::get_index_list);
  t.add("get_industry_constituent", 1, &Api::get_industry_constituent);
}

Response Api::get_index_trade(const Args& args) {
  return guarded("获取指数数据失败：", [&] {
    std::string code = args.text(0, "code");
    DateRange range = date_range(args, 1);
    std::string fields = "*";
    auto names = args.optional_text_list(3, "fields");
    if (names && !names->empty()) {
      fields.clear();
      for (const auto& name : *names) {
        check_index_trade_column(name);
        if (!fields.empty()) fields += ", ";
        fields += name;
      }
    }
    Frame frame = repository_.read_table<IndexTrade>(fields, trade_condition(range),
                                                     trade_params(code, range));
    return _success_response("", df_to_dataset(fill_gaps(std::move(frame))));
  });
}

Response Api::get_indexes_trade(const Args& args) {
  return guarded("获取指数数据失败：", [&] {
    auto codes = args.text_list(0, "codes");
    std::string field = args.text(1, "field");
    // 日期 is the join key and always the first column: as the value column it means nothing.
    if (field == "日期") throw ValueError("不支持的列名: " + field);
    check_index_trade_column(field);
    check_distinct(codes);
    DateRange range = date_range(args, 2);
    std::string fields = "日期, " + field;
    DateJoin join;
    for (const auto& code : codes) {
      Frame frame = repository_.read_table<IndexTrade>(fields, trade_condition(range),
                                                       trade_params(code, range));
      if (frame.row_count() > 0) join.add(frame, code);
    }
    if (join.empty()) return _error_response("未获取到任何数据");
    Frame result = fill_gaps(std::move(join).frame());
    print_df(result);
    return _success_response("", df_to_dataset(std::move(result)));
  });
}

Response Api::get_index_etf_shares(const Args& args) {
  return guarded("获取指数ETF份额数据失败：", [&] {
    std::string index_code = args.text(0, "index_code");
    auto funds = find_etf_codes(repository_, index_code);
    if (funds.empty()) return _error_response("未找到指数 " + index_code + " 的跟踪ETF产品");
    logger_.info("找到 {} 个跟踪指数 {} 的ETF: {}", funds.size(), index_code, quoted_list(funds));
    DateRange range = date_range(args, 1);
    Frame sums = etf_share_sums(repository_, funds, range);
    if (sums.row_count() == 0) {
      return _error_response("未找到指数 " + index_code + " 的ETF份额数据");
    }
    return _success_response(
        "成功获取指数 " + index_code + " 的 " + std::to_string(funds.size()) + " 个ETF的份额数据",
        df_to_dataset(std::move(sums)));
  });
}

Response Api::get_indexes_etf_shares(const Args& args) {
  return guarded("获取指数ETF份额数据失败：", [&] {
    auto code_list = args.text_list(0, "code_list");
    check_distinct(code_list);
    DateRange range = date_range(args, 1);
    size_t etf_count = 0;
    DateJoin join;
    for (const auto& index_code : code_list) {
      auto funds = find_etf_codes(repository_, index_code);
      if (funds.empty()) {
        logger_.warning("未找到指数 {} 的跟踪ETF产品", index_code);
        continue;
      }
      logger_.info("找到 {} 个跟踪指数 {} 的ETF: {}", funds.size(), index_code, quoted_list(funds));
      etf_count += funds.size();
      Frame sums = etf_share_sums(repository_, funds, range);
      if (sums.row_count() == 0) {
        logger_.warning("未找到指数 {} 的ETF份额数据", index_code);
        continue;
      }
      join.add(sums, index_code + "_场内基金份额");
    }
    if (join.empty()) return _error_response("未找到任何指数的ETF份额数据");
    // The first frame's dates are ascending already, and the join keeps its rows.
    return _success_response("成功获取 " + std::to_string(code_list.size()) + " 个指数的共 " +
                                 std::to_string(etf_count) + " 个ETF的份额数据",
                             df_to_dataset(std::move(join).frame()));
  });
}

Response Api::download_index_trade(const Args& args) {
  return guarded("获取指数交易数据失败：", [&] {
    std::string code = args.text(0, "code");
    std::string name = args.text(1, "name");
    auto start = args.optional_text(2, "start_date");
    auto end = args.optional_text(3, "end_date");
    std::string start_date = start && !start->empty() ? *start : std::string(DEFAULT_START_DATE);
    std::string end_date = end && !end->empty() ? *end : cst_today_str();
    auto index = repository_.find_first<IndexList>({eq("代码", code)});
    if (!index) return _error_response("未找到该指数");
    // Only real YYYYMMDD dates go into the sources' addresses.
    str_to_date(start_date);
    str_to_date(end_date);
    Frame history =
        channel_.get_index_trade(code, name, index->company.value_or(""), start_date, end_date);
    repository_.save_table<IndexTrade>(history);
    return _success_response("下载指数交易数据成功");
  });
}

Response Api::delete_index_trade(const Args& args) {
  return guarded("删除指数数据失败：", [&] {
    repository_.delete_where<IndexTrade>({eq("指数代码", args.text(0, "code"))});
    return _success_response("删除指数交易数据成功");
  });
}

Response Api::get_index_constituent(const Args& args) {
  return guarded("获取指数成分股失败：", [&] {
    std::string code = args.text(0, "code");
    logger_.info("获取指数成分股：code={}", code);
    auto rows = repository_.find<IndexConstituent>({eq("指数代码", code)});
    if (rows.empty()) return _error_response("未找到该指数的成分股数据");
    std::stable_sort(rows.begin(), rows.end(),
                     [](const IndexConstituent& a, const IndexConstituent& b) {
                       if (a.date != b.date) return a.date < b.date;
                       return a.weight.value_or(0.0) > b.weight.value_or(0.0);
                     });
    return _success_response("", model_dump_list(rows));
  });
}

Response Api::get_index_list(const Args& args) {
  return guarded("获取指数列表失败: ", [&] {
    auto code = args.optional_text(0, "code");
    auto name = args.optional_text(1, "name");
    logger_.info("获取指数列表，code: {}, name: {}", code.value_or("null"), name.value_or("null"));
    Conditions conditions;
    if (code) {
      conditions.push_back(like("代码", "%" + *code + "%"));
    } else if (name) {
      conditions.push_back(like("名称", "%" + *name + "%"));
    }
    auto indexes = repository_.find<IndexList>(conditions);
    logger_.info("找到 {} 个指数", indexes.size());
    return _success_response("", to_dict_list(indexes));
  });
}

Response Api::get_industry_constituent(const Args& args) {
  return guarded("获取申万行业成分股失败：", [&] {
    std::string code = args.text(0, "code");
    logger_.info("获取申万行业成分股：code={}", code);
    auto rows = repository_.find<IndustryConstituent>({eq("代码简称", code)});
    if (rows.empty()) return _error_response("未找到该行业的成分股数据");
    return _success_response("", model_dump_list(rows));
  });
}

}  // namespace tavrix
