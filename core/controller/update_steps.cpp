/*
 * Checks the step table at compile time and supplies the texts that vary with the sequence or the
 * start date.
 */
#include "controller/update_steps.h"

namespace tavrix {
namespace {

// A step's number is its place in the table.
constexpr bool steps_in_order() {
  for (std::size_t i = 0; i < UPDATE_STEPS.size(); ++i) {
    if (UPDATE_STEPS[i].id != static_cast<UpdateStepId>(i)) return false;
  }
  return true;
}
// UpdateStep::number() is computed from the id, so two swapped rows would show wrong step numbers;
// here they stop the build.
static_assert(steps_in_order(), "UPDATE_STEPS must list the steps in the order of UpdateStepId");

constexpr SequenceTexts UPDATE_TEXTS{"数据库更新包含以下错误:\n", "数据库更新成功"};
constexpr SequenceTexts REBUILD_TEXTS{"数据库重建包含以下错误:\n", "数据库重建成功"};

}  // namespace

const SequenceTexts& sequence_texts(UpdateSequence sequence) {
  return sequence == UpdateSequence::Rebuild ? REBUILD_TEXTS : UPDATE_TEXTS;
}

std::string with_start_date(std::string_view text, std::string_view start_date) {
  constexpr std::string_view PLACEHOLDER = "{start}";
  std::string out(text);
  // Replaces the first placeholder only; a text without one comes back unchanged.
  if (auto at = out.find(PLACEHOLDER); at != std::string::npos) {
    out.replace(at, PLACEHOLDER.size(), start_date);
  }
  return out;
}

}  // namespace tavrix
