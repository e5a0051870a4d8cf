// The valuation run: every source's figures of every candidate index into index_valuation, one
// source after another, each failure kept to its source.
#include "controller/valuation_run.h"

#include <map>

#include "base/error.h"
#include "channel/channel.h"
#include "channel/open_data/index_company.h"
#include "channel/open_data/legulegu_source.h"
#include "channel/open_data/source_reply.h"
#include "channel/source_names.h"
#include "config/setting.h"
#include "controller/controller.h"
#include "controller/update_report.h"
#include "environment/environment.h"
#include "repository/repository.h"
#include "time/china_time.h"

namespace tavrix {
namespace {

// The first run goes back through an index's history one year a request, as far as the source
// has rolling PEs; no index has them for longer than this.
constexpr int MAX_HISTORY_YEARS = 40;

const std::vector<std::string> VALUATION_COLUMNS = {"日期", "指数代码", "来源",
                                                    "指标", "口径",     "值"};

// The same day `years` years earlier (later for a negative count); 29 February becomes the 28th.
Date years_before(Date d, int years) {
  int day = d.day();
  if (d.month() == 2 && day == 29) day = 28;
  return Date::from_ymd(d.year() - years, d.month(), day);
}

}  // namespace

//! One run: the stages in order, the progress told to the listeners, the failures kept per
//! source and index.
class Controller::ValuationRun {
 public:
  ValuationRun(Controller& c, bool legulegu) : c_(c), legulegu_(legulegu) {}

  Message run() {
    auto candidates = c_._find_candidate_indexes();
    std::vector<IndexList> csi;
    for (const auto& index : candidates) {
      try {
        if (index_branch(index.company.value_or("")) == IndexBranch::CSI) csi.push_back(index);
      } catch (const ValueError&) {
        // An index of no known publisher has no CSI figures; CNI's list may still have it.
      }
    }
    int64_t before = stored_rows();
    publish("进行中", "");
    if (candidates.empty()) {
      finish(true, "估值更新完成：没有需要估值的指数");
      return "估值更新完成：没有需要估值的指数";
    }
    try {
      stage(VALUATION_STAGE_CSI_HISTORY, CSI_SOURCE, csi,
            [&](const std::string& code) { csi_history(code); });
      stage(VALUATION_STAGE_CSI_INDICATOR, CSI_SOURCE, csi, [&](const std::string& code) {
        c_.repository_.save_index_valuation(c_.channel_.get_csi_valuation_indicator(code));
      });
      stage(VALUATION_STAGE_CNI, CNI_SOURCE, {IndexList{}},
            [&](const std::string&) { cni_list(candidates); });
      if (legulegu_) {
        std::vector<IndexList> covered;
        for (const auto& index : candidates) {
          if (legulegu_valuation_covers(index.code.value_or(""))) covered.push_back(index);
        }
        stage(VALUATION_STAGE_LEGULEGU, LEGULEGU_SOURCE, covered,
              [&](const std::string& code) { legulegu(code); });
      }
    } catch (const StoppedError& e) {
      finish(false, e.what());
      throw;
    } catch (const NotImplementedError& e) {
      std::string text = "估值更新跳过：" + std::string(e.what());
      c_.logger_.info(std::string_view(text));
      finish(true, text);
      return text;
    }
    int64_t added = stored_rows() - before;
    std::string text = "估值更新完成：新增" + std::to_string(added) + "行";
    if (failures_.empty()) {
      finish(true, text);
      return text;
    }
    std::string failed = "估值更新部分失败：新增" + std::to_string(added) + "行";
    for (const auto& f : failures_) {
      failed += "；" + f.source + (f.index.empty() ? "" : "（" + f.index + "）") + "：" + f.reason;
    }
    finish(false, failed);
    throw Error(failed);
  }

 private:
  // Runs `fetch` for each index, pausing after each; a failure is kept and the next index goes
  // on. A stop ends the run.
  template <class Fetch>
  void stage(std::string_view name, std::string_view source, const std::vector<IndexList>& indexes,
             Fetch&& fetch) {
    stage_ = std::string(name);
    items_ = indexes.size();
    for (size_t i = 0; i < indexes.size(); ++i) {
      c_.check_not_stopping();
      std::string code = indexes[i].code.value_or("");
      item_ = i + 1;
      code_ = code;
      publish("进行中", "");
      try {
        fetch(code);
      } catch (const StoppedError&) {
        throw;
      } catch (const NotImplementedError&) {
        throw;  // a channel without these sources: no source failed
      } catch (const std::exception& e) {
        std::string detail = std::string(source) + (code.empty() ? "" : "指数" + code) +
                             "估值数据获取失败: " + e.what();
        c_.logger_.exception(detail, e);
        std::string reason =
            dynamic_cast<const SourceRefusedError*>(&e) ? "数据源拒绝访问" : failure_reason(e);
        failures_.push_back({std::string(source), code, reason, detail});
      }
      c_.pause();
    }
  }

