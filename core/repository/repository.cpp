/*
 * Composes and runs the SQL behind the repository: rows and whole frames are saved, found and
 * deleted through a TableDef, and free statements are read as frames. Each operation takes its own
 * connection from connection(), which opens the database at first need. Saves and deletes of table
 * rows run in a transaction and tell memo_ which parts they touched once it has committed. The
 * remembered reads rely on that report to know when a kept frame no longer holds. Deletes also
 * hold deletions_ shared, taken before the connection.
 */
#include "repository/repository.h"

#include <algorithm>
#include <unordered_set>

#include "base/error.h"
#include "frame/cell_json.h"
#include "time/china_time.h"

namespace tavrix {

using db::quote_identifier;

// These builders only pair a column with an operator and a value. The name is looked up in the
// table when append_where composes the statement, and a Null value in eq or ne becomes a null test
// there.
Condition eq(std::string column, Value value) {
  return {std::move(column), Op::Eq, std::move(value)};
}
Condition ne(std::string column, Value value) {
  return {std::move(column), Op::Ne, std::move(value)};
}
Condition lt(std::string column, Value value) {
  return {std::move(column), Op::Lt, std::move(value)};
}
Condition le(std::string column, Value value) {
  return {std::move(column), Op::Le, std::move(value)};
}
Condition gt(std::string column, Value value) {
  return {std::move(column), Op::Gt, std::move(value)};
}
Condition ge(std::string column, Value value) {
  return {std::move(column), Op::Ge, std::move(value)};
}
Condition like(std::string column, Value pattern) {
  return {std::move(column), Op::Like, std::move(pattern)};
}
Condition regex_full_match(std::string column, Value pattern) {
  return {std::move(column), Op::RegexFullMatch, std::move(pattern)};
}

namespace {

//! A statement being composed with positional placeholders and their values.
struct Statement {
  std::string sql;
  std::vector<Value> values;

  //! Appends a placeholder for `value`, cast by DuckDB to `sql_type`.
  void bind_as(const Value& value, std::string_view sql_type) {
    // The value is stored first, so the list's new size is its placeholder number: DuckDB counts
    // from $1. A second value bound as DATE gives CAST($2 AS DATE). Text and values therefore have
    // to be added in the same order.
    values.push_back(value);
    sql += "CAST($" + std::to_string(values.size()) + " AS " + std::string(sql_type) + ")";
  }

