// The one QCoreApplication of a headless kit test process, and a wait that
// spins its event loop until something happened.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

namespace zantaro::kit::testing {

inline QCoreApplication& kitCoreApp() {
    static int argc = 1;
    static char name[] = "kit_headless_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                    : new QCoreApplication(argc, argv);  // leaked on purpose
    return *app;
}

// Loaded machines deliver late, so tests wait for the event, not a fixed time.
template <typename Predicate>
bool waitUntil(Predicate done, int timeoutMs = 3000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QTest::qWait(5);
    }
    return true;
}

}  // namespace zantaro::kit::testing
