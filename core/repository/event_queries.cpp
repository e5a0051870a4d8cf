// The event journal's one rule beyond the record operations: the same event is kept once a day.
#include <mutex>

#include "repository/repository.h"
#include "time/china_time.h"

namespace tavrix {

std::optional<Event> Repository::record_event(const Event& event) {
  // The check and the insert are two units of work; the lock keeps a concurrent call of this
  // process from slipping between them (one process holds the database file).
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  Date day = event.time ? event.time->date() : cst_today(clock_);
  Frame same = read_sql_query(
      "SELECT ID FROM event WHERE 事件类型 = $category AND 事件描述 = $description "
      "AND CAST(事件时间 AS DATE) = $day LIMIT 1",
      {{"category", event.category ? Value(*event.category) : Value(Null{})},
       {"description", event.description ? Value(*event.description) : Value(Null{})},
       {"day", day}});
  if (same.row_count() > 0) return std::nullopt;
  return save_entity(event);
}

}  // namespace tavrix
