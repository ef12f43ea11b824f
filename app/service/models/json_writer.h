// Writes plain records as JSON under the member names their field tables give;
// empty optional fields are left out.
#pragma once

#include <string>
#include <vector>

#include "service/models/json_reader.h"

namespace zantaro::models {

namespace json_detail {

inline Json writeValue(const std::string& value) {
    return value;
}
inline Json writeValue(int64_t value) {
    return value;
}
inline Json writeValue(bool value) {
    return value;
}

template <JsonBareValue T>
Json writeValue(const T& value) {
    return value.toJsonValue();
}

template <JsonRecord T>
Json writeValue(const T& record);

template <class T>
Json writeValue(const std::vector<T>& list);

class Writer {
public:
    explicit Writer(Json& object) : object_(object) {}

    template <class T>
    void operator()(const char* key, const std::optional<T>& field) {
        if (field) object_[key] = writeValue(*field);
    }
    template <class T>
    void operator()(const char* key, const T& field) {
        object_[key] = writeValue(field);
    }
    template <class Field>
    void required(const char* key, const Field& field) {
        (*this)(key, field);
    }
    template <class Field>
    void lenient(const char* key, const Field& field) {
        (*this)(key, field);
    }

private:
    Json& object_;
};

template <JsonRecord T>
Json writeValue(const T& record) {
    Json object = Json::object();
    Writer writer(object);
    T::fields(record, writer);
    return object;
}

template <class T>
Json writeValue(const std::vector<T>& list) {
    Json array = Json::array();
    for (const auto& element : list) array.push_back(writeValue(element));
    return array;
}

}  // namespace json_detail

template <class T>
Json encodeJson(const T& value) {
    return json_detail::writeValue(value);
}

// Compact text. Bytes that are not UTF-8 become U+FFFD instead of failing the
// whole encoding.
std::string dumpJson(const Json& json);

template <class T>
std::string encodeJsonText(const T& value) {
    return dumpJson(encodeJson(value));
}

}  // namespace zantaro::models
