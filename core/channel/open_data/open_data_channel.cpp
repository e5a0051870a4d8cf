/*
 * Reshapes public market data sets into the tables the channel hands out. Each operation builds
 * its own MarketData, asks it for one or more frames, and picks columns by name. Two operations
 * take a publisher and branch on it: the CSI branch keeps the code and name found in the reply,
 * the other fills in the ones passed. The industry operation joins three levels through text maps,
 * and the index list stacks four lists before dropping repeated codes. Nothing is kept between
 * calls except the environment reference.
 */
#include "channel/open_data/open_data_channel.h"

#include <unordered_map>

#include "base/error.h"
#include "channel/open_data/market_data.h"
#include "channel/open_data/source_reply.h"
#include "util/china_time.h"

namespace tavrix {
namespace {

// Serves both as the header of an empty result and as the final column order, so the two outcomes
// have the same shape.
const std::vector<std::string> SW_COLUMNS = {"股票代码", "代码简称", "股票简称", "申万1级",
                                             "申万2级",  "申万3级",  "纳入时间"};
// Applied by position, not by name: both branches must have selected their six columns in this
// order beforehand.
const std::vector<std::string> CONSTITUENT_COLUMNS = {"日期",       "指数代码",   "指数名称",
                                                      "成分股代码", "成分股名称", "权重"};
const std::vector<std::string> TRADE_COLUMNS = {"日期",   "指数代码", "指数名称", "开盘价",
                                                "收盘价", "最高价",   "最低价",   "涨跌幅",
                                                "成交量", "成交金额"};

using Lookup = std::unordered_map<std::string, std::string>;

// key column → value column; a key on several rows keeps the value of the last.
Lookup lookup(const Frame& frame, std::string_view key, std::string_view value) {
  // Keys are stored in their text form, so callers must look them up with text made the same way.
  Lookup out;
  const Column& keys = frame.column(key);
  const Column& values = frame.column(value);
  for (size_t r = 0; r < keys.size(); ++r) out[to_text(keys[r])] = to_text(values[r]);
  return out;
}

// A miss gives the empty text instead of failing, so an unknown third-level name leads to an empty
// second level, which is then looked up in turn.
std::string find(const Lookup& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? std::string() : it->second;
}

// "600000.SH" → "600000"; a value without a point, or not text, gives its text form.
Value simple_code(const Value& code) {
  if (auto* s = std::get_if<std::string>(&code)) {
    auto dot = s->find('.');
    if (dot != std::string::npos) return s->substr(0, dot);
  }
  return to_text(code);
}

Frame listed(const Frame& source, std::string_view code, std::string_view name,
             std::string_view company) {
  // Selecting code before name makes the renaming by position right, and gives the four
  // publishers' lists the same three columns for appending.
  Frame out = source.select({std::string(code), std::string(name)});
  out.set_column_names({"代码", "名称"});
  out.set_column("指数公司", Value(std::string(company)));
  return out;
}

}  // namespace

Frame OpenDataChannel::get_sw_industry_constituent() const {
  MarketData data(environment_);
  Frame second = data.sw_industry_second_level();
  Frame third = data.sw_industry_third_level();
  Lookup first_of_second = lookup(second, "行业名称", "上级行业");
  Lookup second_of_third = lookup(third, "行业名称", "上级行业");
  // 上级行业 holds the parent's name, not its code. A row therefore climbs from code to third-level
  // name, then to second-level name, then to first-level name.
  Lookup name_of_code = lookup(third, "行业代码", "行业名称");

  Frame out;
  for (const Value& code : third.column("行业代码")) {
    Frame members = data.sw_industry_constituents(to_text(code));
    if (members.empty()) continue;
    std::string level3 = find(name_of_code, to_text(code));
    std::string level2 = find(second_of_third, level3);
    std::string level1 = find(first_of_second, level2);
    Frame piece = members.select({"股票代码", "股票简称", "纳入时间"});
    piece.set_column("申万1级", Value(level1));
    piece.set_column("申万2级", Value(level2));
    piece.set_column("申万3级", Value(level3));
    out.append(piece);
  }
  // Without any appended piece there is no 股票代码 column to read below, so the empty case has to
  // leave here.
  if (out.empty()) return Frame(SW_COLUMNS);

  Column simple;
  simple.reserve(out.row_count());
  for (const Value& code : out.column("股票代码")) simple.push_back(simple_code(code));
  out.set_column("代码简称", std::move(simple));
  return out.select(SW_COLUMNS);
}

Frame OpenDataChannel::get_realtime_exchange_rate() const {
  MarketData data(environment_);
  return data.fx_spot_quotes();
}

Frame OpenDataChannel::get_index_constituent(const std::string& code, const std::string& name,
                                             const std::string& company) const {
  // Resolved ahead of any request, so an unsupported company fails without touching the network.
  IndexBranch branch = index_branch(company);
  MarketData data(environment_);
  if (branch == IndexBranch::CSI) {
    Frame weights = data.csi_index_weights(code).select(
        {"日期", "指数代码", "指数名称", "成分券代码", "成分券名称", "权重"});
    weights.set_column_names(CONSTITUENT_COLUMNS);
    return weights;
  }
  // The month comes from the environment's clock: during March 2024 in China the samples of
  // 2024-02 are requested.
  Frame samples = data.cni_index_samples(code, last_month(environment_.clock()))
                      .select({"日期", "样本代码", "样本简称", "权重"});
  samples.set_column("指数代码", Value(code));
  samples.set_column("指数名称", Value(name));
  // Moves the two filled-in columns behind the date; the renaming by position that follows would
  // otherwise label the wrong columns.
  samples = samples.select({"日期", "指数代码", "指数名称", "样本代码", "样本简称", "权重"});
  samples.set_column_names(CONSTITUENT_COLUMNS);
  return samples;
}

Frame OpenDataChannel::get_margin_info() const {
  MarketData data(environment_);
  return data.margin_statistics();
}

Frame OpenDataChannel::get_national_bond(const std::string& start_date) const {
  MarketData data(environment_);
  return data.bond_yields(start_date);
}

Frame OpenDataChannel::get_index_list() const {
  MarketData data(environment_);
  Frame out = listed(data.csi_index_list(), "指数代码", "指数简称", INDEX_COMPANY_CSI);
  out.append(listed(data.cni_index_list(), "指数代码", "指数简称", INDEX_COMPANY_CNI));
  out.append(listed(data.index_series_spot("上证系列指数"), "代码", "名称", INDEX_COMPANY_SSE));
  out.append(listed(data.index_series_spot("深证系列指数"), "代码", "名称", INDEX_COMPANY_SZSE));
  // The first row of a code survives, so the order of the appends above is the priority among
  // publishers.
  drop_repeated(out, "代码");
  return out;
}

Frame OpenDataChannel::get_index_trade(const std::string& index_code, const std::string& index_name,
                                       const std::string& index_company,
                                       const std::string& start_date,
                                       const std::string& end_date) const {
  IndexBranch branch = index_branch(index_company);
  MarketData data(environment_);
  if (branch == IndexBranch::CSI) {
    Frame history = data.csi_index_history(index_code, start_date, end_date)
                        .select({"日期", "指数代码", "指数中文简称", "开盘", "收盘", "最高", "最低",
                                 "涨跌幅", "成交量", "成交金额"});
    history.set_column_names(TRADE_COLUMNS);
    return history;
  }
  Frame history =
      data.cni_index_history(index_code, start_date, end_date)
          .select({"日期", "开盘价", "最高价", "最低价", "收盘价", "涨跌幅", "成交量", "成交额"});
  history.set_column("指数代码", Value(index_code));
  history.set_column("指数名称", Value(index_name));
  // The source gives open, high, low, close, while the table wants open, close, high, low;
  // selecting by name reorders them, leaving only the turnover column to rename.
  history = history.select({"日期", "指数代码", "指数名称", "开盘价", "收盘价", "最高价", "最低价",
                            "涨跌幅", "成交量", "成交额"});
  history.rename("成交额", "成交金额");
  return history;
}

}  // namespace tavrix
