/*
 * Parses JSON text into a tree without exceptions for malformed input, and supplies the typed leaf
 * readers and error texts used when a tree is mapped onto records. Each readValue checks the JSON
 * type and writes out only on success. Otherwise it fills error with the value's path and the
 * expected type against the one found, as in "latest_versions[2].id: expected an integer, found a
 * string". A path is a chain of Path nodes from leaf to root, printed root first.
 */
#include <limits>

#include "service/models/json_reader.h"
#include "service/models/json_writer.h"

namespace zantaro::models {
namespace json_detail {
namespace {

std::string_view typeName(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::object:
            return "an object";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "an integer";
        case Json::value_t::number_float:
            return "a fraction";
        default:
            return "an unknown value";
    }
}

// Recursing to the parent first puts the root first. An index is appended as "[n]" with no dot,
// and a key gets a dot only when something precedes it.
void appendPath(std::string& text, const Path* at) {
    if (at == nullptr) return;
    appendPath(text, at->parent);
    if (at->key != nullptr) {
        if (!text.empty()) text += '.';
        text += at->key;
    } else {
        text += '[' + std::to_string(at->index) + ']';
    }
}

}  // namespace

std::string describeFailure(const Path* at, std::string_view problem) {
    std::string text;
    appendPath(text, at);
    if (!text.empty()) text += ": ";
    text += problem;
    return text;
}

std::string wrongType(const Path* at, std::string_view expected, const Json& found) {
    std::string problem = "expected ";
    problem += expected;
    problem += ", found ";
    problem += typeName(found);
    return describeFailure(at, problem);
}

bool readValue(const Json& json, std::string& out, const Path* at, std::string& error) {
    if (!json.is_string()) {
        error = wrongType(at, "a string", json);
        return false;
    }
    out = json.get_ref<const std::string&>();
    return true;
}

bool readValue(const Json& json, int64_t& out, const Path* at, std::string& error) {
    // The library holds non-negative integers as unsigned. Above 9223372036854775807 they are
    // refused instead of wrapping negative. A fraction such as 1.0 is refused as the wrong type.
    if (json.is_number_unsigned()) {
        auto value = json.get<uint64_t>();
        if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            error = describeFailure(at, "integer does not fit 64 bits");
            return false;
        }
        out = static_cast<int64_t>(value);
        return true;
    }
    if (!json.is_number_integer()) {
        error = wrongType(at, "an integer", json);
        return false;
    }
    out = json.get<int64_t>();
    return true;
}

bool readValue(const Json& json, bool& out, const Path* at, std::string& error) {
    if (!json.is_boolean()) {
        error = wrongType(at, "a boolean", json);
        return false;
    }
    out = json.get<bool>();
    return true;
}

}  // namespace json_detail

namespace {

// The library's own tree builder, keeping the parse error's text instead of
// throwing it: replies that are not JSON are common enough (a proxy's error
// page, a cut connection) that unwinding for each one shows up.
class TreeBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    // The false tells the base builder not to throw on a parse error.
    explicit TreeBuilder(Json& root) : json_sax_dom_parser(root, false) {}

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& failure) {
        // Returning false ends the parse at the first error; only the exception's message is kept.
        error = failure.what();
        return false;
    }

    std::optional<std::string> error;
};

}  // namespace

Expected<Json, std::string> parseJson(std::string_view text) {
    Json root;
    TreeBuilder builder(root);
    Json::sax_parse(text, &builder);
    // On error, whatever part of root was built is discarded.
    if (builder.error) return Unexpected{std::move(*builder.error)};
    return root;
}

std::string dumpJson(const Json& json) {
    // Compact output. Invalid UTF-8 in strings is replaced with U+FFFD instead of throwing, and
    // other non-ASCII text is written as is, not escaped.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace zantaro::models
