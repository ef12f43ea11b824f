// Ports that wait are tried again on a short tick: ports of the range that
// another socket held when they were to be held (an outgoing connection's
// port, a program about to end), and the ports of saved forwards that wait
// for them. A port free again is held at once; a saved forward waiting for it
// comes back there. The tick runs while such ports exist, without a range
// change and without a line per try.
#pragma once

namespace zantaro::core {

// Has the registry announce its ports to retry here (once per process).
void retryPortsTheRegistryNames();

}  // namespace zantaro::core
