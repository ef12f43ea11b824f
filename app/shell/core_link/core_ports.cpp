/*
 * Gathers the ports the core will hold and moves the link listener off them: the range gains the
 * API port and saved forwards, and a moved listener's new port is queued to the core.
 */
#include "shell/core_link/core_ports.h"

#include "shell/core_link/core_call_queue.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/core_link/tcp_socket_server.h"
#include "shell/settings/settings_store.h"

namespace zantaro::shell {

AvoidedPorts withPortsOfTheCore(AvoidedPorts range) {
    range.add(settings::read(settings::httpPort));
    for (const int64_t saved : SZantaroCore::shared().savedPorts()) range.add(saved);
    return range;
}

void moveLinkOutside(const AvoidedPorts& range) {
    auto& server = TcpSocketServer::shared();
    // A listener outside the range stays where it is.
    if (!range.contains(server.port())) return;
    if (const auto moved = server.moveOutside(withPortsOfTheCore(range))) {
        runInCoreOrder([port = *moved] { SZantaroCore::shared().moveTcpComunicate(port); });
    }
}

}  // namespace zantaro::shell
