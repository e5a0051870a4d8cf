#pragma once

// JSON as the program reads and writes it: member order kept, nesting bounded before parsing,
// invalid UTF-8 replaced on writing. Knows nothing of frames (frame/cell_json.h converts cells).

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tavrix {

//! JSON value that keeps the order of object members as they were inserted.
using Json = nlohmann::ordered_json;

//! Deepest nesting of arrays and objects accepted in JSON text from outside the program (the
//! sources' replies, the page's arguments, setting.json). Real texts nest a handful of levels;
//! the limit keeps recursive walks of a value (dump, from_json) far from the end of the stack.
inline constexpr int MAX_JSON_DEPTH = 64;

//! Throws ValueError "{what}: JSON 嵌套超过 64 层" when arrays and objects in `text` nest deeper
//! than MAX_JSON_DEPTH. A cheap scan before parsing; it does not check that `text` is JSON, and
//! passes text that does not begin with an array or object (an HTML page) to the parser.
void check_json_depth(std::string_view text, std::string_view what);

//! Shortest decimal text that reads back as the same double, always with a decimal point
//! or an exponent: 2 → "2.0", 1.7999999999999998 stays whole. Not-a-number gives "NaN".
std::string format_double(double d);

//! Appends a quoted, escaped JSON string. Invalid UTF-8 is replaced by U+FFFD.
void append_json_string(std::string& out, std::string_view s);

//! JSON text of a value: UTF-8 kept as is, invalid UTF-8 replaced.
std::string dump(const Json& j);

//! The same JSON text in seven-bit characters: every character beyond ASCII (which JSON text
//! holds only inside strings) written as a \u escape, as a surrogate pair above U+FFFF.
//! REQUIRES: `json` is JSON text in valid UTF-8 (as dump and append_json write it).
std::string ascii_json(std::string_view json);

}  // namespace tavrix
