// Feeds arbitrary bytes, as a public source's reply, to the JSON readers the source adapters
// share: the nesting check and parse, the member paths, the records made into a frame with
// cells of every kind, and the frame helpers after them. Any crash, sanitizer report or
// exception other than the documented value and missing-column errors is a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "channel/open_data/source_reply.h"

namespace {

using tavrix::CellKind;
using tavrix::Field;

// Members as the sources name them, one field of each kind; the last ones are optional.
const std::vector<Field> FIELDS = {
    {"f12", "代码", CellKind::CODE},
    {"f14", "名称", CellKind::TEXT},
    {"f2", "最新价", CellKind::NUMBER},
    {"tradeDate", "日期", CellKind::DATE},
    {"close", "收盘", CellKind::NUMBER, false},
    {"peg", "市盈率", CellKind::AS_READ, false},
};

void read_records(const tavrix::Json& records) {
  try {
    tavrix::Frame frame = tavrix::records_frame(records, FIELDS);
    if (frame.column_count() != FIELDS.size()) __builtin_trap();
    tavrix::sort_by_date(frame, "日期");
    tavrix::drop_repeated(frame, "代码");
  } catch (const tavrix::MissingColumnError&) {
    // a required member that no record carries
  } catch (const tavrix::ValueError&) {
    // a cell that is no number or date
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavrix::HttpResponse reply;
  reply.status = 200;
  reply.url = "http://127.0.0.1/fuzz";
  reply.body.assign(reinterpret_cast<const char*>(data), size);
  std::optional<tavrix::Json> json;
  try {
    json = tavrix::parse_json(reply);
  } catch (const tavrix::ValueError&) {
    return 0;  // nested deeper than the limit
  }
  if (!json) return 0;
  // The paths the sources read their records from.
  for (auto path : {std::initializer_list<const char*>{"data"},
                    {"data", "diff"},
                    {"data", "rows"},
                    {"data", "data"},
                    {"result", "data"}}) {
    if (const tavrix::Json* records = tavrix::find_path(*json, path)) read_records(*records);
  }
  read_records(*json);
  return 0;
}
