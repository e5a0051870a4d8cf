// Analytics of the stored data: the risk and return of indexes and the correlation of their
// daily returns. The figures come computed from the repository; this file reads the arguments
// and writes the figures as the page reads them (rates in percent, dates YYYY-MM-DD, null for
// what the data cannot give).
#include <algorithm>
#include <unordered_map>
#include <variant>

#include "api/api.h"
#include "api/validator.h"
#include "base/error.h"
#include "frame/cell_json.h"
#include "frame/dataset.h"
#include "model/model.h"
#include "repository/repository.h"
#include "time/date.h"

namespace tavrix {
namespace {

// A default-constructed Json is null, so a date the repository left unset reaches the page as null
// and not as an empty text.
Json optional_date(const std::optional<Date>& d) {
  return d ? Json(date_to_lstr(*d)) : Json();
}

// Tests for presence, not for value, so a figure that is really 0 is written as 0 and only an
// absent one becomes null.
Json optional_number(const std::optional<double>& v) {
  return v ? Json(*v) : Json();
}

Json drawdown_json(const Drawdown& d) {
  return {{"回撤", d.depth},
          {"峰值日期", optional_date(d.peak)},
          {"谷底日期", optional_date(d.trough)},
          {"修复日期", optional_date(d.recovery)}};
}

// Takes `s` by non-const reference because its series is moved into the answer: call it once per
// entry and do not read s.series afterwards.
Json statistics_json(IndexStatistics& s) {
  Json periods = Json::array();
  for (const auto& p : s.periods) {
    periods.push_back({{"区间", p.label},
                       {"起点日期", optional_date(p.base_date)},
                       {"收益率", optional_number(p.total_return)},
                       {"年化收益率", optional_number(p.annualised_return)},
                       {"年化波动率", optional_number(p.annualised_volatility)}});
  }
  // The current drawdown uses the same builder as the largest one, then drops the trough and
  // recovery dates, leaving its depth and peak date.
  Json current = drawdown_json(s.current_drawdown);
  current.erase("谷底日期");
  current.erase("修复日期");
  return {{"代码", s.code},
          {"名称", s.name},
          {"起始日期", date_to_lstr(s.first_date)},
          {"截止日期", date_to_lstr(s.last_date)},
          {"最新收盘", s.last_close},
          {"区间统计", std::move(periods)},
          {"最大回撤", drawdown_json(s.max_drawdown)},
          {"当前回撤", std::move(current)},
          {"序列", df_to_dataset(std::move(s.series)).to_json()}};
}

//! The codes argument: a non-empty list of texts.
std::optional<std::vector<std::string>> index_codes(const Args& args) {
  // An empty list becomes nullopt, which lets the callers answer NO_INDEX before they ask the
  // repository anything.
  auto codes = args.text_list(0, "codes");
  if (codes.empty()) return std::nullopt;
  return codes;
}

constexpr std::string_view NO_INDEX = "请至少选择一个指数";

// A missing curve is null as a whole. In a curve that exists, only the two annualised figures and
// the dates inside its drawdown can be null.
Json curve_json(const std::optional<CurveStatistics>& c) {
  if (!c) return Json();
  return {{"起始日期", date_to_lstr(c->first_date)},
          {"截止日期", date_to_lstr(c->last_date)},
          {"收益率", c->total_return},
          {"年化收益率", optional_number(c->annualised_return)},
          {"年化波动率", optional_number(c->annualised_volatility)},
          {"最大回撤", drawdown_json(c->max_drawdown)}};
}

//! The two dates of a drift (arguments `first` and `first` + 1, date_a and date_b): each given
//! one must be among the stored `dates` (else the error text: `whose` + "没有 {date} 的成分股数
//! 据"); the earliest and the latest stored by default.
std::variant<std::pair<Date, Date>, std::string> drift_dates(const Args& args, size_t first,
                                                             const std::vector<Date>& dates,
                                                             const std::string& whose) {
  // Slot 0 is date_a and slot 1 is date_b. With `first` = 1 they come from arguments 1 and 2, with
  // `first` = 0 from arguments 0 and 1.
  std::optional<Date> given[2];
  for (size_t i = 0; i < 2; ++i) {
    auto text = args.optional_text(first + i, i == 0 ? "date_a" : "date_b");
    // An empty text counts as not given, so the slot stays unset and takes the default below.
    if (text && !text->empty()) given[i] = str_to_date(*text);
  }
  for (const auto& d : given) {
    // Only dates that were given are looked up, and the first one not stored decides the error
    // text. The defaults come from `dates` itself and need no check.
    if (d && std::find(dates.begin(), dates.end(), *d) == dates.end()) {
      return whose + "没有 " + date_to_lstr(*d) + " 的成分股数据";
    }
  }
  // `dates` must not be empty and must be in ascending order: front() and back() are evaluated
  // even when both dates were given. Both callers return before this for an empty list. With
  // stored dates in January, June and December and only date_b = June given, the pair is January
  // and June.
  return std::pair{given[0].value_or(dates.front()), given[1].value_or(dates.back())};
}

//! The Shenwan level argument at `index`: 1 when not given.
int drift_level(const Args& args, size_t index) {
  return static_cast<int>(args.optional_integer(index, "level").value_or(1));
}

// Writes the part of the answer both drift operations share: all stored dates, the two compared,
// the level used and the industry table, which is moved out of the by-value parameter.
Json drift_json(const std::vector<Date>& dates, Date from, Date to, int level, Frame industries) {
  Json stored = Json::array();
  for (const auto& d : dates) stored.push_back(date_to_lstr(d));
  return {{"日期", std::move(stored)},
          {"日期A", date_to_lstr(from)},
          {"日期B", date_to_lstr(to)},
          {"级别", level},
          {"行业", Dataset(std::move(industries)).to_json()}};
}

}  // namespace

// The number is the most positional arguments Api::invoke lets through, so it must grow with any
// argument a handler starts to read: get_index_etf_flows takes 4 for code, start_date, end_date
// and period. None of these operations asks for the scheduler.
void Api::register_analytics_operations(OperationTable& t) {
  t.add("get_index_statistics", 3, &Api::get_index_statistics);
  t.add("get_index_correlation", 3, &Api::get_index_correlation);
  t.add("get_portfolio_performance", 3, &Api::get_portfolio_performance);
  t.add("get_index_etf_flows", 4, &Api::get_index_etf_flows);
  t.add("get_holding_stock_exposure", 0, &Api::get_holding_stock_exposure);
  t.add("get_holding_overlap", 2, &Api::get_holding_overlap);
  t.add("get_index_industry_drift", 4, &Api::get_index_industry_drift);
  t.add("get_portfolio_industry_drift", 3, &Api::get_portfolio_industry_drift);
}

Response Api::get_index_statistics(const Args& args) {
  return guarded("获取指数风险收益统计失败：", [&] {
    auto codes = index_codes(args);
    if (!codes) return _error_response(std::string(NO_INDEX));
    auto end_text = args.optional_text(1, "end_date");
    std::optional<Date> end;
    // `end` stays unset for a missing or empty text, and the repository is then asked without an
    // end date.
    if (end_text && !end_text->empty()) end = str_to_date(*end_text);
    // The page's table asks for no series, the underwater chart for every day.
    static const std::unordered_map<std::string, SeriesPoints> points{
        {"day", SeriesPoints::daily}, {"week", SeriesPoints::weekly}, {"none", SeriesPoints::none}};
    std::string series = args.optional_text(2, "series").value_or("day");
    auto point = points.find(series);
    // The throw is caught by guarded(), so an unknown sampling name is answered as an error
    // envelope with the prefix above, before the repository does any work.
    if (point == points.end()) throw ValueError("不支持的序列取样: " + series);
    auto found = repository_.index_statistics(*codes, end, point->second);
    if (found.empty()) return _error_response("所选指数没有行情数据");
    Json out = Json::array();
    std::string missing;
    // `found` is matched against the requested codes with one cursor, which relies on the
    // repository keeping the order of `codes`. For codes A, B, C and found A, C: A matches and
    // moves the cursor to 1, B differs from C and is noted as missing, then C matches. An entry
    // out of order would hold the cursor back and have codes reported missing that do have data.
    size_t next = 0;
    for (const auto& code : *codes) {
      if (next < found.size() && found[next].code == code) {
        // The cursor moves only on a match, so each entry is handed over once, as statistics_json
        // empties its series.
        out.push_back(statistics_json(found[next++]));
      } else {
        missing += (missing.empty() ? "" : "、") + code;
      }
    }
    // Some codes without data do not make the call fail: the status stays ok and the text names
    // them. Only when nothing at all was found is the answer an error.
    return _success_response(missing.empty() ? "" : "以下指数没有行情数据：" + missing,
                             std::move(out));
  });
}

Response Api::get_index_correlation(const Args& args) {
  return guarded("获取指数相关性失败：", [&] {
    auto codes = index_codes(args);
    if (!codes) return _error_response(std::string(NO_INDEX));
    DateRange range = date_range(args, 1);
    // The answer is labelled with the codes and names that come back in the result, not with the
    // requested list, so the labels belong to the same result as the matrix.
    IndexCorrelation c = repository_.index_correlation(*codes, range);
    Json matrix = Json::array();
    for (const auto& row : c.correlation) {
      Json cells = Json::array();
      // A pair without a coefficient still takes up its cell, as null, so the later cells of the
      // row keep their columns.
      for (const auto& v : row) cells.push_back(optional_number(v));
      matrix.push_back(std::move(cells));
    }
    return _success_response("", Json{{"代码", c.codes},
                                      {"名称", c.names},
                                      {"相关系数", std::move(matrix)},
                                      {"共同天数", c.common_days}});
  });
}

Response Api::get_portfolio_performance(const Args& args) {
  return guarded("获取组合表现失败：", [&] {
    std::string benchmark = args.text(0, "benchmark_code");
    DateRange range = date_range(args, 1);
    PortfolioPerformance p = repository_.portfolio_performance(benchmark, range);
    // No snapshot and a single one get different messages, and both return before any figure is
    // read, since a return needs a start and an end.
    if (p.snapshots == 0) return _error_response("所选区间内没有资产快照");
    if (p.snapshots == 1)
      return _error_response("所选区间内只有一个资产快照，至少需要两个才能计算收益");
    std::optional<double> excess, annualised_excess;
    if (p.portfolio && p.benchmark) {
      // The excess is a plain difference in percentage points: a portfolio at 12.5 against a
      // benchmark at 8.0 gives 4.5. It stays null when either curve is missing.
      excess = p.portfolio->total_return - p.benchmark->total_return;
      // Checked apart from the total returns, because a curve can have a total return and no
      // annualised one. The annualised excess is then null while the plain excess is still given.
      if (p.portfolio->annualised_return && p.benchmark->annualised_return) {
        annualised_excess = *p.portfolio->annualised_return - *p.benchmark->annualised_return;
      }
    }
    // The benchmark is rebased on the first snapshot day: without a close by then it has none.
    std::string text =
        p.benchmark ? ""
                    : "基准指数 " + benchmark + " 在第一个快照日及之前没有行情数据，只显示组合";
    // A missing benchmark is still a success: its curve and both excess figures are null, and the
    // text says why.
    return _success_response(text, Json{{"快照数", p.snapshots},
                                        {"基准代码", benchmark},
                                        {"基准名称", p.benchmark_name},
                                        {"组合", curve_json(p.portfolio)},
                                        {"基准", curve_json(p.benchmark)},
                                        {"超额收益率", optional_number(excess)},
                                        {"年化超额收益率", optional_number(annualised_excess)},
                                        {"序列", df_to_dataset(std::move(p.series)).to_json()},
                                        {"月度", Dataset(std::move(p.months)).to_json()}});
  });
}

Response Api::get_index_etf_flows(const Args& args) {
  return guarded("获取指数ETF资金流向失败：", [&] {
    std::string code = args.text(0, "code");
    DateRange range = date_range(args, 1);
    std::string period = args.optional_text(3, "period").value_or("day");
    EtfFlows found = repository_.index_etf_flows(code, range, period);
    // Two cases are told apart: no ETF tracks the index at all, or there are ETFs but no rows of
    // flows for them.
    if (found.fund_codes.empty()) return _error_response("未找到指数 " + code + " 的跟踪ETF产品");
    if (found.flows.row_count() == 0) {
      return _error_response("未找到指数 " + code + " 的ETF份额数据");
    }
    int64_t missing = 0;
    // Adds up fund-days, not funds: rows with 2, 0 and 1 give 3, and a fund missing on two days
    // counts twice. The column must hold int64_t, else std::get throws and guarded() answers the
    // failure. This has to run before the frame is moved into the answer below.
    for (const auto& v : found.flows.column("缺数据基金数")) missing += std::get<int64_t>(v);
    std::string text = missing == 0
                           ? ""
                           : "有 " + std::to_string(missing) +
                                 " 个基金日缺少份额或规模，未计入当日合计（见“缺数据基金”）";
    return _success_response(text, Json{{"ETF", found.fund_codes},
                                        {"缺数据基金日数", missing},
                                        {"流量", df_to_dataset(std::move(found.flows)).to_json()}});
  });
}

Response Api::get_holding_stock_exposure(const Args&) {
  return guarded("统计持仓个股敞口失败：", [&] {
    StockExposure e = repository_.holding_stock_exposure();
    // The number of holdings decides, not their value: holdings whose total value is 0 are still
    // answered as a success.
    if (e.holdings == 0) return _error_response("持仓列表为空");
    // Tables, not a list of objects: the stocks, their parts by stock code with the holding's
    // ID, and the names of those IDs once each.
    return _success_response("", DataObject{{{"总市值", Json(e.total_value)},
                                             {"个股", Dataset(std::move(e.stocks))},
                                             {"来源", Dataset(std::move(e.sources))},
                                             {"持仓", Dataset(std::move(e.looked_through))},
                                             {"未穿透", Dataset(std::move(e.unresolved))}}});
  });
}

Response Api::get_holding_overlap(const Args& args) {
  return guarded("统计持仓重叠失败：", [&] {
    int64_t ids[] = {args.integer(0, "id_a"), args.integer(1, "id_b")};
    for (int64_t id : ids) {
      // Both IDs are checked before the overlap is computed, so the error can name the first one
      // that does not exist.
      if (!repository_.find_by_id<HoldingList>(id)) {
        return _error_response("ID为" + std::to_string(id) + "的资产不存在");
      }
    }
    HoldingOverlap o = repository_.holding_overlap(ids[0], ids[1]);
    // A holding without stocks shares nothing: said, not hidden behind a 0.
    std::string text;
    // Each holding without stocks adds its own clause, and the second is joined with a semicolon:
    // for IDs 3 and 7, both without stocks, the text names 3 and then 7. The answer stays a
    // success with its figures.
    for (auto [id, n] : {std::pair{ids[0], o.stocks_a}, std::pair{ids[1], o.stocks_b}}) {
      if (n > 0) continue;
      text += (text.empty() ? "ID为" : "；ID为") + std::to_string(id) + "的资产没有可穿透的成分股";
    }
    return _success_response(text, Json{{"共同权重", o.shared_weight},
                                        {"A成分股数", o.stocks_a},
                                        {"B成分股数", o.stocks_b},
                                        {"共同成分股数", o.common},
                                        {"共同成分股", Dataset(std::move(o.stocks)).to_json()}});
  });
}

Response Api::get_index_industry_drift(const Args& args) {
  return guarded("获取指数行业变化失败：", [&] {
    std::string code = args.text(0, "code");
    auto dates = repository_.constituent_dates(code);
    if (dates.empty()) return _error_response("未找到该指数的成分股数据");
    // The trailing space separates the code from the rest of the message that drift_dates appends
    // to this text.
    auto pair = drift_dates(args, 1, dates, "指数 " + code + " ");
    // The text alternative of the variant is the error. Once it is ruled out, the std::get below
    // cannot throw.
    if (auto* error = std::get_if<std::string>(&pair)) return _error_response(*error);
    auto [from, to] = std::get<std::pair<Date, Date>>(pair);
    int level = drift_level(args, 3);
    IndustryDrift drift = repository_.index_industry_drift(code, from, to, level);
    // With one stored date, both defaults are that date and any other is refused, so the index is
    // compared with itself. The table is still sent, with the text explaining it.
    return _success_response(dates.size() == 1 ? "该指数只存有一个成分股日期，无法比较变化" : "",
                             drift_json(dates, from, to, level, std::move(drift.industries)));
  });
}

Response Api::get_portfolio_industry_drift(const Args& args) {
  return guarded("获取持仓组合行业变化失败：", [&] {
    // Checked before the dates, so that an empty holding list is not reported as indexes without
    // constituents.
    if (repository_.find<HoldingList>().empty()) return _error_response("持仓列表为空");
    auto dates = repository_.portfolio_constituent_dates();
    if (dates.empty()) return _error_response("持仓跟踪的指数都没有成分股数据");
    // There is no code argument here, so the dates start at argument 0 and the level is argument
    // 2.
    auto pair = drift_dates(args, 0, dates, "持仓跟踪的指数");
    if (auto* error = std::get_if<std::string>(&pair)) return _error_response(*error);
    auto [from, to] = std::get<std::pair<Date, Date>>(pair);
    int level = drift_level(args, 2);
    PortfolioIndustryDrift drift = repository_.portfolio_industry_drift(from, to, level);
    // The weights are shares of this total, so with a total of 0 there is nothing to divide by and
    // an error is answered instead of the table.
    if (drift.total_value == 0) return _error_response("持仓的市值合计为0，无法计算行业权重");
    Json out = drift_json(dates, from, to, level, std::move(drift.industries));
    out["总市值"] = drift.total_value;
    return _success_response(
        dates.size() == 1 ? "持仓跟踪的指数只存有一个成分股日期，无法比较变化" : "",
        std::move(out));
  });
}

}  // namespace tavrix
