// The demo run's sign-in: when ZANTARO_DEMO_EMAIL and ZANTARO_DEMO_PASSWORD
// are set (scripts/run.sh sets them for the testbed's demo account) and no
// account is signed in, that account signs in once the application has
// started, as the sign-in screen would.
#pragma once

namespace zantaro::shell {

void signInDemoAccountIfAsked();

}  // namespace zantaro::shell
