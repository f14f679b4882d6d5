#pragma once
// An ordered JSON record built in place: json_record("code", code, "price", price, …).
// The braced-list form builds a temporary array per member and copies it into the object,
// several times slower on the long lists of quotes and bars the commands answer with.

#include <utility>

#include <nlohmann/json.hpp>

namespace kitefin {

namespace detail {

inline void add_members(nlohmann::ordered_json::object_t&) {}

template <class Value, class... Rest>
void add_members(nlohmann::ordered_json::object_t& object, const char* key, Value&& value, Rest&&... rest) {
  object.emplace_back(key, nlohmann::ordered_json(std::forward<Value>(value)));
  add_members(object, std::forward<Rest>(rest)...);
}

}  // namespace detail

// Keys must be distinct: they are appended, not looked up.
template <class... KeysAndValues>
nlohmann::ordered_json json_record(KeysAndValues&&... members) {
  static_assert(sizeof...(members) % 2 == 0, "json_record takes key, value pairs");
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  auto& object = record.get_ref<nlohmann::ordered_json::object_t&>();
  object.reserve(sizeof...(members) / 2);
  detail::add_members(object, std::forward<KeysAndValues>(members)...);
  return record;
}

}  // namespace kitefin
