#pragma once

#include <string>
#include <string_view>

#include "util/clock.h"
#include "util/date.h"

namespace tavrix {

//! The zone of every current time and date of the program.
inline constexpr std::string_view CHINA_TIMEZONE = "Asia/Shanghai";
//! The earliest start date of index history and bond yields, YYYYMMDD.
inline constexpr std::string_view DEFAULT_START_DATE = "19901201";

// Each reads "now" from the clock it is given (the Environment's).

//! The current instant in China time; carries its offset (+08:00).
Timestamp cst_now(const Clock& clock);
Date cst_today(const Clock& clock);
std::string cst_today_str(const Clock& clock);   //!< YYYYMMDD
std::string cst_today_lstr(const Clock& clock);  //!< YYYY-MM-DD

//! The computer's local wall-clock time now, without offset.
Timestamp local_now(const Clock& clock);

//! YYYY-MM of the month before the current China-time month.
std::string last_month(const Clock& clock);

//! True when the year and month written in the ISO 8601 text are those of cst_today().
//! The offset in the text is not used to convert it. Throws ValueError for other text.
bool in_current_month(std::string_view iso_text, const Clock& clock);

}  // namespace tavrix
