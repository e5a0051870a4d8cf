/*
 * Renders the reply envelope in two ways: as a Json tree, or straight to text so that large tables
 * need no tree. Both branch on which alternative the data variant holds, and a change to the
 * members of one has to be made in the other too.
 */
#include "api/response.h"

namespace tavrix {
namespace {

//! A member of a DataObject as a dictionary value.
Json member_dict(const std::variant<Json, Dataset>& v) {
  return std::visit([](const auto& x) { return to_dict_value(x); }, v);
}

//! Appends the JSON text of a member of a DataObject.
void append_member(std::string& out, const std::variant<Json, Dataset>& v) {
  if (const auto* dataset = std::get_if<Dataset>(&v)) {
    dataset->append_json(out);
  } else {
    out += dump(std::get<Json>(v));
  }
}

}  // namespace

Json Response::to_dict() const {
  Json d;
  if (const auto* object = std::get_if<DataObject>(&data)) {
    d = Json::object();
    // Assigning by name keeps the last of two equal names, whereas to_json_text writes both, so
    // member names must be unique for the two forms to agree.
    for (const auto& [name, value] : object->members) d[name] = member_dict(value);
  } else if (const auto* dataset = std::get_if<Dataset>(&data)) {
    d = dataset->to_json();
  } else {
    d = std::get<Json>(data);
  }
  return make_dict("text", text, "data", d, "status", status);
}

std::string Response::to_json_text() const {
  std::string out = "{\"text\":";
  append_json_string(out, text);
  out += ",\"data\":";
  if (const auto* dataset = std::get_if<Dataset>(&data)) {
    dataset->append_json(out);
  } else if (const auto* object = std::get_if<DataObject>(&data)) {
    out += '{';
    for (size_t i = 0; i < object->members.size(); ++i) {
      // Comma before each member but the first: three members get two commas, none gives "{}".
      if (i) out += ',';
      append_json_string(out, object->members[i].first);
      out += ':';
      append_member(out, object->members[i].second);
    }
    out += '}';
  } else {
    out += dump(std::get<Json>(data));
  }
  out += ",\"status\":";
  append_json_string(out, status);
  out += '}';
  return out;
}

}  // namespace tavrix
