#pragma once

// How outside texts are shown in log lines, warnings and diagnostic prints: quoted, escaped, on
// one line.

#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace tavrix {

//! A text as a quoted literal, the form the diagnostic lines and warnings show texts in:
//! 'abc'; a text holding a single quote and no double quote goes in double quotes.
//! Backslashes, control characters, line breaks and invisible spaces are written as escapes
//! (\\, \n, \x07, \xa0, \u3000), so a shown value can never start a new line.
std::string repr_text(std::string_view text);

//! The text with its control characters (C0, DEL, C1) written as escapes (\n, \r, \t, \x1b,
//! \x9b) and bytes that are no UTF-8 as \xNN; everything else, Chinese included, as it is.
//! What the log does to every message, so that outside text cannot forge a record's line.
std::string escape_controls(std::string_view text);

//! A list of texts as ['a', 'b'].
std::string repr_text_list(const std::vector<std::string>& items);

//! A JSON value as a literal: objects as {'key': value, …}, arrays as [a, b], texts as
//! repr_text, null as None, booleans as True/False, numbers in decimal.
std::string repr_json(const Json& value);

}  // namespace tavrix
