#pragma once

// Checks of bridge arguments that several operations share. Each throws ValueError with the
// message the page sees after the operation's error prefix.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/args.h"
#include "frame/frame.h"
#include "json/json.h"
#include "repository/repository.h"

namespace tavrix {

//! A note's ID as a whole number. Null or "" fails with "参数 note_id 不能为空"; a whole number
//! stays, a real number is cut toward zero, a text must hold a decimal whole number (signed,
//! blanks around allowed); anything else fails with "参数 note_id 必须为整数，当前值: {note_id}".
std::int64_t validate_note_id(const Json& note_id);

//! A note's title, unchanged (not trimmed). Null or "" fails with "参数 title 不能为空"; a value
//! that is no text fails with "参数 title 必须为文本"; a text longer than the 标题 column holds
//! (255 characters) fails with "参数 title 不能超过 255 个字符，当前为 {n} 个字符".
std::string validate_note_title(const Json& title);

//! The number of characters (Unicode code points) of UTF-8 text: how a VARCHAR(n) counts.
std::size_t character_count(std::string_view utf8);

//! The ID of a record as the database compares it: a whole number (3.0 too), or a text that the
//! database converts (so "abc" fails there with its conversion error), or null, which finds
//! nothing. Anything else fails with "参数 {name} 必须为整数".
Value record_id(const Json& id, std::string_view name);

//! The argument as it reads in a message: a text as is, anything else as JSON.
std::string argument_text(const Json& value);

//! The dates of a history query from arguments `start_at` (start_date, YYYYMMDD) and
//! `start_at + 1` (end_date, YYYYMMDD; left out, null or "" for no upper bound), each converted
//! with str_to_date.
DateRange date_range(const Args& args, std::size_t start_at);

}  // namespace tavrix
