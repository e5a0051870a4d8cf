// Index data: the history of one index or of several side by side, the ETF share sums of one
// index or of several, the download and deletion of one history, constituents, the index list
// and a stock's Shenwan industry.
#include "api/api.h"
#include "api/schema.h"
#include "api/validator.h"
#include "channel/channel.h"
#include "repository/repository.h"
#include "util/china_time.h"
#include "util/dataset.h"

namespace tavrix {
namespace {

//! ['a', 'b']
std::string quoted_list(const std::vector<std::string>& codes) {
  // The separator carries the opening quote of the next code: for a and b the first step adds 'a'
  // and the second adds , 'b'. An empty list gives []. Quotes inside a code are not escaped, which
  // suits the log lines this is used for.
  std::string out = "[";
  for (size_t i = 0; i < codes.size(); ++i) out += (i ? ", '" : "'") + codes[i] + "'";
  return out + "]";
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
    // A range takes two positions, the start at 1 and the end at 2, which is why the fields are
    // read at 3.
    DateRange range = date_range(args, 1);
    auto fields = args.optional_text_list(3, "fields");
    // Fields left out, null or sent as an empty list all reach the repository as the same empty
    // vector, so it cannot tell these cases apart.
    Frame frame = repository_.index_trade(code, range, fields.value_or(std::vector<std::string>{}));
    return _success_response("", df_to_dataset(fill_gaps(std::move(frame))));
  });
}

Response Api::get_indexes_trade(const Args& args) {
  return guarded("获取指数数据失败：", [&] {
    auto codes = args.text_list(0, "codes");
    std::string field = args.text(1, "field");
    DateRange range = date_range(args, 2);
    Frame joined = repository_.indexes_trade(codes, field, range);
    // Having no columns is the sign that nothing was found. The test has to come before the next
    // statement, which moves the frame away.
    if (joined.column_count() == 0) return _error_response("未获取到任何数据");
    Frame result = fill_gaps(std::move(joined));
    // Printed before the return, because df_to_dataset() takes the frame by move and leaves
    // nothing to print.
    print_df(result);
    return _success_response("", df_to_dataset(std::move(result)));
  });
}

Response Api::get_index_etf_shares(const Args& args) {
  return guarded("获取指数ETF份额数据失败：", [&] {
    std::string index_code = args.text(0, "index_code");
    auto funds = repository_.index_etf_codes(index_code);
    // Returning here keeps etf_share_sums() from being called with no funds, and lets the page
    // tell an index that no fund follows from one whose funds have no share data.
    if (funds.empty()) return _error_response("未找到指数 " + index_code + " 的跟踪ETF产品");
    logger_.info("找到 {} 个跟踪指数 {} 的ETF: {}", funds.size(), index_code, quoted_list(funds));
    // The range is read after the fund lookup, so an index without funds is reported as such even
    // when the dates are wrong too.
    DateRange range = date_range(args, 1);
    Frame sums = repository_.etf_share_sums(funds, range);
    if (sums.row_count() == 0) {
      return _error_response("未找到指数 " + index_code + " 的ETF份额数据");
    }
    // The number in the message counts the funds that follow the index, whether or not each has
    // share data in the range.
    return _success_response(
        "成功获取指数 " + index_code + " 的 " + std::to_string(funds.size()) + " 个ETF的份额数据",
        df_to_dataset(std::move(sums)));
  });
}

