#include "shell/core_link/core_ports.h"

#include "shell/core_link/szantaro_core.h"
#include "shell/settings/settings_store.h"

namespace zantaro::shell {

AvoidedPorts withPortsOfTheCore(AvoidedPorts range) {
    range.add(settings::read(settings::httpPort));
    for (const int64_t saved : SZantaroCore::shared().savedPorts()) range.add(saved);
    return range;
}

}  // namespace zantaro::shell
