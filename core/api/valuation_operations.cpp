// Index valuation: one index's valuation series with where its latest value stands in its own
// history, the watched indexes' latest valuations, the valuation run on demand and its setting.
#include <algorithm>

#include "api/api.h"
#include "base/error.h"
#include "config/setting.h"
#include "controller/controller.h"
#include "frame/dataset.h"
#include "repository/repository.h"
#include "time/date.h"

namespace tavrix {
namespace {

// The one setting name: settings_json writes it and set_valuation_settings accepts no other, so an
// object read from one can be sent to the other.
constexpr std::string_view SETTING_LEGULEGU = "乐咕乐股长历史";

// Built on the first call and shared afterwards. The order here is the order in which the spans
// are passed to valuation_summaries.
const std::vector<ValuationWindowSpan>& index_windows() {
  static const std::vector<ValuationWindowSpan> windows{{"近5年", 5}, {"近10年", 10}, {"全部", 0}};
  return windows;
}

// Shorter than index_windows(): the watch list asks for no span over the whole history.
const std::vector<ValuationWindowSpan>& watch_windows() {
  static const std::vector<ValuationWindowSpan> windows{{"近5年", 5}, {"近10年", 10}};
  return windows;
}

// A missing date becomes JSON null, so the field is still present in the answer.
Json optional_lstr(const std::optional<Date>& d) {
  return d ? Json(date_to_lstr(*d)) : Json();
}

// Null keeps "no value" apart from a real 0.
Json optional_number(const std::optional<double>& v) {
  return v ? Json(*v) : Json();
}

// "" or YYYY-MM-DD (YYYYMMDD is taken too): the bound of the chart's range.
std::optional<Date> range_bound(const std::optional<std::string>& text, std::string_view name) {
  // No bound at all is a valid answer here, unlike a text of the wrong shape, which throws.
  if (!text || text->empty()) return std::nullopt;
  std::string compact = *text;
  // The later dash goes first so that index 4 still points at the other one: "2025-01-02" becomes
  // "2025-0102", then "20250102".
  if (compact.size() == 10 && compact[4] == '-' && compact[7] == '-') {
    compact.erase(7, 1);
    compact.erase(4, 1);
  }
  // Both spellings must now be eight digits. "2025-1-02" has nine characters, keeps its dashes and
  // is refused; the message quotes the text as it was given.
  if (compact.size() != 8 ||
      !std::all_of(compact.begin(), compact.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw ValueError("参数 " + std::string(name) + " 应为 YYYY-MM-DD 格式的日期，当前值: " + *text);
  }
  return str_to_date(compact);
}

// The comparison is exact, so "pe" is refused. Past this point the metric is one of the four known
// names.
std::string checked_metric(const std::string& metric) {
  for (std::string_view known : {VALUATION_METRIC_PE, VALUATION_METRIC_PB,
                                 VALUATION_METRIC_DIVIDEND, VALUATION_METRIC_ERP}) {
    if (metric == known) return metric;
  }
  throw ValueError("不支持的估值指标: " + metric + "（可选 PE、PB、股息率、股权风险溢价）");
}

// The stored series that `metric` reads (股权风险溢价 reads a PE series): with `basis`, the one
// of that basis with the most days, else the one with the most days.
const ValuationSeriesInfo* pick_series(const std::vector<ValuationSeriesInfo>& stored,
                                       const std::string& metric, const std::string& basis) {
  // Only the lookup is redirected to PE; the caller keeps the metric it asked for.
  std::string_view wanted = metric == VALUATION_METRIC_ERP ? VALUATION_METRIC_PE : metric;
  // The first match wins, so the order of `stored` decides. The result points into that vector,
  // which must outlive it and stay unchanged.
  for (const auto& s : stored) {  // most days first within a metric
    if (s.metric == wanted && (basis.empty() || s.basis == basis)) return &s;
  }
  return nullptr;
}

// The object has the same fields whether or not the window holds data; what is missing is null,
// and 说明 then carries a fixed sentence.
Json window_json(const ValuationWindow& w) {
  Json out = Json::object();
  out["窗口"] = w.label;
  out["状态"] = w.state;
  out["分位"] = optional_number(w.percentile);
  out["天数"] = w.days;
  out["起始日期"] = optional_lstr(w.first);
  out["说明"] =
      w.first ? "基于" + date_to_lstr(*w.first) + "以来的" + std::to_string(w.days) + "个交易日"
              : std::string("没有可用的数据");
  // The three percentile lines go out together or not at all, so a reader that finds an object
  // here can rely on 20, 50 and 80.
  if (w.p20 && w.p50 && w.p80) {
    out["分位线"] = {{"20", *w.p20}, {"50", *w.p50}, {"80", *w.p80}};
  } else {
    out["分位线"] = Json();
  }
  return out;
}

// Keeps the order of the summary's windows.
Json windows_json(const ValuationSummary& s) {
  Json out = Json::array();
  for (const auto& w : s.windows) out.push_back(window_json(w));
  return out;
}

Json settings_json(const Setting& s) {
  Json out = Json::object();
  out[std::string(SETTING_LEGULEGU)] = s.legulegu_long_history;
  return out;
}

}  // namespace

// The number beside a name matches the arguments its method reads: positions 0 to 4 for
// get_index_valuation, position 0 for set_valuation_settings, none for the others.
void Api::register_valuation_operations(OperationTable& t) {
  t.add("get_index_valuation", 5, &Api::get_index_valuation);
  t.add("get_watch_valuation", 0, &Api::get_watch_valuation);
  t.add("update_index_valuation", 0, &Api::update_index_valuation);
  t.add("get_valuation_settings", 0, &Api::get_valuation_settings);
  t.add("set_valuation_settings", 1, &Api::set_valuation_settings);
}

// Arguments are checked before the repository is asked. The stored series are then listed once,
// one of them is picked, and its source and basis form the key for both the summary and the chart
// values.
Response Api::get_index_valuation(const Args& args) {
  return guarded("获取指数估值失败：", [&] {
    std::string code = args.text(0, "code");
    if (code.empty()) throw ValueError("参数 code 不能为空");
    // A metric left out means PE; a basis left out becomes "", which pick_series reads as any
    // basis.
    std::string metric = checked_metric(args.optional_text(1, "metric").value_or("PE"));
    std::string basis = args.optional_text(2, "basis").value_or("");
    auto start = range_bound(args.optional_text(3, "start_date"), "start_date");
    auto end = range_bound(args.optional_text(4, "end_date"), "end_date");

    // The list covers all metrics of the index, since it also fills 可选 below.
    auto stored = repository_.valuation_series({code});
    if (stored.empty()) return _error_response("该指数没有估值数据");
    const ValuationSeriesInfo* series = pick_series(stored, metric, basis);
    if (!series) {
      return _error_response("该指数没有" + metric + (basis.empty() ? "" : "（" + basis + "）") +
                             "估值数据");
    }
    // The key takes source and basis from the series found but keeps the metric asked for. For
    // 股权风险溢价 the series found is a PE one, and series->metric would ask for PE instead.
    ValuationSeriesKey key{code, series->source, metric, series->basis};
    // One key was passed, so its summary is at index 0. The dates asked for are not passed: 当前 and
    // 分位 stay the same whatever range the chart shows.
    ValuationSummary summary = repository_.valuation_summaries({key}, index_windows(), true).at(0);
    // A missing start becomes the default Date{}, while a missing end stays nullopt.
    Frame values = repository_.valuation_values(key, {start.value_or(Date{}), end});

    Json choices = Json::array();
    // Lists each stored series of the index, including those of other metrics and bases, so the
    // page can offer them.
    for (const auto& s : stored) {
      choices.push_back({{"指标", s.metric},
                         {"口径", s.basis},
                         {"来源", s.source},
                         {"天数", s.days},
                         {"起始日期", date_to_lstr(s.first)},
                         {"最新日期", date_to_lstr(s.last)}});
    }
    Json data = Json::object();
    data["代码"] = code;
    // An index without a stored name is shown by its code.
    data["名称"] = repository_.index_name(code).value_or(code);
    data["指标"] = metric;
    data["口径"] = key.basis;
    data["来源"] = key.source;
    data["序列"] = df_to_dataset(std::move(values)).to_json();
    data["当前"] = {{"日期", optional_lstr(summary.date)},
                    {"值", optional_number(summary.value)},
                    {"状态", summary.state}};
    data["分位"] = windows_json(summary);
    data["可选"] = std::move(choices);
    return _success_response("", std::move(data));
  });
}

// Works in two passes over the watched indexes: the first collects the keys, the second builds the
// answer from the summaries. The vectors `watched` and `items` run in parallel, so items[i]
// belongs to watched[i].
Response Api::get_watch_valuation(const Args&) {
  return guarded("获取关注估值失败：", [&] {
    std::vector<WatchList> watched;
    for (auto& w : repository_.find<WatchList>()) {
      // Entries without a code are dropped here, which is what allows *w.code to be read without a
      // test below.
      if (w.asset_class == text(WatchListAssetClass::INDEX) && w.code && !w.code->empty()) {
        watched.push_back(std::move(w));
      }
    }
    std::vector<std::string> codes;
    for (const auto& w : watched) codes.push_back(*w.code);
    auto stored = repository_.valuation_series(codes);

    // Every item of every index first, so that one query answers them all; an item without a
    // stored series has no key.
    struct Item {
      std::string metric;
      // Position in `keys`, and so in `summaries`, which is read by the same index.
      std::optional<size_t> key;
    };
    std::vector<ValuationSeriesKey> keys;
    std::vector<std::vector<Item>> items(watched.size());
    for (size_t i = 0; i < watched.size(); ++i) {
      const std::string& code = *watched[i].code;
      // Filtering keeps the order of `stored`, on which pick_series depends.
      std::vector<ValuationSeriesInfo> mine;
      for (const auto& s : stored) {
        if (s.code == code) mine.push_back(s);
      }
      std::vector<std::string> metrics = watched[i].valuation_metrics.value_or(TextList{});
      // 股权风险溢价 is computed from PE, so it is added wherever a PE series is stored, even if PE is
      // not among the chosen metrics.
      if (pick_series(mine, std::string(VALUATION_METRIC_PE), "")) {
        metrics.emplace_back(VALUATION_METRIC_ERP);
      }
      for (const auto& metric : metrics) {
        Item item{metric, std::nullopt};
        if (const ValuationSeriesInfo* s = pick_series(mine, metric, "")) {
          // The size before the push is the index the new key will get: with three keys collected,
          // this item takes 3.
          item.key = keys.size();
          keys.push_back({code, s->source, metric, s->basis});
        }
        items[i].push_back(std::move(item));
      }
    }
    auto summaries = repository_.valuation_summaries(keys, watch_windows(), false);

    Json out = Json::array();
    for (size_t i = 0; i < watched.size(); ++i) {
      Json list = Json::array();
      for (const auto& item : items[i]) {
        // A metric without data still gets an entry with the same fields as the others, so the
        // page can show 无数据 in its place.
        if (!item.key) {
          list.push_back({{"指标", item.metric},
                          {"口径", Json()},
                          {"来源", Json()},
                          {"日期", Json()},
                          {"值", Json()},
                          {"状态", "无数据"},
                          {"分位", Json()}});
          continue;
        }
        const ValuationSummary& s = summaries.at(*item.key);
        list.push_back({{"指标", item.metric},
                        {"口径", s.key.basis},
                        {"来源", s.key.source},
                        {"日期", optional_lstr(s.date)},
                        {"值", optional_number(s.value)},
                        {"状态", s.state},
                        {"分位", windows_json(s)}});
      }
      // An index with no metrics still appears, with an empty 估值 list.
      out.push_back({{"代码", *watched[i].code},
                     {"名称", watched[i].name.value_or(*watched[i].code)},
                     {"估值", std::move(list)}});
    }
    return _success_response("", std::move(out));
  });
}

// The message of the answer is what the controller returns for the run.
Response Api::update_index_valuation(const Args&) {
  return guarded("更新指数估值失败：",
                 [&] { return _success_response(controller_.update_index_valuation()); });
}

Response Api::get_valuation_settings(const Args&) {
  return guarded("获取估值设置失败：",
                 [&] { return _success_response("", settings_json(settings().get())); });
}

// Fields not named in the argument keep their stored value, so an empty object saves the setting
// as it was.
Response Api::set_valuation_settings(const Args& args) {
  return guarded("保存估值设置失败：", [&] {
    // The settings as an object, or as the JSON text of one.
    Json given = args.at(0);
    // A text is parsed first and then meets the same object check as a value passed directly; the
    // text "[1]" is valid JSON but fails there.
    if (given.is_string()) {
      try {
        given = Json::parse(given.get<std::string>());
      } catch (const std::exception&) {
        throw ValueError("参数 settings_json 不是合法的 JSON");
      }
    }
    if (!given.is_object()) throw ValueError("参数 settings_json 必须为 JSON 对象");
    // Changes go to a copy that is stored after the loop. An unknown name or a value that is not
    // boolean throws before that, leaving the stored setting untouched.
    Setting changed = settings().get();
    for (const auto& [name, value] : given.items()) {
      if (name != SETTING_LEGULEGU) throw ValueError("不支持的估值设置: " + name);
      if (!value.is_boolean()) throw ValueError("估值设置 " + name + " 必须为 true 或 false");
      changed.legulegu_long_history = value.get<bool>();
    }
    settings().replace(changed);
    return _success_response("估值设置已保存", settings_json(changed));
  });
}

}  // namespace tavrix
