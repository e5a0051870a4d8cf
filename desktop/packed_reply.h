#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "api/response.h"

namespace tavrix::desktop {

//! A Dataset of at least this many cells reaches the page packed (packed_reply).
inline constexpr size_t PACKED_REPLY_CELLS = 4096;
//! The fragment of the address of a packed reply, which tells the page its form.
inline constexpr char PACKED_FRAGMENT[] = "packed";

//! The envelope of a large tabular reply in the form the page reads fastest; nothing for any
//! other reply (which goes as JSON text). The page builds from it the very value JSON.parse
//! gives of the envelope's JSON text: its numbers arrive as the doubles themselves, where
//! parsing the text of a 30-year history takes longer than the query behind it.
//!
//! Layout (little-endian):
//!   "TVPK", u32 length of the head, the head (UTF-8 JSON), zero bytes up to a multiple of 8,
//!   then one block of `rows` doubles per number column, in the order of the columns.
//! Head: {"text","status","rows","columns": [names],"cells": [one per column]}, a column's
//! cells being null (a number column: its block; NaN stands for null), {"same": v} (every row
//! holds v) or the array of its values.
std::optional<std::string> packed_reply(const Response& response);

}  // namespace tavrix::desktop
