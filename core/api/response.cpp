#include "api/response.h"

namespace tavrix {

Json Response::to_dict() const {
  Json d = std::visit([](const auto& v) { return to_dict_value(v); }, data);
  return make_dict("text", text, "data", d, "status", status);
}

std::string Response::to_json_text() const {
  std::string out = "{\"text\":";
  append_json_string(out, text);
  out += ",\"data\":";
  if (const auto* dataset = std::get_if<Dataset>(&data)) {
    dataset->append_json(out);
  } else {
    out += dump(std::get<Json>(data));
  }
  out += ",\"status\":";
  append_json_string(out, status);
  out += '}';
  return out;
}

}  // namespace tavrix