Response Api::get_indexes_etf_shares(const Args& args) {
  return guarded("获取指数ETF份额数据失败：", [&] {
    auto code_list = args.text_list(0, "code_list");
    DateRange range = date_range(args, 1);
    IndexesEtfShares found = repository_.indexes_etf_shares(code_list, range);
    size_t etf_count = 0;
    // The data is already complete at this point; the loop writes the log and adds up the fund
    // count for the message.
    for (const auto& index : found.indexes) {
      if (index.etf_codes.empty()) {
        logger_.warning("未找到指数 {} 的跟踪ETF产品", index.code);
        // Skipping the rest spares an index without funds a second warning about missing shares.
        continue;
      }
      logger_.info("找到 {} 个跟踪指数 {} 的ETF: {}", index.etf_codes.size(), index.code,
                   quoted_list(index.etf_codes));
      etf_count += index.etf_codes.size();
      if (!index.has_shares) logger_.warning("未找到指数 {} 的ETF份额数据", index.code);
    }
    // An error only when no index gave a column. If some did, the call succeeds and the others
    // show up just in the log. With three codes having 3, 2 and 0 funds, the message speaks of 3
    // indexes and 5 funds, even if the second has no shares.
    if (found.shares.column_count() == 0) return _error_response("未找到任何指数的ETF份额数据");
    return _success_response("成功获取 " + std::to_string(code_list.size()) + " 个指数的共 " +
                                 std::to_string(etf_count) + " 个ETF的份额数据",
                             df_to_dataset(std::move(found.shares)));
  });
}

Response Api::download_index_trade(const Args& args) {
  return guarded("获取指数交易数据失败：", [&] {
    std::string code = args.text(0, "code");
    std::string name = args.text(1, "name");
    auto start = args.optional_text(2, "start_date");
    auto end = args.optional_text(3, "end_date");
    // An empty text counts as left out, for the end date as well. The end then falls back to
    // today's date in China, taken from the environment's clock and not from the system directly.
    std::string start_date = start && !start->empty() ? *start : std::string(DEFAULT_START_DATE);
    std::string end_date = end && !end->empty() ? *end : cst_today_str(environment_.clock());
    auto index = repository_.find_by_id<IndexList>(code);
    if (!index) return _error_response("未找到该指数");
    // Only real YYYYMMDD dates go into the sources' addresses.
    str_to_date(start_date);
    // Both results are dropped; the calls are there to fail on a bad date, so they must stay ahead
    // of the download.
    str_to_date(end_date);
    // The download finishes before anything is saved, so an exception in it leaves the stored
    // history as it was. A missing company is passed as an empty text.
    Frame history =
        channel_.get_index_trade(code, name, index->company.value_or(""), start_date, end_date);
    repository_.save_table<IndexTrade>(history);
    return _success_response("下载指数交易数据成功");
  });
}

Response Api::delete_index_trade(const Args& args) {
  return guarded("删除指数数据失败：", [&] {
    // No lookup comes first, so this method does not itself report a code that has no history.
    repository_.delete_index_trade(args.text(0, "code"));
    return _success_response("删除指数交易数据成功");
  });
}

Response Api::get_index_constituent(const Args& args) {
  return guarded("获取指数成分股失败：", [&] {
    std::string code = args.text(0, "code");
    logger_.info("获取指数成分股：code={}", code);
    auto rows = repository_.index_constituents(code);
    // No rows is an error here, whereas get_index_list() answers an empty search with a success
    // and an empty list.
    if (rows.empty()) return _error_response("未找到该指数的成分股数据");
    return _success_response("", model_dump_list(rows));
  });
}

Response Api::get_index_list(const Args& args) {
  return guarded("获取指数列表失败: ", [&] {
    auto code = args.optional_text(0, "code");
    auto name = args.optional_text(1, "name");
    // The word null is for the log alone; the search below receives the optionals themselves and
    // can tell a missing filter from a text.
    logger_.info("获取指数列表，code: {}, name: {}", code.value_or("null"), name.value_or("null"));
    auto indexes = repository_.search_index_list(code, name);
    logger_.info("找到 {} 个指数", indexes.size());
    return _success_response("", to_dict_list(indexes));
  });
}

Response Api::get_industry_constituent(const Args& args) {
  return guarded("获取申万行业成分股失败：", [&] {
    std::string code = args.text(0, "code");
    logger_.info("获取申万行业成分股：code={}", code);
    auto industry = repository_.stock_industry(code);
    if (!industry) return _error_response("未找到该行业的成分股数据");
    // The single record is wrapped in a vector so that the data is a list, as in
    // get_index_constituent().
    return _success_response("", model_dump_list(std::vector{*industry}));
  });
}

}  // namespace tavrix
