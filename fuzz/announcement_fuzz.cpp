// Feeds arbitrary bytes to the readers of the central bank's pages: the list page's links,
// the announcement reader and the frame made from its record. Any crash, sanitizer report
// or exception other than the documented value error is a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "channel/pbc/announcement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const tavrix::Logger logger("PbcChannel");  // writes nowhere: the log is not set up
  std::string_view page(reinterpret_cast<const char*>(data), size);

  for (const auto& href : tavrix::read_announcement_links(page)) {
    if (tavrix::announcement_url(href).find(' ') != std::string::npos) __builtin_trap();
  }
  try {
    if (auto record = tavrix::read_announcement(page, logger)) {
      auto frame = tavrix::make_reverse_repo_frame({*record});
      if (frame.row_count() != 1 || frame.column_count() != 5) __builtin_trap();
    }
  } catch (const tavrix::ValueError&) {
    // no announcement page; a date that is no calendar date or a rate that is not a number
  }
  return 0;
}