  db::QueryResult run(db::Connection& con) const {
    auto prepared = con.prepare(sql);
    for (size_t i = 0; i < values.size(); ++i) prepared.bind(i + 1, values[i]);
    return prepared.execute();
  }
};

std::string select_list(const TableDef& table) {
  std::string out;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (i) out += ", ";
    out += quote_identifier(table.columns[i].name);
  }
  return out;
}

// Joins the conditions with AND; an empty list adds nothing, so the statement then covers the
// whole table. Column names are taken from the table definition and quoted, and values go in as
// placeholders only.
void append_where(Statement& st, const TableDef& table, const Conditions& conditions) {
  for (size_t i = 0; i < conditions.size(); ++i) {
    const Condition& c = conditions[i];
    const ColumnDef& column = table.columns[table.column_index(c.column)];
    std::string name = quote_identifier(column.name);
    st.sql += i == 0 ? " WHERE " : " AND ";
    bool null = std::holds_alternative<Null>(c.value);
    switch (c.op) {
      case Op::Eq:
        if (null) {
          st.sql += name + " IS NULL";
          // Continues the loop over conditions, not the switch: a null test has no value to bind,
          // so the bind_as below must be skipped.
          continue;
        }
        st.sql += name + " = ";
        break;
      case Op::Ne:
        if (null) {
          st.sql += name + " IS NOT NULL";
          continue;
        }
        st.sql += name + " <> ";
        break;
      case Op::Lt:
        // A null value with an ordering operator is still bound. Comparing with NULL gives NULL in
        // SQL, so such a condition matches no row.
        st.sql += name + " < ";
        break;
      case Op::Le:
        st.sql += name + " <= ";
        break;
      case Op::Gt:
        st.sql += name + " > ";
        break;
      case Op::Ge:
        st.sql += name + " >= ";
        break;
      case Op::Like:
        st.sql += name + " LIKE ";
        // Patterns are bound as text whatever the column's type, and the general bind below is
        // skipped.
        st.bind_as(c.value, "VARCHAR");
        continue;
      case Op::RegexFullMatch:
        st.sql += "regexp_full_match(" + name + ", ";
        st.bind_as(c.value, "VARCHAR");
        st.sql += ")";
        continue;
    }
    st.bind_as(c.value, column.sql_type);
  }
}

//! The key condition of a row: its primary-key columns equal the row's cells.
Conditions key_conditions(const TableDef& table, const std::vector<Value>& row) {
  Conditions out;
  for (size_t k : table.key_indexes()) out.push_back(eq(table.columns[k].name, row[k]));
  return out;
}

std::string describe_key(const TableDef& table, const std::vector<Value>& row) {
  std::string out;
  for (size_t k : table.key_indexes()) {
    if (!out.empty()) out += ", ";
    out += table.columns[k].name + "=" + to_text(row[k]);
  }
  return out;
}

//! The cell in the form the column stores, for telling whether a value changed.
Value stored_form(const Value& v, const ColumnDef& column) {
  // A value that does not convert is compared as it is, which leaves it to DuckDB's cast in the
  // UPDATE to accept or refuse it.
  return db::converts(v, column.type) ? db::coerce(v, column.type) : v;
}

//--- bulk save helpers ----------------------------------------------------------------------------

//! The type each frame column travels in: the table's type when every cell converts in
//! C++, otherwise text for DuckDB to cast, so that DuckDB reports the cell that fails.
std::vector<db::SqlType> travel_types(const TableDef& table, const Frame& frame) {
  std::vector<db::SqlType> types;
  for (size_t c = 0; c < table.columns.size(); ++c) {
    db::SqlType type = table.columns[c].type;
    const Column& cells = frame.column(c);
    // One cell that does not convert sends the whole column as text. A column without cells keeps
    // the table's type.
    bool all = std::all_of(cells.begin(), cells.end(),
                           [&](const Value& v) { return db::converts(v, type); });
    types.push_back(all ? type : db::SqlType::Varchar);
  }
  return types;
}

//! A key column as compared for duplicates: the frame's own cells when they already have the
//! column's type, else the cells as the column would store them.
Column key_cells(const Column& cells, db::SqlType type, bool travels_as_text) {
  Column out;
  out.reserve(cells.size());
  for (const Value& v : cells) {
    if (is_missing(v)) {
      // Missing cells all become Null, so the caller's null check sees one form.
      out.emplace_back(Null{});
    } else if (travels_as_text) {
      // Matches what the temporary table will hold for this column, as its cells travel there as
      // text too.
      out.emplace_back(db::cast_text(v));
    } else {
      out.push_back(db::coerce(v, type));
    }
  }
  return out;
}

// Tells whether the cells can be compared in place, without a converted copy. A single null cell
// or a type not listed here answers false, and the caller then goes through key_cells.
bool native(const Column& cells, db::SqlType type) {
  return std::all_of(cells.begin(), cells.end(), [&](const Value& v) {
    switch (type) {
      case db::SqlType::Varchar:
        return std::holds_alternative<std::string>(v);
      case db::SqlType::Date:
        return std::holds_alternative<Date>(v);
      case db::SqlType::Integer:
        return std::holds_alternative<int64_t>(v);
      default:
        return false;
    }
  });
}

// Values that compare equal must hash equal. The added 1 and 2 keep a date and a whole number with
// the same count apart: where std::hash returns the number itself, 5 gives 156 as a date and 157
// as an integer.
size_t hash_value(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return std::hash<std::string_view>{}(*s);
  if (auto* d = std::get_if<Date>(&v)) return std::hash<int64_t>{}(d->days) * 31 + 1;
  if (auto* i = std::get_if<int64_t>(&v)) return std::hash<int64_t>{}(*i) * 31 + 2;
  return std::hash<std::string>{}(db::cast_text(v)) * 31 + v.index();
}

//! The rows to store: the first of each primary key, in frame order. A row with a null key
//! part is kept for the database to refuse.
std::vector<uint32_t> first_of_each_key(const TableDef& table, const Frame& frame,
                                        const std::vector<db::SqlType>& types) {
  std::vector<Column> converted;
  std::vector<const Column*> keys;
  for (size_t k : table.key_indexes()) {
    const Column& cells = frame.column(k);
    bool as_text = types[k] != table.columns[k].type;
    if (!as_text && native(cells, types[k])) {
      keys.push_back(&cells);
    } else {
      converted.push_back(key_cells(cells, table.columns[k].type, as_text));
    }
  }
  // Pointers into `converted` are taken only after it is full, since a push_back may move its
  // elements. Key columns may thus stand in another order than in the table, but the order is the
  // same for every row, which is all that hashing and comparing need.
  for (auto& c : converted) keys.push_back(&c);

  auto hash = [&](uint32_t r) {
    size_t h = 0;
    for (const Column* c : keys) h = h * 1000003 ^ hash_value((*c)[r]);
    return h;
  };
  auto equal = [&](uint32_t a, uint32_t b) {
    for (const Column* c : keys) {
      if ((*c)[a] != (*c)[b]) return false;
    }
    return true;
  };
  // The set holds row numbers, while hash and equal look up the key cells behind them. Keys A, B,
  // A leave rows 0 and 1: row 2 equals row 0 and its insert fails.
  std::unordered_set<uint32_t, decltype(hash), decltype(equal)> seen(frame.row_count(), hash,
                                                                     equal);
  std::vector<uint32_t> rows;
  rows.reserve(frame.row_count());
  for (uint32_t r = 0; r < frame.row_count(); ++r) {
    bool has_null =
        std::any_of(keys.begin(), keys.end(), [&](const Column* c) { return is_missing((*c)[r]); });
    // A row with a null key part skips the set altogether, so several such rows are all passed on.
    if (has_null || seen.insert(r).second) rows.push_back(r);
  }
  return rows;
}

//! The key column that parts a table's rows for ReadMemo: the first text column of a key of more
//! than one column (the index of a day's close), nullopt for other tables.
std::optional<size_t> part_column(const TableDef& table) {
  auto keys = table.key_indexes();
  if (keys.size() < 2) return std::nullopt;
  for (size_t k : keys) {
    if (table.columns[k].type == db::SqlType::Varchar) return k;
  }
  return std::nullopt;
}

//! The parts that a write of rows with these part_column cells touches: their texts, when
//! every cell is a text as stored. Empty, meaning every part, otherwise.
std::vector<std::string> written_parts(const std::vector<const Value*>& cells) {
  // Each text is listed once, however many rows carry it. No cells at all also give an empty list,
  // so saving no rows still counts as a write of every part.
  std::unordered_set<std::string> seen;
  std::vector<std::string> out;
  for (const Value* v : cells) {
    const auto* text = std::get_if<std::string>(v);
    // One cell that is not text makes the whole write count for every part: its stored text is not
    // known here, and naming the wrong part would leave an outdated answer in use.
    if (!text) return {};
    if (seen.insert(*text).second) out.push_back(*text);
  }
  return out;
}

//! The same for whole rows of `table`.
std::vector<std::string> written_parts(const TableDef& table,
                                       const std::vector<std::vector<Value>>& rows) {
  auto column = part_column(table);
  if (!column) return {};
  std::vector<const Value*> cells;
  for (const auto& row : rows) cells.push_back(&row[*column]);
  return written_parts(cells);
}

}  // namespace

