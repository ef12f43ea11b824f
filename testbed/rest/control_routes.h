// The testbed's own control API, under "/_testbed/": what it serves, its
// counters and logs, scripted faults and actions. Scripts and the demo use it
// where tests use the in-process API.
#pragma once

#include "testbed/rest/router.h"

namespace zantaro::testbed {

class Testbed;

void addControlRoutes(Router& router, Testbed& testbed);

}  // namespace zantaro::testbed
