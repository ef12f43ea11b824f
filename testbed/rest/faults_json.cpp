/*
 * Turns JSON from the control routes into scripted fault records, and turns server faults back
 * into JSON. Each reader first checks that the input is an object. It then looks up each known key
 * with member and, only when the key is present, validates it with typed, integer, code, byteValue
 * or fromHex before storing it. Absent keys keep the record's defaults, and unknown keys are
 * ignored. Every validation failure comes out as std::invalid_argument naming the key, and
 * serverFaultsToJson writes the same keys that patchServerFaults reads, so its output can be
 * posted back as a patch.
 */
#include "testbed/rest/faults_json.h"

#include <stdexcept>

namespace zantaro::testbed {
namespace {

using RuleJson = nlohmann::json;

// Gives null for a missing key, which is how every reader tells "leave unchanged" apart from a
// supplied value.
const RuleJson* member(const RuleJson& json, const char* key) {
    auto it = json.find(key);
    return it == json.end() ? nullptr : &*it;
}

void requireObject(const RuleJson& json) {
    if (!json.is_object()) throw std::invalid_argument("expected a JSON object");
}

// Wraps nlohmann's type errors, so {"host": 5} becomes "bad value for \"host\"" instead of a
// library message.
template <typename T>
T typed(const RuleJson& value, const char* key) {
    try {
        return value.get<T>();
    } catch (const RuleJson::exception&) {
        throw std::invalid_argument(std::string("bad value for \"") + key + "\"");
    }
}

// Floating numbers are refused even when whole, since 2.0 fails is_number_integer. Both bounds are
// inclusive: for "delayMs", 0 and 3600000 (one hour) pass and 3600001 throws.
int64_t integer(const RuleJson& value, const char* key, int64_t low, int64_t high) {
    if (!value.is_number_integer()) throw std::invalid_argument(std::string("\"") + key + "\" must be an integer");
    int64_t number = value.get<int64_t>();
    if (number < low || number > high) throw std::invalid_argument(std::string("\"") + key + "\" is out of range");
    return number;
}

// Accepts unsigned values, and signed ones that are zero or more, so -1 throws while a 5 stored as
// signed passes. Values above INT64_MAX only arrive as unsigned, so the whole uint64_t range can
// be reached.
uint64_t code(const RuleJson& value, const char* key) {
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<int64_t>() >= 0)) {
        throw std::invalid_argument(std::string("\"") + key + "\" must be a non-negative integer");
    }
    return value.get<uint64_t>();
}

uint8_t byteValue(const RuleJson& value, const char* key) {
    return static_cast<uint8_t>(integer(value, key, 0, 255));
}

// Each pair of hex digits becomes one byte: "0a05" gives the bytes 0x0a and 0x05. Odd lengths are
// refused before any parsing.
std::string fromHex(const RuleJson& value, const char* key) {
    std::string text = typed<std::string>(value, key);
    if (text.size() % 2 != 0) throw std::invalid_argument(std::string("\"") + key + "\" must be hexadecimal bytes");
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2) {
        try {
            size_t used = 0;
            int byte = std::stoi(text.substr(i, 2), &used, 16);
            // stoi stops at the first non-hex character, so for a pair like "1g" it consumes one
            // character, and this check rejects it.
            if (used != 2) throw std::invalid_argument("");
            out += static_cast<char>(byte);
        } catch (const std::exception&) {
            throw std::invalid_argument(std::string("\"") + key + "\" must be hexadecimal bytes");
        }
    }
    return out;
}

// Writes two lower-case digits per byte, so 0x0A becomes "0a", which is the form fromHex reads
// back.
std::string toHex(const std::string& bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : bytes) {
        out += Digits[byte >> 4];
        out += Digits[byte & 0x0F];
    }
    return out;
}

}  // namespace

ConnectRule connectRuleFromJson(const RuleJson& json) {
    requireObject(json);
    ConnectRule rule;
    // "upstream" allows -1 through 1048576 (1 << 20).
    if (auto* v = member(json, "upstream")) rule.server = static_cast<int>(integer(*v, "upstream", -1, 1 << 20));
    if (auto* v = member(json, "host")) rule.host = typed<std::string>(*v, "host");
    if (auto* v = member(json, "transport")) {
        std::string transport = typed<std::string>(*v, "transport");
        if (transport == "any") {
            rule.transport = Transport::Any;
        } else if (transport == "quic") {
            rule.transport = Transport::Quic;
        } else if (transport == "direct") {
            rule.transport = Transport::Direct;
        } else {
            throw std::invalid_argument("\"transport\" is any, quic or direct");
        }
    }
    // "times" ranges from -1 to 1073741824 (1 << 30).
    if (auto* v = member(json, "times")) rule.times = static_cast<int>(integer(*v, "times", -1, 1 << 30));
    if (auto* v = member(json, "delayMs")) rule.delay = std::chrono::milliseconds(integer(*v, "delayMs", 0, 3600000));
    if (auto* v = member(json, "rep")) rule.rep = byteValue(*v, "rep");
    if (auto* v = member(json, "version")) rule.version = byteValue(*v, "version");
    if (auto* v = member(json, "atyp")) rule.atyp = byteValue(*v, "atyp");
    if (auto* v = member(json, "resetStream")) rule.resetStream = code(*v, "resetStream");
    if (auto* v = member(json, "closeConnection")) rule.closeConnection = code(*v, "closeConnection");
    if (auto* v = member(json, "closeReason")) rule.closeReason = typed<std::string>(*v, "closeReason");
    if (auto* v = member(json, "silent")) rule.silent = typed<bool>(*v, "silent");
    if (auto* v = member(json, "frameMarker")) rule.frameMarker = byteValue(*v, "frameMarker");
    if (auto* v = member(json, "junkBeforeFramesHex")) rule.junkBeforeFrames = fromHex(*v, "junkBeforeFramesHex");
    return rule;
}

