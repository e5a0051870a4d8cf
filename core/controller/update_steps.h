#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "channel/source_names.h"
#include "model/model.h"

namespace tavrix {

//! The two sequences over the update steps.
enum class UpdateSequence {
  //! From a week before the last successful update, appending (the first run is a rebuild).
  Update,
  //! From DEFAULT_START_DATE, replacing.
  Rebuild,
};

//! What a sequence logs and reports as a whole.
struct SequenceTexts {
  //! Precedes the failure texts of the steps, one per line, in the failure of the run.
  std::string_view failure_heading;
  //! The result of a run without failures.
  std::string_view done;
};

//! The texts of `sequence`.
const SequenceTexts& sequence_texts(UpdateSequence sequence);

//! The steps, in the order every sequence runs them.
enum class UpdateStepId {
  IndexList,
  IndexTrade,
  IndexConstituent,
  NationalBond,
  ReverseRepoRate,
  RealtimeExchangeRate,
  SwIndustry,
};

//! What a step logs in one sequence: when it starts ("{start}" stands for the start date), when
//! it has ended well, and the prefix of its failure text (the failure's message follows it).
struct StepTexts {
  std::string_view start;
  std::string_view success;
  std::string_view failure_prefix;
};

//! How a step saves what it fetched.
enum class StepSave {
  //! Appended by the update, replacing the table's rows in the rebuild (`force`).
  ReplacedByRebuild,
  //! Replacing the table's rows in both sequences; the operation takes no `force`.
  AlwaysReplaced,
};

//! What a step fetches.
enum class StepScope {
  //! One data set.
  Whole,
  //! One frame per candidate index, one after the other, each reported as item n of m.
  PerIndex,
};

//! A step that the update runs at most once a China-time month (the rebuild always runs it).
struct MonthlyGate {
  //! Where the step records the China time when it has ended well; a failure of that write is
  //! the step's failure. Empty: no gate.
  std::string_view app_state_key;
  //! Logged by the update instead of running the step.
  std::string_view skipped;
};

//! One step of the sequences: one data set fetched from the channel and saved into its table.
struct UpdateStep {
  UpdateStepId id;
  //! The table the step fills (a backup or a space reclaim after a rebuild finds it here).
  const TableDef& (*table)();
  StepSave save;
  StepScope scope;
  StepTexts update;
  StepTexts rebuild;
  MonthlyGate monthly_gate = {};
  //! What the step fetches and from whom, as the window names them beside a failure.
  std::string_view title = {};
  std::string_view source = {};

  const StepTexts& texts(UpdateSequence sequence) const {
    return sequence == UpdateSequence::Rebuild ? rebuild : update;
  }
  //! The step's place in UPDATE_STEPS, counted from 1.
  std::size_t number() const { return static_cast<std::size_t>(id) + 1; }
  //! Whether `sequence` saves with `force`.
  bool force(UpdateSequence sequence) const {
    return save == StepSave::ReplacedByRebuild && sequence == UpdateSequence::Rebuild;
  }
  bool gated_monthly() const { return !monthly_gate.app_state_key.empty(); }
};

// The exchange rates and the Shenwan industries log the same texts in both sequences.
inline constexpr StepTexts EXCHANGE_RATE_TEXTS = {"开始更新实时汇率数据", "实时汇率数据更新成功",
                                                  "更新实时汇率数据失败: "};
inline constexpr StepTexts SW_INDUSTRY_TEXTS = {"开始更新申万行业数据", "申万行业数据更新成功",
                                                "更新申万行业数据失败: "};

//! Every step, in order. The texts are those the log and the failure of a run show.
inline constexpr std::array<UpdateStep, 7> UPDATE_STEPS = {{
    {.id = UpdateStepId::IndexList,
     .table = &IndexList::table,
     .save = StepSave::ReplacedByRebuild,
     .scope = StepScope::Whole,
     .update = {"开始更新指数列表数据", "指数列表数据更新成功", "更新指数列表数据失败: "},
     .rebuild = {"开始重建指数列表数据", "重建指数列表数据成功", "重建指数列表数据失败: "},
     .title = "指数列表",
     .source = "中证指数公司、国证指数公司、东方财富"},
    {.id = UpdateStepId::IndexTrade,
     .table = &IndexTrade::table,
     .save = StepSave::ReplacedByRebuild,
     .scope = StepScope::PerIndex,
     .update = {"开始更新指数历史交易数据", "指数历史交易数据更新成功",
                "更新指数历史交易数据失败: "},
     .rebuild = {"开始重建指数历史交易数据", "指数历史交易数据重建成功",
                 "重建指数历史交易数据失败: "},
     .title = "指数历史行情",
     .source = "中证指数公司、国证指数公司"},
    {.id = UpdateStepId::IndexConstituent,
     .table = &IndexConstituent::table,
     .save = StepSave::ReplacedByRebuild,
     .scope = StepScope::PerIndex,
     .update = {"开始更新指数成分股数据", "指数成分股数据更新成功", "更新指数成分股数据失败: "},
     .rebuild = {"开始重建指数成分股数据", "重建指数成分股数据成功", "重建指数成分股数据失败: "},
     .title = "指数成分股",
     .source = "中证指数公司、国证指数公司"},
    {.id = UpdateStepId::NationalBond,
     .table = &NationalBond::table,
     .save = StepSave::ReplacedByRebuild,
     .scope = StepScope::Whole,
     .update = {"开始更新国债数据，起始日期: {start}", "国债数据更新成功", "更新国债数据失败: "},
     .rebuild = {"开始重建国债利率数据，起始日期: {start}", "国债利率数据重建成功",
                 "重建国债利率数据失败: "},
     .title = "国债收益率",
     .source = EASTMONEY_SOURCE},
    {.id = UpdateStepId::ReverseRepoRate,
     .table = &ReverseRepoRate::table,
     .save = StepSave::ReplacedByRebuild,
     .scope = StepScope::Whole,
     .update = {"开始更新逆回购利率数据", "逆回购利率数据更新成功", "更新逆回购利率数据失败: "},
     .rebuild = {"开始重建央行逆回购利率数据", "重建央行逆回购利率数据成功",
                 "重建央行逆回购利率数据失败: "},
     .title = "逆回购利率",
     .source = PBC_SOURCE},
    {.id = UpdateStepId::RealtimeExchangeRate,
     .table = &RealtimeExchangeRate::table,
     .save = StepSave::AlwaysReplaced,
     .scope = StepScope::Whole,
     .update = EXCHANGE_RATE_TEXTS,
     .rebuild = EXCHANGE_RATE_TEXTS,
     .title = "实时汇率",
     .source = EASTMONEY_SOURCE},
    {.id = UpdateStepId::SwIndustry,
     .table = &IndustryConstituent::table,
     .save = StepSave::AlwaysReplaced,
     .scope = StepScope::Whole,
     .update = SW_INDUSTRY_TEXTS,
     .rebuild = SW_INDUSTRY_TEXTS,
     .monthly_gate = {APP_STATE_LAST_SW_INDUSTRY_UPDATE_TIME,
                      "申万行业数据本月已更新，无需再次更新"},
     .title = "申万行业",
     .source = LEGULEGU_SOURCE},
}};

//! `text` with "{start}" replaced by `start_date`.
std::string with_start_date(std::string_view text, std::string_view start_date);

}  // namespace tavrix
