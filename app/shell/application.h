// The application: its window, its start-up and its event loop. The
// executable's entry runs it; it returns the exit code.
#pragma once

namespace zantaro::shell {

int runApplication(int argc, char** argv);

}  // namespace zantaro::shell