// Works as a patch: only members present in json change. A throw part-way through leaves the
// members set before the bad key already changed.
void patchServerFaults(ServerFaults& faults, const RuleJson& json) {
    requireObject(json);
    if (auto* v = member(json, "silent")) faults.silent = typed<bool>(*v, "silent");
    if (auto* v = member(json, "refuseDatagrams")) faults.refuseDatagrams = typed<bool>(*v, "refuseDatagrams");
    if (auto* v = member(json, "dropCredentialDatagram")) {
        faults.dropCredentialDatagram = typed<bool>(*v, "dropCredentialDatagram");
    }
    if (auto* v = member(json, "rejectLogins")) faults.rejectLogins = typed<bool>(*v, "rejectLogins");
    if (auto* v = member(json, "networkLost")) faults.networkLost = typed<bool>(*v, "networkLost");
    if (auto* v = member(json, "maxStreams")) {
        faults.maxStreams = static_cast<uint64_t>(integer(*v, "maxStreams", 0, 1 << 20));
    }
    if (auto* v = member(json, "returnStreamCredit")) {
        faults.returnStreamCredit = typed<bool>(*v, "returnStreamCredit");
    }
    // "refusal" is patched member by member too, so {"refusal": {"code": 7}} keeps the current
    // kind and reason.
    if (auto* v = member(json, "refusal")) {
        requireObject(*v);
        if (auto* kind = member(*v, "kind")) {
            std::string text = typed<std::string>(*kind, "kind");
            if (text == "closeConnection") {
                faults.refusal.kind = LoginRefusal::Kind::CloseConnection;
            } else if (text == "resetStreams") {
                faults.refusal.kind = LoginRefusal::Kind::ResetStreams;
            } else {
                throw std::invalid_argument("\"refusal\".\"kind\" is closeConnection or resetStreams");
            }
        }
        if (auto* c = member(*v, "code")) faults.refusal.code = code(*c, "code");
        if (auto* r = member(*v, "reason")) faults.refusal.reason = typed<std::string>(*r, "reason");
    }
    if (auto* v = member(json, "credentialWaitMs")) {
        faults.credentialWait = std::chrono::milliseconds(integer(*v, "credentialWaitMs", 0, 3600000));
    }
    // An explicit null clears the optional, while a missing key leaves it as it is.
    if (auto* v = member(json, "greetingReplyHex")) {
        if (v->is_null()) {
            faults.greetingReply.reset();
        } else {
            faults.greetingReply = fromHex(*v, "greetingReplyHex");
        }
    }
    if (auto* v = member(json, "loginStatus")) {
        if (v->is_null()) {
            faults.loginStatus.reset();
        } else {
            faults.loginStatus = byteValue(*v, "loginStatus");
        }
    }
}

nlohmann::ordered_json serverFaultsToJson(const ServerFaults& faults) {
    nlohmann::ordered_json out;
    out["silent"] = faults.silent;
    out["refuseDatagrams"] = faults.refuseDatagrams;
    out["dropCredentialDatagram"] = faults.dropCredentialDatagram;
    out["rejectLogins"] = faults.rejectLogins;
    out["networkLost"] = faults.networkLost;
    out["maxStreams"] = faults.maxStreams;
    out["returnStreamCredit"] = faults.returnStreamCredit;
    // Any kind other than CloseConnection is written as "resetStreams".
    out["refusal"] = {
        {"kind", faults.refusal.kind == LoginRefusal::Kind::CloseConnection ? "closeConnection" : "resetStreams"},
        {"code", faults.refusal.code},
        {"reason", faults.refusal.reason}};
    out["credentialWaitMs"] = faults.credentialWait.count();
    // Optionals come out as hex text or null, matching what patchServerFaults accepts.
    out["greetingReplyHex"] = faults.greetingReply ? nlohmann::ordered_json(toHex(*faults.greetingReply)) : nullptr;
    out["loginStatus"] = faults.loginStatus ? nlohmann::ordered_json(*faults.loginStatus) : nullptr;
    return out;
}

RestRule restRuleFromJson(const RuleJson& json) {
    requireObject(json);
    RestRule rule;
    if (auto* v = member(json, "path")) rule.path = typed<std::string>(*v, "path");
    if (auto* v = member(json, "times")) rule.times = static_cast<int>(integer(*v, "times", -1, 1 << 30));
    if (auto* v = member(json, "kind")) {
        std::string kind = typed<std::string>(*v, "kind");
        if (kind == "normal") {
            rule.kind = RestRule::Kind::Normal;
        } else if (kind == "envelopeError") {
            rule.kind = RestRule::Kind::EnvelopeError;
        } else if (kind == "rawBody") {
            rule.kind = RestRule::Kind::RawBody;
        } else if (kind == "hang") {
            rule.kind = RestRule::Kind::Hang;
        } else {
            throw std::invalid_argument("\"kind\" is normal, envelopeError, rawBody or hang");
        }
    }
    // "status" must lie from 100 through 599 inclusive.
    if (auto* v = member(json, "status")) rule.status = static_cast<int>(integer(*v, "status", 100, 599));
    if (auto* v = member(json, "message")) rule.message = typed<std::string>(*v, "message");
    if (auto* v = member(json, "body")) rule.body = typed<std::string>(*v, "body");
    if (auto* v = member(json, "contentType")) rule.contentType = typed<std::string>(*v, "contentType");
    if (auto* v = member(json, "delayMs")) rule.delay = std::chrono::milliseconds(integer(*v, "delayMs", 0, 3600000));
    return rule;
}

}  // namespace zantaro::testbed