//--- Repository -----------------------------------------------------------------------------------

Repository::Repository(std::filesystem::path dbfile, const Clock& clock)
    : path_(std::move(dbfile)), clock_(clock) {}

Repository::~Repository() = default;

// The previous instance is released after the lock: closing checkpoints the file, which takes a
// while, and an operation in flight may still hold it anyway.
void Repository::connect() {
  std::shared_ptr<db::Database> previous;
  {
    std::lock_guard lock(mutex_);
    // Nothing is opened here: the next connection() finds database_ empty and opens the file.
    connected_ = true;
    previous = std::move(database_);
  }
  // Has to follow the release of database_. Were it first, a read could take a stamp of the new
  // epoch and still read the old instance, and its frame would be kept as current.
  memo_.forget();
}

// Leaves connected_ as it was, so a later operation after a connect() opens the file again rather
// than failing.
void Repository::close() {
  std::shared_ptr<db::Database> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::move(database_);
  }
  memo_.forget();
}

db::Connection Repository::connection() {
  std::shared_ptr<db::Database> database;
  {
    std::unique_lock lock(mutex_);
    // Waits while alone_ is set. The wait gives up mutex_ meanwhile, so connected_ and database_
    // are looked at only afterwards.
    alone_ended_.wait(lock, [&] { return !alone_; });
    if (!connected_) throw DatabaseError("数据库未连接: " + path_.string());
    // Opened under the lock, so callers arriving together share one instance. If opening throws,
    // database_ stays empty and the next call tries again.
    if (!database_) database_ = db::Database::open_shared(path_);
    database = database_;
  }
  return db::Connection(std::move(database));
}

