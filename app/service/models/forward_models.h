// The application's view of forwarded ports: the core's forward list and
// app-channel payloads, the records passed about ports, and the rows of the
// forwarded-ports table. Texts from the core never report an error: a list
// that does not decode is empty, a record that does not decode is nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/models/json_reader.h"
#include "service/models/json_writer.h"
#include "service/models/port_state.h"
#include "service/models/uuid.h"

namespace zantaro::models {

// The keys both readings of the core's forward record share.
template <class Self, class Fields>
void forwardRecordKeys(Self& self, Fields& f) {
    f("proxy_id", self.proxyId);
    f("plan", self.plan);
    f("country_code", self.countryCode);
    f("address", self.address);
    f("proxy_url", self.proxyUrl);
    f("binding_type", self.bindingType);
}

// One record of the core's forward list. The core's upstream login, server id
// and refresh bookkeeping are not read.
struct ProxyForwardModel {
    std::optional<std::string> proxyId;
    std::optional<std::string> plan;
    std::optional<std::string> countryCode;
    std::optional<std::string> address;  // host:port as the core formats it; the host may be empty
    std::optional<std::string> proxyUrl;
    std::optional<std::string> bindingType;
    std::optional<bool> isOnline;
    std::optional<std::string> city;
    std::optional<int64_t> index;  // the local port
    std::optional<std::string> publicIP;
    std::optional<std::string> originId;
    std::optional<std::string> id;  // the core's records never carry it

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        forwardRecordKeys(self, f);
        f("is_online", self.isOnline);
        f("city", self.city);
        f("index", self.index);
        f("public_ip", self.publicIP);
        f("origin_id", self.originId);
        f("id", self.id);
    }

    // The text of GetListForward, in the order of the array; a record that does
    // not decode is left out, any other text gives the empty list.
    static std::vector<ProxyForwardModel> decodeListFromString(std::string_view text);
};

// One forward record from an update packet.
struct ConnectProxyModel {
    std::optional<std::string> proxyId;
    std::optional<std::string> plan;
    std::optional<std::string> countryCode;
    std::optional<std::string> address;
    std::optional<std::string> proxyUrl;
    std::optional<std::string> bindingType;
    std::optional<int64_t> index;
    std::optional<std::string> originId;
    std::optional<std::string> serverId;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        forwardRecordKeys(self, f);
        f("index", self.index);
        f("origin_id", self.originId);
        f("server_id", self.serverId);
    }

    static std::optional<ConnectProxyModel> decodeFromString(std::string_view text);
};

// A saved forward the core keeps for its port while another program holds
// it (GetWaitingForwards): it comes back once the port is free.
struct WaitingForwardModel {
    int64_t index = 0;  // the port
    std::optional<std::string> proxyId;
    std::optional<std::string> originId;
    std::optional<std::string> publicIP;
    std::optional<std::string> city;
    std::optional<std::string> countryCode;
    std::optional<std::string> address;
    std::optional<std::string> holder;  // "name (pid N)"; empty when the core could not name it
    // Why it waits where that names no program (its address is not one of
    // the machine's now); empty otherwise.
    std::optional<std::string> why;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f.required("index", self.index);
        f("proxy_id", self.proxyId);
        f("origin_id", self.originId);
        f("public_ip", self.publicIP);
        f("city", self.city);
        f("country_code", self.countryCode);
        f("address", self.address);
        f("holder", self.holder);
        f("why", self.why);
    }

    // The proxy as a person knows it: "proxy <id> (<public IP>)".
    std::string proxyName() const;
    // Who holds the port, in words: the holder, or "another program".
    std::string holderName() const;
    // Why it waits, in words: its `why`, or "held by " and the holder.
    std::string waitText() const;

    // The text of GetWaitingForwards; any other text gives the empty list.
    static std::vector<WaitingForwardModel> decodeListFromString(std::string_view text);
};

// The payload of a port-online packet; both members are required.
struct PortOnLineUpdateObject {
    int64_t port = 0;
    bool isOnline = false;

    template <class Self, class Fields>
    static void fields(Self& self, Fields& f) {
        f.required("port", self.port);
        f.required("is_online", self.isOnline);
    }

    static std::optional<PortOnLineUpdateObject> decodeFromString(std::string_view text);
};

// A port the core has just forwarded, as the app-channel handler posts it.
struct PortStateUpdateObject {
    int64_t index = 0;
    PortState state = PortState::used;
    std::string proxyId;  // the key of the pending forward request it completes
    std::string localAddress;
    std::optional<std::string> originId;
    std::optional<std::string> plan;

    // Nothing for an update without a port.
    static std::optional<PortStateUpdateObject> fromUpdate(const ConnectProxyModel& update);
};

// A failed forward, as the app-channel handler posts it.
struct ProxyError {
    int64_t index = -1;  // the port, or -1 when the text names none
    std::string id;      // the proxy id of a single forward or the key of a list request
    std::string message;

    // Reads "key:message" or "key:port:message"; nothing for a text without ":".
    static std::optional<ProxyError> fromPacketText(std::string_view text);
};

// One row of the forwarded-ports table.
struct ProxyForwardItem {
    Uuid uuid = Uuid::random();
    std::optional<std::string> localIp;
    std::optional<std::string> port;
    PortState status = PortState::free;
    std::optional<std::string> bindIp;
    std::optional<std::string> city;
    // A saved forward waiting for the port: who holds it, in words.
    std::optional<std::string> waitingFor;
    bool isCopy = false;
    bool isCopyBindIp = false;
    bool isOnline = false;
    bool isLoading = false;

    bool operator==(const ProxyForwardItem&) const = default;
};

// The settings the table is built from, as the settings file reads them
// (their defaults in place of what is missing).
struct PortRangeSettings {
    int64_t startPort = 0;
    int64_t portCount = 0;
    std::string ipFormat;
};

// One row per port of the range and one per port outside it that carries a
// forward, running or waiting for its port, in port order, each with its
// state from the port-state table (a forward outside the range reads used,
// a waiting one waiting, when the table has no entry) and the first forward
// on that port. A waiting forward's row shows its proxy and who holds its
// port.
std::vector<ProxyForwardItem> buildForwardRows(const PortRangeSettings& settings,
                                               const std::map<int64_t, PortState>& portStates,
                                               const std::vector<ProxyForwardModel>& forwards,
                                               const std::vector<WaitingForwardModel>& waiting = {});

}  // namespace zantaro::models
