/*
 * Wraps DuckDB's C API in owning C++ types and moves data between its vectors and the program's
 * Value cells. A Connection holds a shared Database from open_shared and runs SQL directly or
 * through a PreparedStatement; either way a QueryResult comes out, whose chunks a ColumnReader per
 * column turns into Columns, a Frame or rows. Bulk writes go the other way: Appender::append cuts
 * the chosen rows into chunks, and write_column fills each vector, using coerce where a cell's
 * type differs. Cells should pass converts for their column type before they are coerced or
 * appended. The Impl structs free their C handles on destruction, so a failure turned into a
 * DatabaseError releases them while unwinding.
 */
#include "db/duckdb.h"

#include <duckdb.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "base/error.h"
#include "json/json.h"

namespace tavrix::db {
namespace {

// Date counts days and Timestamp microseconds from the same epoch, so day 2 is 172'800'000'000.
// Callers widen the day count to int64_t before multiplying, since one day alone overflows 32
// bits.
constexpr int64_t kMicrosPerDay = 86'400'000'000LL;

// Prefers DuckDB's own message; `what` is used only when that is null or empty. The text is copied
// before the throw, so `message` may belong to a handle that unwinding destroys.
[[noreturn]] void fail(std::string_view what, const char* message) {
  throw DatabaseError(message && *message ? std::string(message) : std::string(what));
}

//--- cell conversion ------------------------------------------------------------------------------

bool is_null_cell(const Value& v) {
  return is_missing(v);
}

// Exactly ten characters are read as a bare date at midnight without an offset: "2024-03-01" is
// day 19783, so 1'709'251'200'000'000 microseconds. Longer text must begin with an ISO date and
// then parse as a whole. Anything else gives nullopt, which is how converts turns text down.
std::optional<Timestamp> text_timestamp(const std::string& s) {
  if (s.size() == 10) {
    if (auto d = parse_iso_date_prefix(s)) return Timestamp{int64_t{d->days} * kMicrosPerDay, {}};
    return std::nullopt;
  }
  if (!parse_iso_date_prefix(s)) return std::nullopt;
  try {
    return parse_iso(s);
  } catch (const ValueError&) {
    return std::nullopt;
  }
}

// Decides which doubles may become integers: 3.0 passes, while 3.5, NaN and infinities do not. The
// bound lies just under 2^63 (about 9.223e18), so the cast in coerce cannot overflow.
bool whole_valued(double d) {
  return std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18;
}

// Items are joined as they are, without quotes or escapes: the items a and b give [a, b], and an
// empty list gives [].
std::string list_text(const TextList& l) {
  std::string out = "[";
  for (size_t i = 0; i < l.size(); ++i) {
    if (i) out += ", ";
    out += l[i];
  }
  return out + "]";
}

//--- logical types --------------------------------------------------------------------------------

struct LogicalType {
  duckdb_logical_type type = nullptr;
  explicit LogicalType(duckdb_logical_type t) : type(t) {}
  ~LogicalType() {
    if (type) duckdb_destroy_logical_type(&type);
  }
  // Two copies would destroy the same handle twice.
  LogicalType(const LogicalType&) = delete;
  LogicalType& operator=(const LogicalType&) = delete;
};

// The caller owns the returned handle and must destroy it. The choices have to agree with
// sql_name, and with the C types write_column stores: Integer is BIGINT because cells hold
// int64_t.
duckdb_logical_type create_type(SqlType t) {
  switch (t) {
    case SqlType::Varchar:
      return duckdb_create_logical_type(DUCKDB_TYPE_VARCHAR);
    case SqlType::Integer:
      return duckdb_create_logical_type(DUCKDB_TYPE_BIGINT);
    case SqlType::Double:
      return duckdb_create_logical_type(DUCKDB_TYPE_DOUBLE);
    case SqlType::Date:
      return duckdb_create_logical_type(DUCKDB_TYPE_DATE);
    case SqlType::Timestamp:
      return duckdb_create_logical_type(DUCKDB_TYPE_TIMESTAMP);
    case SqlType::Boolean:
      return duckdb_create_logical_type(DUCKDB_TYPE_BOOLEAN);
    case SqlType::VarcharList: {
      // Needed only while the list type is built; the guard frees it on return.
      LogicalType child(duckdb_create_logical_type(DUCKDB_TYPE_VARCHAR));
      return duckdb_create_list_type(child.type);
    }
  }
  return nullptr;
}

//--- binding --------------------------------------------------------------------------------------

duckdb_value make_value(const Value& v) {
  // One overload per alternative of Value, so an alternative added later fails to compile here
  // until it is handled. The returned duckdb_value belongs to the caller.
  struct Visitor {
    duckdb_value operator()(Null) const { return duckdb_create_null_value(); }
    duckdb_value operator()(const std::string& s) const {
      // Passing the length keeps text with embedded NUL bytes whole.
      return duckdb_create_varchar_length(s.data(), s.size());
    }
    duckdb_value operator()(int64_t i) const { return duckdb_create_int64(i); }
    duckdb_value operator()(double d) const {
      // NaN is bound as NULL, the same rule write_column follows for Double columns.
      return std::isnan(d) ? duckdb_create_null_value() : duckdb_create_double(d);
    }
    duckdb_value operator()(bool b) const { return duckdb_create_bool(b); }
    duckdb_value operator()(Date d) const { return duckdb_create_date(duckdb_date{d.days}); }
    duckdb_value operator()(const Timestamp& t) const {
      // Only the microseconds are bound; the offset a Timestamp may carry is left out.
      return duckdb_create_timestamp(duckdb_timestamp{t.micros});
    }
    duckdb_value operator()(const TextList& l) const {
      std::vector<duckdb_value> items;
      items.reserve(l.size());
      for (const auto& s : l) items.push_back(duckdb_create_varchar_length(s.data(), s.size()));
      LogicalType child(duckdb_create_logical_type(DUCKDB_TYPE_VARCHAR));
      // The C API refuses a null array even for an empty list.
      duckdb_value none = nullptr;
      duckdb_value out =
          duckdb_create_list_value(child.type, items.empty() ? &none : items.data(), items.size());
      // The list value has been built by now, and the item handles are still ours to release.
      for (auto& item : items) duckdb_destroy_value(&item);
      return out;
    }
  };
  return std::visit(Visitor{}, v);
}

//--- reading vectors ------------------------------------------------------------------------------

std::string string_of(duckdb_string_t& s) {
  // Short strings sit inside duckdb_string_t itself, so the data pointer may point into `s`;
  // taking it by reference avoids pointing into a temporary. The result is a copy and outlives the
  // chunk.
  return std::string(duckdb_string_t_data(&s), duckdb_string_t_length(s));
}

// A hugeint is upper * 2^64 + lower. It fits when upper is 0 and lower is at most INT64_MAX, or
// when upper is -1 and lower is at least 2^63. For -5, upper is -1 and lower is 2^64 - 5, which
// casts back to -5. The return value means something only when `fits` is true.
int64_t int64_of_hugeint(duckdb_hugeint h, bool& fits) {
  fits = (h.upper == 0 && h.lower <= static_cast<uint64_t>(INT64_MAX)) ||
         (h.upper == -1 && h.lower >= static_cast<uint64_t>(INT64_MAX) + 1);
  return static_cast<int64_t>(h.lower);
}

//! Reads one result column of a given type out of chunk vectors.
struct ColumnReader {
  duckdb_type type = DUCKDB_TYPE_INVALID;
  duckdb_type child = DUCKDB_TYPE_INVALID;  // list element type
  // Set by reader_for for DECIMAL columns only, together with decimal_internal, the integer type
  // the digits are stored in.
  uint8_t decimal_scale = 0;
  duckdb_type decimal_internal = DUCKDB_TYPE_INVALID;
  std::string name;