  // The rolling PE of China Securities Index's history: from the day after the last stored
  // one, or, the first time, back from today one year a request until a year has none.
  void csi_history(const std::string& code) {
    ValuationSeriesKey key{code, std::string(CSI_SOURCE), "PE", "滚动"};
    Date today = cst_today(c_.environment_.clock());
    if (auto last = c_.repository_.valuation_last_date(key)) {
      if (*last >= today) return;
      Date from{last->days + 1};
      // Yearly chunks here too, after a long pause of the program.
      while (from <= today) {
        Date to = std::min(today, Date{years_before(from, -1).days - 1});
        save(c_.channel_.get_csi_valuation_history(code, date_to_str(from), date_to_str(to)));
        from = Date{to.days + 1};
        if (from <= today) c_.pause();
      }
      return;
    }
    Date to = today;
    for (int year = 0; year < MAX_HISTORY_YEARS; ++year) {
      Date from{years_before(to, 1).days + 1};
      Frame chunk = c_.channel_.get_csi_valuation_history(code, date_to_str(from), date_to_str(to));
      if (chunk.empty()) break;
      save(chunk);
      to = Date{from.days - 1};
      c_.pause();
    }
  }

  // CNI's figures of today, each dated by the candidate's stored close equal to the list's.
  void cni_list(const std::vector<IndexList>& candidates) {
    Frame list = c_.channel_.get_cni_valuation_list();
    std::map<std::string, std::optional<Date>> dates;
    for (const auto& index : candidates) dates[index.code.value_or("")];
    Frame rows(VALUATION_COLUMNS);
    for (size_t r = 0; r < list.row_count(); ++r) {
      std::string code = to_text(list.at(r, 0));
      auto it = dates.find(code);
      auto close = to_number(list.at(r, 1));
      if (it == dates.end() || !close) continue;
      if (!it->second) it->second = c_.repository_.trade_date_of_close(code, *close);
      if (!it->second) {
        c_.logger_.info("国证指数列表中指数 {} 的点位 {} 与已存收盘价不符，估值不记日期，跳过",
                        code, *close);
        it->second = Date{-1};  // told once
        continue;
      }
      if (it->second->days < 0) continue;
      rows.add_row({*it->second, code, std::string(CNI_SOURCE), list.at(r, 2), list.at(r, 3),
                    list.at(r, 4)});
    }
    save(rows);
  }

  // legulegu's long series; a series it answers shorter than the stored one is left as stored.
  void legulegu(const std::string& code) {
    Frame got = c_.channel_.get_legulegu_valuation(code);
    std::map<std::pair<std::string, std::string>, int64_t> stored, answered;
    for (const auto& s : c_.repository_.valuation_series({code})) {
      if (s.source == LEGULEGU_SOURCE) stored[{s.metric, s.basis}] = s.days;
    }
    for (size_t r = 0; r < got.row_count(); ++r) {
      ++answered[{to_text(got.at(r, 3)), to_text(got.at(r, 4))}];
    }
    std::vector<bool> keep(got.row_count(), true);
    for (size_t r = 0; r < got.row_count(); ++r) {
      std::pair<std::string, std::string> series{to_text(got.at(r, 3)), to_text(got.at(r, 4))};
      keep[r] = answered[series] >= stored[series];
    }
    for (const auto& [series, days] : stored) {
      if (answered[series] < days) {
        c_.logger_.warning("乐咕乐股返回指数 {} 的{}（{}）{}天，少于已存的{}天，保留已存数据", code,
                           series.first, series.second, answered[series], days);
      }
    }
    got.filter(keep);
    save(got);
  }

  void save(const Frame& rows) {
    if (!rows.empty()) c_.repository_.save_index_valuation(rows);
  }

  int64_t stored_rows() {
    auto counts = c_.repository_.row_counts();
    return counts[IndexValuation::table().name];
  }

  void publish(const std::string& state, const std::string& result) {
    Json message = {{"类型", "估值"},   {"状态", state}, {"阶段", stage_}, {"项目", item_},
                    {"项目数", items_}, {"指数", code_}, {"结果", result}};
    c_.listeners_.tell([&](ControllerListener& l) { l.tracking_fund_progress(message); });
  }

  // Tells the end and keeps the report for the window.
  void finish(bool ok, const std::string& text) {
    publish(ok ? "完成" : "失败", text);
    Json failed = Json::array();
    for (const auto& f : failures_) {
      failed.push_back(
          {{"数据源", f.source}, {"指数", f.index}, {"原因", f.reason}, {"详情", f.detail}});
    }
    Json report = {{"结束时间", to_iso(cst_now(c_.environment_.clock()))},
                   {"成功", ok},
                   {"结果", text},
                   {"失败", std::move(failed)}};
    try {
      c_.repository_.set_app_state(APP_STATE_LAST_VALUATION_REPORT, report.dump());
    } catch (const std::exception& e) {
      c_.logger_.exception("保存估值更新报告失败", e);
    }
    // The watch list's kept valuations the run made out of date, read again now.
    c_.repository_.refresh_reads();
  }

  struct Failure {
    std::string source, index, reason, detail;
  };

  Controller& c_;
  bool legulegu_;
  std::vector<Failure> failures_;
  std::string stage_, code_;
  size_t item_ = 0, items_ = 0;
};

Message Controller::update_index_valuation(std::optional<bool> legulegu) {
  if (!legulegu) {
    try {
      legulegu = setting().legulegu_long_history;
    } catch (const std::exception& e) {
      logger_.exception("读取估值设置失败，按默认获取乐咕乐股数据", e);
      legulegu = true;
    }
  }
  return ValuationRun(*this, *legulegu).run();
}

}  // namespace tavrix
