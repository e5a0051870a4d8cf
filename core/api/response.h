#pragma once

#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "frame/cell_json.h"
#include "frame/dataset.h"
#include "json/json.h"

namespace tavrix {

//! A plain record (not a table row) sent to the front end.
class BaseModel {
 public:
  virtual ~BaseModel() = default;
  //! The fields in declaration order. Deep: records among the values (directly, in lists or
  //! in maps) become dictionaries too; the result shares nothing with the record.
  virtual Json to_dict() const = 0;
};

namespace detail {
template <typename T>
struct is_vector : std::false_type {};
template <typename T, typename A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};
template <typename T>
struct is_text_map : std::false_type {};
template <typename T, typename C, typename A>
struct is_text_map<std::map<std::string, T, C, A>> : std::true_type {};
}  // namespace detail

//! The dictionary form of one field value; see BaseModel::to_dict.
template <typename T>
Json to_dict_value(const T& v) {
  if constexpr (std::is_base_of_v<BaseModel, T>) {
    return v.to_dict();
  } else if constexpr (detail::is_optional<T>::value) {
    return v ? to_dict_value(*v) : Json();
  } else if constexpr (detail::is_vector<T>::value) {
    Json out = Json::array();
    for (const auto& x : v) out.push_back(to_dict_value(x));
    return out;
  } else if constexpr (detail::is_text_map<T>::value) {
    Json out = Json::object();
    for (const auto& [k, x] : v) out[k] = to_dict_value(x);
    return out;
  } else if constexpr (std::is_same_v<T, Dataset>) {
    return v.to_json();
  } else if constexpr (std::is_same_v<T, Value>) {
    return to_json(v);
  } else {
    return Json(v);
  }
}

//! A dictionary from name/value pairs, in the order given: make_dict("a", a, "b", b).
template <typename... Rest>
Json make_dict(Rest&&... rest) {
  Json out = Json::object();
  auto put = [&out](const char* name, const auto& value) { out[name] = to_dict_value(value); };
  [&]<std::size_t... I>(std::index_sequence<I...>, auto&& tuple) {
    (put(std::get<2 * I>(tuple), std::get<2 * I + 1>(tuple)), ...);
  }
  (std::make_index_sequence<sizeof...(Rest) / 2>{}, std::forward_as_tuple(rest...));
  return out;
}

//! An object whose members are written straight to JSON text in the order given, each any JSON
//! value or a Dataset: the fast path of a large reply of several tables.
struct DataObject {
  std::vector<std::pair<std::string, std::variant<Json, Dataset>>> members;
};

//! What an envelope carries: any JSON value, or a Dataset or DataObject that is written
//! straight to JSON text (the fast path of large tabular replies).
using ResponseData = std::variant<Json, Dataset, DataObject>;

//! The response envelope every bridge operation answers: {"text","data","status"}.
struct Response : BaseModel {
  std::string text;
  ResponseData data = Json();
  //! The envelope builders always set "ok" or "error"; this default never reaches the page.
  std::string status = "成功";

  Json to_dict() const override;
  //! The JSON text of to_dict(); a Dataset is appended without building a Json tree.
  std::string to_json_text() const;
  bool ok() const { return status == "ok"; }
};

//! The answer of an operation that finds none of the data it needs.
inline constexpr const char* ERROR_DATA_NOT_FOUND = "数据未找到";

}  // namespace tavrix