  // Appends `rows` cells to `out`, so successive chunks of a column can be read into the same
  // Column. The type is switched on once per vector, and each case hands a small per-row function
  // to the shared loop.
  void read(duckdb_vector vector, idx_t rows, Column& out) const {
    void* data = duckdb_vector_get_data(vector);
    // Null when the vector has no mask, which means that every row is valid.
    uint64_t* validity = duckdb_vector_get_validity(vector);
    // The mask's layout is part of the C API: bit r%64 of word r/64. Testing it inline instead
    // of calling duckdb_validity_row_is_valid per row halves the cost of a read.
    auto valid = [&](idx_t r) { return (validity[r >> 6] >> (r & 63)) & 1; };
    // `make` runs only for valid rows, because the data slot of a NULL row holds nothing
    // meaningful. A vector without a mask takes the shorter loop with no test per row.
    auto each = [&](auto make) {
      if (!validity) {
        for (idx_t r = 0; r < rows; ++r) out.emplace_back(make(r));
        return;
      }
      for (idx_t r = 0; r < rows; ++r) {
        if (valid(r)) {
          out.emplace_back(make(r));
        } else {
          out.emplace_back(Null{});
        }
      }
    };
    switch (type) {
      case DUCKDB_TYPE_BOOLEAN:
        return each([&](idx_t r) { return static_cast<bool*>(data)[r]; });
      case DUCKDB_TYPE_TINYINT:
        return each([&](idx_t r) { return int64_t{static_cast<int8_t*>(data)[r]}; });
      case DUCKDB_TYPE_SMALLINT:
        return each([&](idx_t r) { return int64_t{static_cast<int16_t*>(data)[r]}; });
      case DUCKDB_TYPE_INTEGER:
        return each([&](idx_t r) { return int64_t{static_cast<int32_t*>(data)[r]}; });
      case DUCKDB_TYPE_BIGINT:
        return each([&](idx_t r) { return static_cast<int64_t*>(data)[r]; });
      case DUCKDB_TYPE_UTINYINT:
        return each([&](idx_t r) { return int64_t{static_cast<uint8_t*>(data)[r]}; });
      case DUCKDB_TYPE_USMALLINT:
        return each([&](idx_t r) { return int64_t{static_cast<uint16_t*>(data)[r]}; });
      case DUCKDB_TYPE_UINTEGER:
        return each([&](idx_t r) { return int64_t{static_cast<uint32_t*>(data)[r]}; });
      case DUCKDB_TYPE_UBIGINT:
        // Values above INT64_MAX do not fit the integer cell and become doubles, giving up
        // exactness. The explicit Value return type lets one function return both kinds.
        return each([&](idx_t r) -> Value {
          uint64_t u = static_cast<uint64_t*>(data)[r];
          if (u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(u);
          return static_cast<double>(u);
        });
      case DUCKDB_TYPE_HUGEINT:
        // DuckDB's SUM over integers has this type, so ordinary totals arrive here and become
        // int64_t when they fit; larger ones become doubles.
        return each([&](idx_t r) -> Value {
          duckdb_hugeint h = static_cast<duckdb_hugeint*>(data)[r];
          bool fits;
          int64_t i = int64_of_hugeint(h, fits);
          if (fits) return i;
          return duckdb_hugeint_to_double(h);
        });
      case DUCKDB_TYPE_FLOAT:
        return each([&](idx_t r) { return double{static_cast<float*>(data)[r]}; });
      case DUCKDB_TYPE_DOUBLE:
        return each([&](idx_t r) { return static_cast<double*>(data)[r]; });
      case DUCKDB_TYPE_DECIMAL: {
        // A DECIMAL is stored as an integer without its point: 12345 with scale 2 reads as 123.45.
        // The storage type depends on the column's width, hence the inner switch; its default case
        // is the hugeint one. The cells come out as doubles.
        double divisor = std::pow(10.0, decimal_scale);
        switch (decimal_internal) {
          case DUCKDB_TYPE_SMALLINT:
            return each([&](idx_t r) { return static_cast<int16_t*>(data)[r] / divisor; });
          case DUCKDB_TYPE_INTEGER:
            return each([&](idx_t r) { return static_cast<int32_t*>(data)[r] / divisor; });
          case DUCKDB_TYPE_BIGINT:
            return each([&](idx_t r) { return static_cast<int64_t*>(data)[r] / divisor; });
          default:
            return each([&](idx_t r) {
              return duckdb_hugeint_to_double(static_cast<duckdb_hugeint*>(data)[r]) / divisor;
            });
        }
      }
      case DUCKDB_TYPE_DATE:
        return each([&](idx_t r) { return Date{static_cast<duckdb_date*>(data)[r].days}; });
      case DUCKDB_TYPE_TIMESTAMP:
        // No offset is set here, whereas TIMESTAMP WITH TIME ZONE below gets offset 0, because
        // DuckDB stores that type as UTC.
        return each([&](idx_t r) {
          return Timestamp{static_cast<duckdb_timestamp*>(data)[r].micros, std::nullopt};
        });
      case DUCKDB_TYPE_TIMESTAMP_TZ:
        return each([&](idx_t r) {
          return Timestamp{static_cast<duckdb_timestamp*>(data)[r].micros, 0};
        });
      case DUCKDB_TYPE_TIMESTAMP_S:
        return each([&](idx_t r) {
          return Timestamp{static_cast<int64_t*>(data)[r] * 1'000'000, std::nullopt};
        });
      case DUCKDB_TYPE_TIMESTAMP_MS:
        return each([&](idx_t r) {
          return Timestamp{static_cast<int64_t*>(data)[r] * 1'000, std::nullopt};
        });
      case DUCKDB_TYPE_TIMESTAMP_NS:
        // Integer division drops what is finer than a microsecond: 1'999 ns becomes 1 µs.
        return each([&](idx_t r) {
          return Timestamp{static_cast<int64_t*>(data)[r] / 1'000, std::nullopt};
        });
      case DUCKDB_TYPE_TIME:
        return each([&](idx_t r) {
          // The time of day is formatted as if it were a timestamp on the epoch day, and the 11
          // characters of date and separator are then cut off: "1970-01-01T09:30:00" leaves
          // "09:30:00".
          int64_t us = static_cast<duckdb_time*>(data)[r].micros;
          std::string iso = to_iso(Timestamp{us, std::nullopt});
          return iso.substr(11);
        });
      case DUCKDB_TYPE_INTERVAL:
        return each([&](idx_t r) {
          duckdb_interval i = static_cast<duckdb_interval*>(data)[r];
          // An interval becomes a number of seconds, with every month counted as 30 days: 1 month
          // and 2 days give 32 * 86400 = 2'764'800.
          return (i.months * 30.0 + i.days) * 86400.0 + i.micros / 1e6;
        });
      case DUCKDB_TYPE_VARCHAR:
      case DUCKDB_TYPE_BLOB:
        return each([&](idx_t r) { return string_of(static_cast<duckdb_string_t*>(data)[r]); });
      case DUCKDB_TYPE_LIST: {
        // The child vector holds the items of all rows end to end, and each row's entry says where
        // its own begin and how many there are. Entries {0, 2} and {2, 1} give the first row items
        // 0 and 1 and the second row item 2.
        duckdb_vector child_vector = duckdb_list_vector_get_child(vector);
        auto* strings = static_cast<duckdb_string_t*>(duckdb_vector_get_data(child_vector));
        uint64_t* child_validity = duckdb_vector_get_validity(child_vector);
        return each([&](idx_t r) {
          duckdb_list_entry e = static_cast<duckdb_list_entry*>(data)[r];
          TextList l;
          l.reserve(e.length);
          for (idx_t i = e.offset; i < e.offset + e.length; ++i) {
            if (child_validity && !duckdb_validity_row_is_valid(child_validity, i)) {
              // A NULL item is read as empty text, so the list keeps its length and the positions
              // of its other items.
              l.emplace_back();
            } else {
              l.push_back(string_of(strings[i]));
            }
          }
          return l;
        });
      }
      default:
        // Raised when a vector is read, so a result without any chunk does not get here even if
        // its column type is unsupported.
        throw DatabaseError("unsupported type of result column " + name);
    }
  }
};

// Works out once per column what ColumnReader::read needs for every chunk. Lists of anything but
// text are refused here, before any chunk has been fetched, because read treats the child data as
// strings.
ColumnReader reader_for(duckdb_result* result, idx_t col) {
  ColumnReader reader;
  reader.name = duckdb_column_name(result, col);
  LogicalType type(duckdb_column_logical_type(result, col));
  reader.type = duckdb_get_type_id(type.type);
  if (reader.type == DUCKDB_TYPE_DECIMAL) {
    reader.decimal_scale = duckdb_decimal_scale(type.type);
    reader.decimal_internal = duckdb_decimal_internal_type(type.type);
  } else if (reader.type == DUCKDB_TYPE_LIST) {
    LogicalType child(duckdb_list_type_child_type(type.type));
    reader.child = duckdb_get_type_id(child.type);
    if (reader.child != DUCKDB_TYPE_VARCHAR) {
      throw DatabaseError("unsupported type of result column " + reader.name +
                          ": only lists of text are read");
    }
  }
  return reader;
}

//--- database registry ----------------------------------------------------------------------------

// One open instance per file and process. An instance whose last reference went may still be
// closing (checkpointing the file): a new open of the same file waits for that to finish.
struct Registry {
  // Guards `open`, and is the mutex waited with on `closed`.
  std::mutex mutex;
  std::condition_variable closed;
  // Weak, so that the registry does not keep a database open. An entry whose pointer has expired
  // marks an instance that is still closing; the deleter in open_shared removes it afterwards.
  std::map<std::string, std::weak_ptr<Database>> open;
};

//! Never destroyed, so that a database released during static destruction still finds it.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

// Brings different spellings of a path to one key, so that "x/../a.db" and "a.db" share an
// instance. weakly_canonical also accepts a file that does not exist yet. If resolving fails, the
// path is used as given.
std::string registry_key(const std::filesystem::path& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  auto canonical = std::filesystem::weakly_canonical(ec ? path : absolute, ec);
  return (ec ? path : canonical).string();
}

}  // namespace

//--- conversions ----------------------------------------------------------------------------------

std::string_view sql_name(SqlType type) {
  // These names must describe the same types create_type builds, since a table declared with them
  // is filled through chunks of those types.
  switch (type) {
    case SqlType::Varchar:
      return "VARCHAR";
    case SqlType::Integer:
      return "BIGINT";
    case SqlType::Double:
      return "DOUBLE";
    case SqlType::Date:
      return "DATE";
    case SqlType::Timestamp:
      return "TIMESTAMP";
    case SqlType::Boolean:
      return "BOOLEAN";
    case SqlType::VarcharList:
      return "VARCHAR[]";
  }
  return "VARCHAR";
}

// Tells whether coerce can turn the cell into `type`. A missing cell fits every type and so does
// any cell for Varchar; Boolean and VarcharList accept only their own kind, so the integer 1 is
// not a Boolean. Text counts as a date or timestamp only if text_timestamp can read it.
bool converts(const Value& cell, SqlType type) {
  if (is_null_cell(cell)) return true;
  switch (type) {
    case SqlType::Varchar:
      return true;
    case SqlType::Integer:
      if (std::holds_alternative<int64_t>(cell)) return true;
      if (auto* d = std::get_if<double>(&cell)) return whole_valued(*d);
      return false;
    case SqlType::Double:
      return std::holds_alternative<double>(cell) || std::holds_alternative<int64_t>(cell);
    case SqlType::Date:
    case SqlType::Timestamp:
      if (std::holds_alternative<Date>(cell) || std::holds_alternative<Timestamp>(cell))
        return true;
      if (auto* s = std::get_if<std::string>(&cell)) return text_timestamp(*s).has_value();
      return false;
    case SqlType::Boolean:
      return std::holds_alternative<bool>(cell);
    case SqlType::VarcharList:
      return std::holds_alternative<TextList>(cell);
  }
  return false;
}

// Requires converts(cell, type) to be true: the text branches dereference text_timestamp's result
// without testing it, and the double to integer cast relies on the range whole_valued has checked.
// Cells already of the right kind come back unchanged.
Value coerce(const Value& cell, SqlType type) {
  if (is_null_cell(cell)) return Null{};
  switch (type) {
    case SqlType::Varchar:
      if (std::holds_alternative<std::string>(cell)) return cell;
      return cast_text(cell);
    case SqlType::Integer:
      if (auto* d = std::get_if<double>(&cell)) return static_cast<int64_t>(*d);
      return cell;
    case SqlType::Double:
      if (auto* i = std::get_if<int64_t>(&cell)) return static_cast<double>(*i);
      return cell;
    case SqlType::Date:
      // The time of day is lost when a timestamp goes into a Date column.
      if (auto* t = std::get_if<Timestamp>(&cell)) return t->date();
      if (auto* s = std::get_if<std::string>(&cell)) return text_timestamp(*s)->date();
      return cell;
    case SqlType::Timestamp:
      if (auto* d = std::get_if<Date>(&cell))
        return Timestamp{int64_t{d->days} * kMicrosPerDay, {}};
      // The microseconds are kept as they are and only the offset is removed, as a TIMESTAMP
      // column has no place for it.
      if (auto* t = std::get_if<Timestamp>(&cell)) return Timestamp{t->micros, std::nullopt};
      if (auto* s = std::get_if<std::string>(&cell))
        return Timestamp{text_timestamp(*s)->micros, {}};
      return cell;
    case SqlType::Boolean:
    case SqlType::VarcharList:
      return cell;
  }
  return cell;
}

std::string cast_text(const Value& cell) {
  if (auto* b = std::get_if<bool>(&cell)) return *b ? "true" : "false";
  if (auto* l = std::get_if<TextList>(&cell)) return list_text(*l);
  return to_text(cell);
}

// Inner quotes are doubled, as SQL requires: a"b becomes "a""b".
std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

//--- Database -------------------------------------------------------------------------------------

struct Database::Impl {
  duckdb_database db = nullptr;
};

Database::Database(std::filesystem::path path) : path_(std::move(path)), impl_(new Impl) {
  duckdb_config config = nullptr;
  if (duckdb_create_config(&config) == DuckDBError)
    throw DatabaseError("duckdb_create_config failed");
  // DuckDB must never fetch an extension from the network.
  if (duckdb_set_config(config, "autoinstall_known_extensions", "false") == DuckDBError ||
      duckdb_set_config(config, "autoload_known_extensions", "false") == DuckDBError) {
    duckdb_destroy_config(&config);
    throw DatabaseError("cannot turn off DuckDB's extension downloads");
  }
  // On failure DuckDB allocates this text, so it is copied into the exception's message and then
  // released with duckdb_free. The config is no longer needed once the open call has returned,
  // whichever way it went.
  char* error = nullptr;
  duckdb_state state = duckdb_open_ext(path_.c_str(), &impl_->db, config, &error);
  duckdb_destroy_config(&config);
  if (state == DuckDBError) {
    std::string message = error ? error : "cannot open " + path_.string();
    if (error) duckdb_free(error);
    throw DatabaseError(message);
  }
}

Database::~Database() {
  if (impl_->db) duckdb_close(&impl_->db);
}

// Returns the live instance for the file if there is one and otherwise opens it. The registry's
// mutex is held through the opening, so two threads cannot both open the same file. If opening
// throws, nothing has been registered.
std::shared_ptr<Database> Database::open_shared(const std::filesystem::path& path) {
  std::string key = registry_key(path);
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  // The entry is looked up again after each wait: the deleter erases it, which invalidates the
  // iterator, and another thread may already have opened the file anew.
  for (auto it = r.open.find(key); it != r.open.end(); it = r.open.find(key)) {
    if (auto alive = it->second.lock()) return alive;
    r.closed.wait(lock);  // the last reference went and the instance is still closing
  }
  // The order inside the deleter matters. The instance is closed first, without the mutex, so that
  // a slow close does not block opens of other files; only then is the entry erased and the
  // waiters woken. Erasing first would let a new open start while the file is still being closed.
  std::shared_ptr<Database> db(new Database(path), [key](Database* closing) {
    delete closing;
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    r.open.erase(key);
    r.closed.notify_all();
  });
  r.open.emplace(key, db);
  return db;
}

//--- QueryResult ----------------------------------------------------------------------------------

struct QueryResult::Impl {
  duckdb_result result{};
  std::vector<std::string> names;
  // Also runs for a failed query, whose result holds the error message and needs releasing too.
  ~Impl() { duckdb_destroy_result(&result); }
};

QueryResult::QueryResult(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  idx_t n = duckdb_column_count(&impl_->result);
  for (idx_t c = 0; c < n; ++c) impl_->names.emplace_back(duckdb_column_name(&impl_->result, c));
}
// Defaulted here rather than in the class, because Impl is a complete type only in this source.
QueryResult::~QueryResult() = default;
QueryResult::QueryResult(QueryResult&&) noexcept = default;
QueryResult& QueryResult::operator=(QueryResult&&) noexcept = default;

const std::vector<std::string>& QueryResult::column_names() const {
  return impl_->names;
}

size_t QueryResult::rows_changed() {
  return duckdb_rows_changed(&impl_->result);
}

// Reads the whole result into one Column per result column. Fetching uses the chunks up, so a
// result should be read once. The readers are made before the first chunk is fetched, so a refused
// list type throws while there are no chunks to free.
std::vector<Column> QueryResult::fetch_columns() {
  size_t n = impl_->names.size();
  std::vector<ColumnReader> readers;
  readers.reserve(n);
  for (idx_t c = 0; c < n; ++c) readers.push_back(reader_for(&impl_->result, c));
  // Chunks first, so that every column is allocated once at its full size.
  std::vector<duckdb_data_chunk> chunks;
  idx_t total = 0;
  while (duckdb_data_chunk chunk = duckdb_fetch_chunk(impl_->result)) {
    chunks.push_back(chunk);
    total += duckdb_data_chunk_get_size(chunk);
  }
  std::vector<Column> columns(n);
  try {
    for (idx_t c = 0; c < n; ++c) {
      columns[c].reserve(total);
      for (duckdb_data_chunk chunk : chunks) {
        readers[c].read(duckdb_data_chunk_get_vector(chunk, c), duckdb_data_chunk_get_size(chunk),
                        columns[c]);
      }
    }
  } catch (...) {
    // The chunks are raw handles that nothing else owns, so they are freed on this path as well as
    // on the normal one.
    for (auto& chunk : chunks) duckdb_destroy_data_chunk(&chunk);
    throw;
  }
  for (auto& chunk : chunks) duckdb_destroy_data_chunk(&chunk);
  return columns;
}

Frame QueryResult::fetch_frame() {
  return Frame::from_columns(impl_->names, fetch_columns());
}

// Turns the columns into rows by moving each cell, which avoids copying text. A result without
// columns gives no rows.
std::vector<std::vector<Value>> QueryResult::fetch_rows() {
  auto columns = fetch_columns();
  size_t rows = columns.empty() ? 0 : columns[0].size();
  std::vector<std::vector<Value>> out(rows);
  for (size_t r = 0; r < rows; ++r) {
    out[r].reserve(columns.size());
    for (auto& c : columns) out[r].push_back(std::move(c[r]));
  }
  return out;
}

struct PreparedStatement::Impl {
  duckdb_prepared_statement statement = nullptr;
  ~Impl() {
    if (statement) duckdb_destroy_prepare(&statement);
  }
};

//--- Connection -----------------------------------------------------------------------------------

struct Connection::Impl {
  // Keeps the instance open for as long as the connection lives. The destructor's body disconnects
  // before this member is released, so the database never closes ahead of its connection.
  std::shared_ptr<Database> database;
  duckdb_connection con = nullptr;
  ~Impl() {
    if (con) duckdb_disconnect(&con);
  }
};

Connection::Connection(std::shared_ptr<Database> database) : impl_(new Impl) {
  impl_->database = std::move(database);
  if (duckdb_connect(impl_->database->impl_->db, &impl_->con) == DuckDBError) {
    // Leaves nothing for ~Impl to disconnect while the exception unwinds.
    impl_->con = nullptr;
    throw DatabaseError("cannot connect to " + impl_->database->path().string());
  }
}

Connection::~Connection() = default;

QueryResult Connection::query(std::string_view sql) {
  auto impl = std::make_unique<QueryResult::Impl>();
  // The C API needs NUL-terminated text, which a string_view does not promise.
  std::string text(sql);
  if (duckdb_query(impl_->con, text.c_str(), &impl->result) == DuckDBError) {
    fail("query failed", duckdb_result_error(&impl->result));
  }
  return QueryResult(std::move(impl));
}

void Connection::execute(std::string_view sql) {
  query(sql);
}

PreparedStatement Connection::prepare(std::string_view sql) {
  auto impl = std::make_unique<PreparedStatement::Impl>();
  PreparedStatement statement(std::move(impl));
  std::string text(sql);
  if (duckdb_prepare(impl_->con, text.c_str(), &statement.impl_->statement) == DuckDBError) {
    // The message lives in the statement; fail copies it before unwinding destroys `statement`.
    fail("prepare failed", duckdb_prepare_error(statement.impl_->statement));
  }
  return statement;
}

// The Frame holds its own cells, so it stays valid after the statement and the result are gone.
// Without parameters the prepare step is skipped.
Frame Connection::read(std::string_view sql, const Params& params) {
  if (params.empty()) return query(sql).fetch_frame();
  PreparedStatement statement = prepare(sql);
  statement.bind(params);
  return statement.execute().fetch_frame();
}

//--- PreparedStatement ----------------------------------------------------------------------------

PreparedStatement::PreparedStatement(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PreparedStatement::~PreparedStatement() = default;
PreparedStatement::PreparedStatement(PreparedStatement&&) noexcept = default;
PreparedStatement& PreparedStatement::operator=(PreparedStatement&&) noexcept = default;

size_t PreparedStatement::parameter_count() const {
  return duckdb_nparams(impl_->statement);
}

// Positions count from 1, as DuckDB numbers them. The temporary value is destroyed before the
// state is examined, so a failed bind does not leak it.
void PreparedStatement::bind(size_t index, const Value& value) {
  duckdb_value v = make_value(value);
  if (!v)
    throw DatabaseError("cannot bind parameter " + std::to_string(index) + ": " + to_text(value));
  duckdb_state state = duckdb_bind_value(impl_->statement, index, v);
  duckdb_destroy_value(&v);
  if (state == DuckDBError) {
    fail("cannot bind parameter " + std::to_string(index), duckdb_prepare_error(impl_->statement));
  }
}

// Returns false, without throwing, when the statement has no parameter of that name; a value
// DuckDB will not bind still throws.
bool PreparedStatement::bind(std::string_view name, const Value& value) {
  idx_t index = 0;
  std::string key(name);
  if (duckdb_bind_parameter_index(impl_->statement, &index, key.c_str()) == DuckDBError)
    return false;
  bind(index, value);
  return true;
}

void PreparedStatement::bind(const Params& params) {
  // The result is ignored, so names the statement does not use are passed over and one set of
  // Params can serve several statements. The explicit string_view selects the overload that binds
  // by name.
  for (const auto& [name, value] : params) bind(std::string_view(name), value);
}

QueryResult PreparedStatement::execute() {
  auto impl = std::make_unique<QueryResult::Impl>();
  if (duckdb_execute_prepared(impl_->statement, &impl->result) == DuckDBError) {
    fail("statement failed", duckdb_result_error(&impl->result));
  }
  return QueryResult(std::move(impl));
}

//--- Appender -------------------------------------------------------------------------------------

struct Appender::Impl {
  duckdb_appender appender = nullptr;
  // Destroying an appender also flushes it, but an error at that point is not reported; call
  // close() to learn whether the rows went in.
  ~Impl() {
    if (appender) duckdb_appender_destroy(&appender);
  }
  [[noreturn]] void raise(std::string_view what) { fail(what, duckdb_appender_error(appender)); }
};

Appender::Appender(Connection& connection, const std::string& table) : impl_(new Impl) {
  if (duckdb_appender_create(connection.impl_->con, nullptr, table.c_str(), &impl_->appender) ==
      DuckDBError) {
    // A failed create still leaves a handle carrying the message, which raise reads before ~Impl
    // destroys it.
    impl_->raise("cannot append to " + table);
  }
}

Appender::~Appender() = default;

namespace {

//! Writes column[rows[0..count)] into the vector. Every cell converts to `type` (or is written
//! as text for Varchar).
void write_column(duckdb_vector vector, SqlType type, const Column& column, const uint32_t* rows,
                  idx_t count) {
  void* data = duckdb_vector_get_data(vector);
  // Fetched at the first NULL only, so a column without NULLs never allocates a mask.
  uint64_t* validity = nullptr;
  auto set_null = [&](idx_t r) {
    if (!validity) {
      duckdb_vector_ensure_validity_writable(vector);
      validity = duckdb_vector_get_validity(vector);
    }
    duckdb_validity_set_row_invalid(validity, r);
  };
  switch (type) {
    case SqlType::Varchar:
      // `r` is the slot in the vector and rows[r] the source row: rows {4, 7} put column[4] and
      // column[7] into slots 0 and 1. Text is assigned straight from the cell, without the copy
      // coerce would make.
      for (idx_t r = 0; r < count; ++r) {
        const Value& v = column[rows[r]];
        if (auto* s = std::get_if<std::string>(&v)) {
          duckdb_vector_assign_string_element_len(vector, r, s->data(), s->size());
        } else if (is_null_cell(v)) {
          set_null(r);
        } else {
          std::string text = cast_text(v);
          duckdb_vector_assign_string_element_len(vector, r, text.data(), text.size());
        }
      }
      return;
    case SqlType::Double: {
      auto* out = static_cast<double*>(data);
      for (idx_t r = 0; r < count; ++r) {
        const Value& v = column[rows[r]];
        // A NaN fails this test and the integer one below, so it ends up as NULL, like any cell
        // that is not a number.
        if (auto* d = std::get_if<double>(&v); d && !std::isnan(*d)) {
          out[r] = *d;
        } else if (auto* i = std::get_if<int64_t>(&v)) {
          out[r] = static_cast<double>(*i);
        } else {
          set_null(r);
        }
      }
      return;
    }
    case SqlType::Date: {
      auto* out = static_cast<duckdb_date*>(data);
      for (idx_t r = 0; r < count; ++r) {
        const Value& v = column[rows[r]];
        if (auto* d = std::get_if<Date>(&v)) {
          out[r] = duckdb_date{d->days};
        } else if (is_null_cell(v)) {
          set_null(r);
        } else {
          out[r] = duckdb_date{std::get<Date>(coerce(v, type)).days};
        }
      }
      return;
    }
    case SqlType::Integer:
    case SqlType::Timestamp:
    case SqlType::Boolean:
      for (idx_t r = 0; r < count; ++r) {
        // coerce yields Null or the column's own kind for cells that pass converts; for another
        // kind the std::get below throws std::bad_variant_access.
        Value v = coerce(column[rows[r]], type);
        if (std::holds_alternative<Null>(v)) {
          set_null(r);
        } else if (type == SqlType::Integer) {
          static_cast<int64_t*>(data)[r] = std::get<int64_t>(v);
        } else if (type == SqlType::Timestamp) {
          static_cast<duckdb_timestamp*>(data)[r] = duckdb_timestamp{std::get<Timestamp>(v).micros};
        } else {
          static_cast<bool*>(data)[r] = std::get<bool>(v);
        }
      }
      return;
    case SqlType::VarcharList: {
      // The number of items written so far, and so the offset of the next list. The lists {a, b},
      // NULL and {c} give the entries {0, 2}, {2, 0} and {2, 1}, with a final size of 3.
      idx_t size = 0;
      duckdb_vector child = duckdb_list_vector_get_child(vector);
      auto* entries = static_cast<duckdb_list_entry*>(data);
      for (idx_t r = 0; r < count; ++r) {
        const Value& v = column[rows[r]];
        const auto* list = std::get_if<TextList>(&v);
        if (!list) {
          entries[r] = duckdb_list_entry{size, 0};
          set_null(r);
          continue;
        }
        if (duckdb_list_vector_reserve(vector, size + list->size()) == DuckDBError) {
          throw DatabaseError("cannot reserve list storage");
        }
        // Fetched again because reserving may move the child's storage.
        child = duckdb_list_vector_get_child(vector);
        for (size_t i = 0; i < list->size(); ++i) {
          const std::string& item = (*list)[i];
          duckdb_vector_assign_string_element_len(child, size + i, item.data(), item.size());
        }
        entries[r] = duckdb_list_entry{size, list->size()};
        size += list->size();
        duckdb_list_vector_set_size(vector, size);
      }
      return;
    }
  }
}

}  // namespace

// columns[c] and types[c] belong together and follow the table's column order. `rows` picks the
// source rows and their order, so a subset can be written without building a new Column; an empty
// `rows` appends nothing.
void Appender::append(const std::vector<const Column*>& columns, const std::vector<SqlType>& types,
                      const std::vector<uint32_t>& rows) {
  size_t n = columns.size();
  std::vector<duckdb_logical_type> logical(n);
  for (size_t c = 0; c < n; ++c) logical[c] = create_type(types[c]);
  duckdb_data_chunk chunk = duckdb_create_data_chunk(logical.data(), n);
  for (auto& t : logical) duckdb_destroy_logical_type(&t);
  // The most rows a chunk can hold. With a capacity of 2048, 5000 rows go out as 2048, 2048 and
  // 904.
  const idx_t capacity = duckdb_vector_size();
  try {
    for (size_t start = 0; start < rows.size(); start += capacity) {
      idx_t count = std::min<idx_t>(capacity, rows.size() - start);
      // The one chunk is reused for all batches, so the previous batch's values and NULL marks
      // must be cleared first.
      duckdb_data_chunk_reset(chunk);
      for (size_t c = 0; c < n; ++c) {
        write_column(duckdb_data_chunk_get_vector(chunk, c), types[c], *columns[c],
                     rows.data() + start, count);
      }
      duckdb_data_chunk_set_size(chunk, count);
      if (duckdb_append_data_chunk(impl_->appender, chunk) == DuckDBError) {
        impl_->raise("append failed");
      }
    }
  } catch (...) {
    duckdb_destroy_data_chunk(&chunk);
    throw;
  }
  duckdb_destroy_data_chunk(&chunk);
}

// Flushes what is still buffered, so an error in rows that append accepted, such as a broken
// constraint, may only show up here. Call it after the last append.
void Appender::close() {
  if (duckdb_appender_close(impl_->appender) == DuckDBError) impl_->raise("append failed");
}

//--- Transaction ----------------------------------------------------------------------------------

Transaction::Transaction(Connection& connection) : connection_(connection) {
  // If this throws, the object was never constructed, so no ROLLBACK follows.
  connection_.execute("BEGIN TRANSACTION");
}

// Rolls back unless commit was called, so an exception between the two undoes the work. The
// connection is held by reference and must outlive this object.
Transaction::~Transaction() {
  if (!open_) return;
  try {
    connection_.execute("ROLLBACK");
  } catch (...) {
    // The transaction may already be aborted by the failure that unwinds us.
  }
}

void Transaction::commit() {
  // Cleared before the COMMIT, so that when it fails the caller gets its exception and the
  // destructor does not send a ROLLBACK after it.
  open_ = false;
  connection_.execute("COMMIT");
}

}  // namespace tavrix::db
