// Stands in for the application in the launcher's tests: takes the
// single-instance lock as the application does, records the start in the
// file that ZANTARO_TEST_LAUNCH_LOG names ("started <pid>", or "second" when
// another instance held the lock) and runs until it is stopped.
#include "instance_lock.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

int main() {
    const char* log = std::getenv("ZANTARO_TEST_LAUNCH_LOG");
    if (!log) return 2;
    zantaro::platform::InstanceLock lock;
    std::ofstream record(log, std::ios::app);
    if (lock.state() != zantaro::platform::InstanceLock::State::acquired) {
        record << "second\n";
        return 0;
    }
    record << "started " << ::getpid() << "\n";
    record.close();
    // A minute at most, so nothing outlives a broken test for long.
    for (int i = 0; i < 600; ++i) ::usleep(100 * 1000);
    return 0;
}
