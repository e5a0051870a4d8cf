// Feeds arbitrary bytes, as a reply of the Lixinger open API, to its reader: the envelope and
// the frame made from its records. Any crash, sanitizer report or exception other than the
// documented value error is a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "channel/lixinger/lixinger_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  tavrix::LixingerApiResponse reply;
  try {
    reply = tavrix::LixingerApiResponse::parse(body);
  } catch (const tavrix::ValueError&) {
    return 0;  // not a JSON object, nested too deep, or an envelope member of another type
  }
  for (const auto& record : reply.data) {
    if (!record.is_object()) __builtin_trap();  // data holds records only
  }
  tavrix::Frame frame = tavrix::frame_from_records(reply.data);
  if (frame.row_count() != reply.data.size() && frame.column_count() != 0) __builtin_trap();
  return 0;
}
