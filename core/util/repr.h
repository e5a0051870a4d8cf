#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace tavrix {

//! A text as a quoted literal, the form the diagnostic lines and warnings show texts in:
//! 'abc'; a text holding a single quote and no double quote goes in double quotes.
//! Backslashes, control characters, line breaks and invisible spaces are written as escapes
//! (\\, \n, \x07, \xa0, \u3000), so a shown value can never start a new line.
std::string repr_text(std::string_view text);

//! A list of texts as ['a', 'b'].
std::string repr_text_list(const std::vector<std::string>& items);

//! A JSON value as a literal: objects as {'key': value, …}, arrays as [a, b], texts as
//! repr_text, null as None, booleans as True/False, numbers in decimal.
std::string repr_json(const Json& value);

}  // namespace tavrix
