// The JSON forms of scripted faults that the control routes take and give.
// Byte strings travel as hexadecimal text. Malformed input throws
// std::invalid_argument with a message for the caller.
#pragma once

#include "testbed/faults.h"

#include <nlohmann/json.hpp>

namespace zantaro::testbed {

// {"upstream": -1, "host": "", "transport": "any"|"quic"|"direct", "times": -1,
//  "delayMs", "rep", "version", "atyp", "resetStream", "closeConnection",
//  "closeReason", "silent", "frameMarker", "junkBeforeFramesHex"}
ConnectRule connectRuleFromJson(const nlohmann::json& json);

// Changes the members present in `json`: "silent", "refuseDatagrams",
// "dropCredentialDatagram", "rejectLogins", "maxStreams", "returnStreamCredit",
// "refusal": {"kind": "closeConnection"|"resetStreams", "code", "reason"},
// "credentialWaitMs", "greetingReplyHex" (null clears), "loginStatus" (null clears).
void patchServerFaults(ServerFaults& faults, const nlohmann::json& json);
nlohmann::ordered_json serverFaultsToJson(const ServerFaults& faults);

// {"path", "times", "kind": "normal"|"envelopeError"|"rawBody"|"hang", "status",
//  "message", "body", "contentType", "delayMs"}
RestRule restRuleFromJson(const nlohmann::json& json);

}  // namespace zantaro::testbed
