// The window's toast about saved forwards that wait for their ports (after
// a restore, or after a move to another address), and its end: once every
// forward it named is back or ended by the user, a success names those that
// came back, in place of the toast that says they wait. Main thread.
#pragma once

#include "service/models/forward_models.h"

#include <QString>

#include <cstdint>
#include <set>
#include <vector>

namespace zantaro::shell {

class WaitingForwardsNotice {
public:
    // Toasts the forwards that wait; nothing for none.
    void tell(const std::vector<models::WaitingForwardModel>& waiting);
    // The saved forward on `port` serves again.
    void back(int64_t port);
    // The saved forward on `port` ended (the user freed or replaced it).
    void ended(int64_t port);
    void reset();

    // "60001-60002 (held by nginx (pid 812)); 60005 (held by another
    // program)": each holder (or why, where no program holds the port, as
    // at an address the machine lacks) once, after its ports, as the
    // terminal's line of the restore says them.
    static QString portsText(const std::vector<models::WaitingForwardModel>& waiting);

private:
    void sayTheEndOnceAllAre();

    std::set<int64_t> told_;
    std::vector<int64_t> back_;
};

}  // namespace zantaro::shell
