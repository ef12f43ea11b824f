// Reading the service's JSON records by exact member name: an absent or null
// member leaves the field at its zero value, a member of another JSON type
// fails the whole value, unknown members are ignored.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zantaro::core::api {

using Json = nlohmann::json;

class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline void readField(const Json& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return;
    if (!it->is_string()) throw DecodeError(std::string("json: cannot decode ") + key + " as a string");
    out = it->get<std::string>();
}

inline void readField(const Json& object, const char* key, int64_t& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return;
    if (!it->is_number_integer()) throw DecodeError(std::string("json: cannot decode ") + key + " as an integer");
    out = it->get<int64_t>();
}

inline void readField(const Json& object, const char* key, bool& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return;
    if (!it->is_boolean()) throw DecodeError(std::string("json: cannot decode ") + key + " as a boolean");
    out = it->get<bool>();
}

// Every record type provides `static Record decode(const Json&)`.
template <typename Record>
void readField(const Json& object, const char* key, Record& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return;
    if (!it->is_object()) throw DecodeError(std::string("json: cannot decode ") + key + " as an object");
    out = Record::decode(*it);
}

template <typename Record>
std::vector<Record> decodeList(const Json& value) {
    std::vector<Record> list;
    if (value.is_null()) return list;
    if (!value.is_array()) throw DecodeError("json: cannot decode a list from a non-array");
    for (const auto& item : value) {
        if (item.is_null()) {
            list.emplace_back();
        } else if (!item.is_object()) {
            throw DecodeError("json: cannot decode a list entry from a non-object");
        } else {
            list.push_back(Record::decode(item));
        }
    }
    return list;
}

}  // namespace zantaro::core::api
