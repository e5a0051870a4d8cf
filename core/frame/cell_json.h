#pragma once

// Cells of a Frame as JSON and back: the one place where frames meet JSON, in this direction
// only (json/ knows nothing of frames).

#include <string>

#include "frame/frame.h"
#include "json/json.h"

namespace tavrix {

//! A cell as JSON: dates as YYYY-MM-DD, timestamps as ISO 8601 text, NaN as null.
Json to_json(const Value& v);

//! The reverse of to_json for the scalar kinds the bridge receives: null, text, whole
//! and real numbers, booleans, lists of texts. Objects and other lists become their JSON text.
Value from_json(const Json& j);

//! Appends the JSON text of the value to `out` (the fast path of large replies).
void append_json(std::string& out, const Value& v);

}  // namespace tavrix
