// Strict typed reading of JSON into plain records, by exact member name:
// absent or null leaves a field empty, a member of another JSON type fails the
// whole value, members a record does not name are ignored.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zantaro/expected.h"

namespace zantaro::models {

using Json = nlohmann::json;

namespace json_detail {

// Accepts every member; only used to recognise record types.
struct AnyFields {
    template <class T>
    void operator()(const char*, T&) {}
    template <class T>
    void required(const char*, T&) {}
    template <class T>
    void lenient(const char*, T&) {}
};

}  // namespace json_detail

// A record names its members once, for reading and writing alike:
//
//   template <class Self, class Fields>
//   static void fields(Self& self, Fields& f) { f("plan_id", self.planId); }
//
//   f(key, optional)    absent or null leaves it empty; another type fails the record
//   f(key, plain)       the same, but the field keeps its default (a text always there)
//   f.required(key, x)  absent or null fails the record as well
//   f.lenient(key, x)   another JSON type leaves the field empty instead of failing
//
// Writing puts every present field under its key and leaves empty ones out, so a
// record reads back from its own encoding unchanged.
template <class T>
concept JsonRecord = requires(T& record, json_detail::AnyFields& fields) {
    T::fields(record, fields);
};

// A value with its own rule for one bare JSON value; reading it never fails.
template <class T>
concept JsonBareValue = requires(const T& value, const Json& json) {
    { T::fromJsonValue(json) } -> std::same_as<T>;
    { value.toJsonValue() } -> std::same_as<Json>;
};

// A record that settles its fields once all members were read.
template <class T>
concept SettlesAfterDecode = requires(T& record) {
    record.afterDecode();
};

namespace json_detail {

// Where the reader stands; rendered into words only when something fails.
struct Path {
    const Path* parent = nullptr;
    const char* key = nullptr;  // a member, or, when null, the element at index
    size_t index = 0;
};

std::string describeFailure(const Path* at, std::string_view problem);
std::string wrongType(const Path* at, std::string_view expected, const Json& found);

bool readValue(const Json& json, std::string& out, const Path* at, std::string& error);
bool readValue(const Json& json, int64_t& out, const Path* at, std::string& error);
bool readValue(const Json& json, bool& out, const Path* at, std::string& error);

template <JsonBareValue T>
bool readValue(const Json& json, T& out, const Path*, std::string&) {
    out = T::fromJsonValue(json);
    return true;
}

template <JsonRecord T>
bool readValue(const Json& json, T& out, const Path* at, std::string& error);

template <class T>
bool readValue(const Json& json, std::vector<T>& out, const Path* at, std::string& error);

template <class T>
struct FieldValue {
    using type = T;
};
template <class T>
struct FieldValue<std::optional<T>> {
    using type = T;
};

class Reader {
public:
    Reader(const Json& object, const Path* at, std::string& error) : object_(object), at_(at), error_(error) {}

    template <class Field>
    void operator()(const char* key, Field& field) {
        read(key, field, Rule::Optional);
    }
    template <class Field>
    void required(const char* key, Field& field) {
        read(key, field, Rule::Required);
    }
    template <class Field>
    void lenient(const char* key, Field& field) {
        read(key, field, Rule::Lenient);
    }

    bool failed() const { return failed_; }

private:
    enum class Rule { Optional, Required, Lenient };

    template <class Field>
    void read(const char* key, Field& field, Rule rule) {
        if (failed_) return;  // the first failure is the one reported
        Path here{at_, key};
        auto member = object_.find(key);
        if (member == object_.end() || member->is_null()) {
            if (rule == Rule::Required) fail(describeFailure(&here, "is missing"));
            return;
        }
        typename FieldValue<Field>::type value{};
        std::string problem;
        if (readValue(*member, value, &here, problem)) {
            field = std::move(value);
        } else if (rule != Rule::Lenient) {
            fail(std::move(problem));
        }
    }

    void fail(std::string problem) {
        failed_ = true;
        error_ = std::move(problem);
    }

    const Json& object_;
    const Path* at_;
    std::string& error_;
    bool failed_ = false;
};

template <JsonRecord T>
bool readValue(const Json& json, T& out, const Path* at, std::string& error) {
    if (!json.is_object()) {
        error = wrongType(at, "an object", json);
        return false;
    }
    Reader reader(json, at, error);
    T::fields(out, reader);
    if (reader.failed()) return false;
    if constexpr (SettlesAfterDecode<T>) out.afterDecode();
    return true;
}

template <class T>
bool readValue(const Json& json, std::vector<T>& out, const Path* at, std::string& error) {
    if (!json.is_array()) {
        error = wrongType(at, "an array", json);
        return false;
    }
    out.clear();
    out.reserve(json.size());
    for (size_t i = 0; i < json.size(); ++i) {
        Path here{at, nullptr, i};
        T element{};
        if constexpr (JsonRecord<T>) {
            // One bad record is left out, so one broken entry never hides the
            // rest of a list from the user.
            std::string skipped;
            if (readValue(json[i], element, &here, skipped)) out.push_back(std::move(element));
        } else {
            if (!readValue(json[i], element, &here, error)) return false;
            out.push_back(std::move(element));
        }
    }
    return true;
}

}  // namespace json_detail

// Parses JSON text; text that is not JSON fails with the parser's words.
Expected<Json, std::string> parseJson(std::string_view text);

// Reads a value of type T (a record, a list, a text, an integer or a flag); the
// error names the member that failed, for example
// "account.plans[0].plan_id: expected an integer, found a string".
template <class T>
Expected<T, std::string> decodeJson(const Json& json) {
    T value{};
    std::string error;
    if (!json_detail::readValue(json, value, nullptr, error)) return Unexpected{std::move(error)};
    return value;
}

template <class T>
Expected<T, std::string> decodeJsonText(std::string_view text) {
    auto parsed = parseJson(text);
    if (!parsed) return Unexpected{parsed.error()};
    return decodeJson<T>(*parsed);
}

}  // namespace zantaro::models