void Repository::create_tables() {
  db::Connection con = connection();
  db::Transaction tx(con);
  for (std::string_view seq : all_sequences()) {
    con.execute("CREATE SEQUENCE IF NOT EXISTS " + quote_identifier(seq) + " START 1 INCREMENT 1");
  }
  // Existing tables are listed first because only new ones are created and given their comments. A
  // table already there is left untouched, even where its definition here differs.
  auto existing = con.read(
      "SELECT table_name FROM duckdb_tables() WHERE database_name = current_database() "
      "AND schema_name = current_schema() AND NOT temporary");
  std::unordered_set<std::string> names;
  for (const auto& v : existing.column(0)) names.insert(std::get<std::string>(v));
  for (const TableDef* table : all_tables()) {
    if (names.count(table->name)) continue;
    con.execute(table->create_sql());
    for (const auto& comment : table->comment_sql()) con.execute(comment);
  }
  tx.commit();
  memo_.forget();
}

// A row whose key is already stored leaves the stored row as it is. With `force` the table is
// emptied first, in the same transaction.
void Repository::save_table(const TableDef& table, const Frame& frame, bool force) {
  save_frame(table, frame, force, "DO NOTHING");
}

// Loads the frame into a temporary table df and inserts from there with one statement, ending in
// ON CONFLICT and the caller's `on_conflict` text. SELECT * matches columns by position, so the
// frame's columns must stand in the table's order; their names are not compared.
void Repository::save_frame(const TableDef& table, const Frame& frame, bool force,
                            std::string_view on_conflict) {
  const std::string conflict = " ON CONFLICT " + std::string(on_conflict);
  std::shared_lock<std::shared_mutex> deleting;
  // Only a forced save deletes, so only it takes the lock. It is shared: deletes do not keep each
  // other out.
  if (force) deleting = std::shared_lock(deletions_);
  db::Connection con = connection();
  db::Transaction tx(con);
  std::string target = quote_identifier(table.name);
  const std::string insert = "INSERT INTO " + target + " SELECT * FROM df";

  if (frame.column_count() != table.columns.size()) {
    // Handled apart because the statement below could not create a table without columns.
    if (frame.column_count() == 0) {
      throw ValueError("表 " + table.name + " 有 " + std::to_string(table.columns.size()) +
                       " 列，数据没有列");
    }
    // Let DuckDB say what is wrong with the shape.
    std::string ddl = "CREATE TEMP TABLE df (";
    for (size_t c = 0; c < frame.column_count(); ++c) {
      ddl += (c ? ", c" : "c") + std::to_string(c) + " VARCHAR";
    }
    con.execute(ddl + ")");
    con.execute(insert + conflict);
    throw DatabaseError("列数不符: 表 " + table.name);  // not reached: DuckDB refuses above
  }

  // The same types shape df, the comparison of keys and the appender, so all three see each cell
  // in one form.
  auto types = travel_types(table, frame);
  std::string ddl = "CREATE TEMP TABLE df (";
  for (size_t c = 0; c < table.columns.size(); ++c) {
    if (c) ddl += ", ";
    ddl += quote_identifier(table.columns[c].name) + " " + std::string(db::sql_name(types[c]));
  }
  con.execute(ddl + ")");

  auto rows = first_of_each_key(table, frame, types);
  {
    std::vector<const Column*> columns;
    for (size_t c = 0; c < frame.column_count(); ++c) columns.push_back(&frame.column(c));
    db::Appender appender(con, "df");
    appender.append(columns, types, rows);
    // The appender buffers rows; closing it flushes them, so that the INSERT below finds them in
    // df.
    appender.close();
  }

  // A key column that travels as text may hold texts that DuckDB casts to equal keys
  // ("7" and "07" for a whole number): keep the first of those in SQL too.
  std::string dedupe;
  for (size_t k : table.key_indexes()) {
    if (types[k] == table.columns[k].type) continue;
    if (!dedupe.empty()) dedupe += ", ";
    dedupe += "CAST(" + quote_identifier(table.columns[k].name) + " AS " +
              table.columns[k].sql_type + ")";
  }
  if (force) con.execute("DELETE FROM " + target);
  if (dedupe.empty()) {
    con.execute(insert + conflict);
  } else {
    con.execute(insert + " QUALIFY row_number() OVER (PARTITION BY " + dedupe +
                " ORDER BY rowid) = 1" + conflict);
  }
  con.execute("DROP TABLE df");
  tx.commit();
  std::vector<std::string> parts;
  auto column = part_column(table);
  // A forced save has deleted rows of any part, so `parts` stays empty and every part counts as
  // written. Otherwise the rows kept are enough: a dropped duplicate has the same key, hence the
  // same part, as the row kept for it.
  if (!force && column && types[*column] == table.columns[*column].type) {
    std::vector<const Value*> cells;
    for (size_t r : rows) cells.push_back(&frame.at(r, *column));
    parts = written_parts(cells);
  }
  // Reported only after the commit. If the count rose earlier, a read could stamp the new count,
  // still see the old rows and be kept as current.
  memo_.wrote(table.name, parts);
}

