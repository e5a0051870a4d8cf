#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "api/response.h"

namespace tavrix::desktop {

//! A table of at least this many cells (below its first row) reaches the page packed
//! (packed_reply).
inline constexpr size_t PACKED_REPLY_CELLS = 4096;
//! The fragment of the address of a packed reply, which tells the page its form.
inline constexpr char PACKED_FRAGMENT[] = "packed";

//! The envelope of a reply holding large tables in the form the page reads fastest; nothing for
//! any other reply (which goes as JSON text). A table is a Dataset, or, anywhere in JSON data,
//! an array of at least two arrays of one length (a Dataset inside a record, as its rows). The
//! page builds from it the very value JSON.parse gives of the envelope's JSON text: the numbers
//! of the tables arrive as the doubles themselves, where parsing the text of a 30-year history
//! takes longer than the query behind it.
//!
//! Layout (little-endian):
//!   "TVPK", u32 length of the head, the head (UTF-8 JSON), zero bytes up to a multiple of 8,
//!   then, table after table, one block of `rows` doubles per number column, in column order.
//! Head: {"text","status","data","tables": [...]}: `data` the envelope's data with each table
//! left null (null itself when the data is one table), and per table {"at": the keys and
//! indexes that lead to it from `data` (none for the data itself), "rows": its rows after the
//! first, "first": its first row, "cells": [one per column]}, a column's cells (after the first
//! row) being null (a number column: its block; NaN stands for null), {"same": v} (every row
//! holds v) or the array of its values.
std::optional<std::string> packed_reply(const Response& response);

}  // namespace tavrix::desktop
