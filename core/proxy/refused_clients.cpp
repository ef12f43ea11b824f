#include "proxy/refused_clients.h"

#include "bounded_log.h"

namespace zantaro::core::proxy {
namespace {

// Kept for the whole process: the loop's threads may log while it exits.
BoundedLog& refusedClients() {
    static auto* clients = new BoundedLog("refused client connections");
    return *clients;
}

}  // namespace

void logRefusedClient(ConnectionId connection, std::string_view line) {
    refusedClients().line(connection, line);
}

void forgetRefusedClientsForTesting() {
    refusedClients().forget();
}

}  // namespace zantaro::core::proxy