// `fields` is "*" or a comma-separated list of column names, quoted or not. `condition` is
// appended as it stands, so it must bring its own keyword, such as WHERE or ORDER BY, and take its
// values from `params`.
Frame Repository::read_table(const TableDef& table, std::string_view fields,
                             std::string_view condition, const Params& params) {
  std::string list;
  auto trim = [](std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
  };
  if (trim(fields) == "*") {
    list = "*";
  } else {
    std::string_view rest = fields;
    while (true) {
      size_t comma = rest.find(',');
      // On the last name `comma` is npos and substr takes all that remains. For the fields a, "b"
      // the two rounds give a and b, with spaces and quotes removed.
      std::string_view name = trim(rest.substr(0, comma));
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
      }
      if (!list.empty()) list += ", ";
      // The name written is the table definition's own, quoted anew, so no text of `fields`
      // reaches the statement directly.
      list += quote_identifier(table.columns[table.column_index(name)].name);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  std::string sql = "SELECT " + list + " FROM " + quote_identifier(table.name);
  if (!trim(condition).empty()) sql += " " + std::string(condition);
  db::Connection con = connection();
  return con.read(sql, params);
}

Frame Repository::read_sql_query(std::string_view statement, const Params& params) {
  db::Connection con = connection();
  return con.read(statement, params);
}

namespace {

//! The rows of `frame` by the text of their first column, each as a frame of every column.
std::unordered_map<std::string, Frame> rows_by_first_column(const Frame& frame) {
  std::unordered_map<std::string, std::vector<Column>> columns;
  for (size_t r = 0; r < frame.row_count(); ++r) {
    const auto* text = std::get_if<std::string>(&frame.at(r, 0));
    // Rows whose first cell is not text belong to no code and are left out.
    if (!text) continue;
    auto& cols = columns[*text];
    // Makes the empty columns at a text's first row and changes nothing at later ones. Rows keep
    // their order within each text.
    cols.resize(frame.column_count());
    for (size_t c = 0; c < frame.column_count(); ++c) cols[c].push_back(frame.at(r, c));
  }
  std::unordered_map<std::string, Frame> out;
  for (auto& [text, cols] : columns) {
    out.emplace(text, Frame::from_columns(frame.columns(), std::move(cols)));
  }
  return out;
}

//! A read's key in the memo: the statement and the values bound to it.
std::string memo_key(const std::string& statement, const Params& params) {
  std::string key = statement;
  for (const auto& [name, value] : params) {
    key += '\n';
    key += name;
    key += '=';
    append_json(key, value);
  }
  return key;
}

}  // namespace

// `tables` must name every table the statement reads, since a write to one left out would not make
// the answer out of date. The read is captured by value because the memo runs it again later;
// `this` stays valid as memo_ is the repository's own member.
Frame Repository::remembered(const std::string& statement, const Params& params,
                             const std::vector<std::string_view>& tables) {
  return memo_.answer(memo_key(statement, params), tables,
                      [this, statement, params] { return read_sql_query(statement, params); });
}

// Gives one frame per code, in the order of `codes`, reading only those not kept, all in one
// statement. `statement(n)` must return the text for n codes bound as code0 onwards and select the
// code as its first column. The codes must be distinct, because each is traced back to its first
// position.
std::vector<Frame> Repository::remembered_by_code(
    const std::function<std::string(size_t)>& statement, const std::vector<std::string>& codes,
    const Params& params, std::string_view table) {
  if (codes.empty()) return {};
  const std::string one = statement(1);
  auto bound = [&](const std::vector<std::string>& some) {
    Params out;
    for (size_t i = 0; i < some.size(); ++i) out.emplace_back("code" + std::to_string(i), some[i]);
    out.insert(out.end(), params.begin(), params.end());
    return out;
  };
  std::vector<std::string> keys;
  std::vector<std::optional<Frame>> found;
  std::vector<std::string> missing;
  for (const auto& code : codes) {
    // Keyed by the statement for one code, whatever number is asked for, so a code read among
    // others is found again when asked for alone.
    keys.push_back(memo_key(one, bound({code})));
    found.push_back(memo_.find(keys.back()));
    if (!found.back()) missing.push_back(code);
  }

  if (!missing.empty()) {
    // A refresh reads the codes it finds out of date again together, as here.
    const std::string batch = memo_key(one, params);
    ReadMemo::BatchRead read_all = [this, statement, params, table = std::string(table)](
                                       const std::vector<std::string>& parts) {
      // Goes through this same function: the outdated codes are not found, so they are read in one
      // statement and kept anew.
      remembered_by_code(statement, parts, params, table);
    };
    std::vector<ReadMemo::Stamp> stamps;
    std::vector<std::string> parts;
    for (const auto& code : missing) {
      parts.push_back(ReadMemo::part(table, code));
      // Taken before the read, one for each code, so that a later write to one code leaves the
      // others current.
      stamps.push_back(memo_.stamp({parts.back()}));
    }
    // With codes A, B, C and only B kept, this runs statement(2) with code0 = A and code1 = C, and
    // the results go to positions 0 and 2.
    Frame read = read_sql_query(statement(missing.size()), bound(missing));
    auto by_code = rows_by_first_column(read);
    for (size_t m = 0; m < missing.size(); ++m) {
      auto it = by_code.find(missing[m]);
      // A code without rows gets an empty frame with the same columns. It is kept too, so the
      // absence is not asked for again until a write touches it.
      Frame mine = it != by_code.end() ? std::move(it->second) : Frame(read.columns());
      size_t i = static_cast<size_t>(std::find(codes.begin(), codes.end(), missing[m]) -
                                     codes.begin());
      found[i] = mine;
      // The part passed here is the bare code, since read_all hands it back as one of `codes`;
      // only the stamp uses the marked form.
      memo_.keep_part(keys[i], std::move(stamps[m]), std::move(mine), batch, missing[m],
                      read_all);
    }
  }

  std::vector<Frame> out;
  out.reserve(found.size());
  for (auto& frame : found) out.push_back(std::move(*frame));
  return out;
}

size_t Repository::refresh_reads() { return memo_.refresh(); }

std::vector<std::vector<Value>> Repository::find_rows(const TableDef& table,
                                                      const Conditions& conditions, Pick pick) {
  Statement st;
  st.sql = "SELECT " + select_list(table) + " FROM " + quote_identifier(table.name);
  append_where(st, table, conditions);
  // Latest needs a table with a 日期 column. Any other pick but All takes one row without an order,
  // so which of several matches comes back is up to DuckDB.
  if (pick == Pick::Latest) {
    st.sql +=
        " ORDER BY " + quote_identifier(table.columns[table.column_index("日期")].name) + " DESC";
  }
  if (pick != Pick::All) st.sql += " LIMIT 1";
  db::Connection con = connection();
  return st.run(con).fetch_rows();
}

Condition Repository::key_condition(const TableDef& table, const Value& id) {
  // A single value can name a row only where the key is one column.
  if (table.primary_key.size() != 1) {
    throw ValueError("表 " + table.name + " 的主键不止一列");
  }
  return eq(table.primary_key.front(), id);
}

std::vector<Value> Repository::save_row(const TableDef& table, const std::vector<Value>& row) {
  detail::check_row_length(table, row.size());
  db::Connection con = connection();
  db::Transaction tx(con);
  auto stored = save_row_on(con, table, row);
  tx.commit();
  // Takes the parts from the stored row rather than the given one, so they are the texts the table
  // really holds.
  memo_.wrote(table.name, written_parts(table, {stored}));
  return stored;
}

// All rows share one transaction, so each sees those before it: a second row with the same key
// updates the first instead of colliding with it. The result follows the order of `rows`.
std::vector<std::vector<Value>> Repository::save_rows(const TableDef& table,
                                                      const std::vector<std::vector<Value>>& rows) {
  for (const auto& row : rows) detail::check_row_length(table, row.size());
  db::Connection con = connection();
  db::Transaction tx(con);
  std::vector<std::vector<Value>> stored;
  stored.reserve(rows.size());
  for (const auto& row : rows) stored.push_back(save_row_on(con, table, row));
  tx.commit();
  memo_.wrote(table.name, written_parts(table, stored));
  return stored;
}

// Inserts the row or updates the stored one of the same key, and returns it as the table holds it.
// It neither commits nor tells the memo: both are the caller's part.
std::vector<Value> Repository::save_row_on(db::Connection& con, const TableDef& table,
                                           const std::vector<Value>& row) {
  auto keys = table.key_indexes();
  bool has_key =
      std::none_of(keys.begin(), keys.end(), [&](size_t k) { return is_missing(row[k]); });

  std::vector<std::vector<Value>> stored;
  // With a null in the key there is nothing to look up, and the row goes straight to the insert,
  // where an ID may be drawn.
  if (has_key) {
    Statement find;
    find.sql = "SELECT " + select_list(table) + " FROM " + quote_identifier(table.name);
    append_where(find, table, key_conditions(table, row));
    stored = find.run(con).fetch_rows();
  }

  Statement st;
  if (!stored.empty()) {
    const auto& old = stored.front();
    std::vector<size_t> changed;
    for (size_t c = 0; c < row.size(); ++c) {
      if (stored_form(row[c], table.columns[c]) != stored_form(old[c], table.columns[c])) {
        changed.push_back(c);
      }
    }
    // An unchanged row is not written at all, so its update_now columns keep their old time.
    if (changed.empty()) return old;
    st.sql = "UPDATE " + quote_identifier(table.name) + " SET ";
    bool first = true;
    for (size_t c = 0; c < row.size(); ++c) {
      const ColumnDef& column = table.columns[c];
      bool is_changed = std::find(changed.begin(), changed.end(), c) != changed.end();
      // Sets the changed columns and the update_now ones. If only a title differs, the statement
      // sets the title and the time; an update_now column that the caller changed takes the
      // caller's value instead of the clock's.
      if (!is_changed && !column.update_now) continue;
      if (!first) st.sql += ", ";
      first = false;
      st.sql += quote_identifier(column.name) + " = ";
      st.bind_as(is_changed ? row[c] : Value(cst_now(clock_)), column.sql_type);
    }
    // Comes after the SET values, so its placeholders carry on from their numbers.
    append_where(st, table, key_conditions(table, old));
  } else {
    st.sql =
        "INSERT INTO " + quote_identifier(table.name) + " (" + select_list(table) + ") VALUES (";
    for (size_t c = 0; c < row.size(); ++c) {
      const ColumnDef& column = table.columns[c];
      if (c) st.sql += ", ";
      // The sequence is tried before the column's default and only for a missing ID; a given ID is
      // stored as it is and draws no number.
      if (is_missing(row[c]) && !table.sequence.empty() && column.name == "ID") {
        st.sql += "nextval(" + std::string("'") + table.sequence + "')";
      } else if (is_missing(row[c]) && column.insert_default != InsertDefault::None) {
        st.bind_as(insert_default_value(column.insert_default, clock_), column.sql_type);
      } else {
        // A missing cell without a default is bound as it is, leaving the table's constraints to
        // judge it.
        st.bind_as(row[c], column.sql_type);
      }
    }
    st.sql += ")";
  }
  // Brings back what DuckDB stored, including the drawn ID, the filled defaults and the casts,
  // without a second query.
  st.sql += " RETURNING " + select_list(table);
  return st.run(con).fetch_rows().front();
}

void Repository::delete_row(const TableDef& table, const std::vector<Value>& row) {
  detail::check_row_length(table, row.size());
  std::shared_lock deleting(deletions_);
  db::Connection con = connection();
  db::Transaction tx(con);
  Statement st;
  st.sql = "DELETE FROM " + quote_identifier(table.name);
  append_where(st, table, key_conditions(table, row));
  // Thrown before the commit and the report to the memo, so a delete that finds no row leaves the
  // kept answers current.
  if (st.run(con).rows_changed() == 0) {
    throw ValueError("表 " + table.name + " 中没有主键为 " + describe_key(table, row) + " 的记录");
  }
  tx.commit();
  memo_.wrote(table.name, written_parts(table, {row}));
}

// Empty `conditions` delete every row of the table. Unlike delete_row, matching nothing is no
// error.
void Repository::delete_rows(const TableDef& table, const Conditions& conditions) {
  Statement st;
  st.sql = "DELETE FROM " + quote_identifier(table.name);
  append_where(st, table, conditions);
  std::shared_lock deleting(deletions_);
  db::Connection con = connection();
  db::Transaction tx(con);
  st.run(con);
  tx.commit();
  memo_.wrote(table.name);
}

// Gives nullopt both for a key that is not there and for one stored with null; callers cannot tell
// the two apart.
std::optional<std::string> Repository::get_app_state(std::string_view key) {
  db::Connection con = connection();
  Frame f = con.read("SELECT value FROM app_state WHERE key = $key", {{"key", std::string(key)}});
  if (f.row_count() == 0) return std::nullopt;
  if (auto* s = std::get_if<std::string>(&f.at(0, 0))) return *s;
  return std::nullopt;
}

// Inserts the key or overwrites its value, which needs `key` to be unique in app_state. A nullopt
// is stored as null and does not remove the row.
void Repository::set_app_state(std::string_view key, const std::optional<std::string>& value) {
  db::Connection con = connection();
  db::Transaction tx(con);
  con.read(
      "INSERT INTO app_state (key, value) VALUES ($key, $value) "
      "ON CONFLICT(key) DO UPDATE SET value = EXCLUDED.value",
      {{"key", std::string(key)}, {"value", value ? Value(*value) : Value(Null{})}});
  tx.commit();
}

}  // namespace tavrix
