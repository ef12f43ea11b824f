// zantaro-screens-bench: the application's window with many forwarded ports.
// The whole application runs in this process as it runs on a desktop (its
// window offscreen), signed in to the stand-in service, which also runs here.
// A script forwards every port of a range of 1,999 through the local API,
// 100 per request, while a 5 ms timer on the interface thread records how
// long the thread was ever kept from it; then the forwarded-ports popup
// opens, scrolls, and a list row's right-click menu opens with its port menu.
//
//   zantaro-screens-bench [--ports 1999]
//
// Prints the figures and the goals met or missed.
#include "home/home_types.h"
#include "home/home_view_model.h"
#include "kit/context_menu/content_menu_state.h"
#include "lists/today_list_view_model.h"
#include "main/application.h"
#include "shell/base/app_events.h"
#include "shell/settings/settings_keys.h"
#include "shell/settings/settings_store.h"
#include "shell/state/szantaro_state.h"

#include "app/support/service_address.h"
#include "support/process_environment.h"

#include "free_range.h"
#include "local_api.h"
#include "scale_process.h"
#include "testbed/testbed.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zantaro;
using namespace std::chrono_literals;

long rssKiB() {
    return bench::readProcess(::getpid()).rssKiB;
}

// Runs the interface thread's loop until `done` holds or `limit` passes.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs `script` (the local API's client) on a thread of its own while the
// interface thread's loop runs; the seconds it took.
double secondsBeside(const std::function<void()>& script) {
    std::atomic<bool> done{false};
    QElapsedTimer clock;
    clock.start();
    std::thread thread([&] {
        script();
        done = true;
    });
    spinUntil([&] { return done.load(); }, 120s);
    thread.join();
    return static_cast<double>(clock.elapsed()) / 1000.0;
}

// The longest time the interface thread was kept from a 5 ms timer, and
// how often that was longer than a frame; and the same without the frames
// drawn on the interface thread itself. An offscreen window draws there, in
// software (a desktop's window draws on a thread of its own, on the
// graphics card): a gap's drawing is the renderer's, the rest the
// application's work on what changed.
class GapRecorder {
public:
    explicit GapRecorder(QQuickWindow* window) {
        timer_.setInterval(5);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const qint64 gap = now - last_;
            longest_ = std::max(longest_, gap);
            longestBesidesDrawing_ = std::max(longestBesidesDrawing_, gap - drawn_);
            overFrame_ += gap > 16'000'000;
            last_ = now;
            drawn_ = 0;
        });
        // Direct: the drawing is timed on the thread that draws. From the
        // end of the scene's synchronisation, which holds the interface
        // thread on a desktop too, to the frame on screen.
        QObject::connect(
            window, &QQuickWindow::afterSynchronizing, &timer_,
            [this] { drawingSince_ = clock_.nsecsElapsed(); }, Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, &timer_,
            [this] {
                if (QThread::currentThread() == timer_.thread() && drawingSince_ >= 0) {
                    drawn_ += clock_.nsecsElapsed() - drawingSince_;
                }
                drawingSince_ = -1;
            },
            Qt::DirectConnection);
    }
    void start() {
        clock_.start();
        last_ = 0;
        longest_ = 0;
        longestBesidesDrawing_ = 0;
        overFrame_ = 0;
        drawn_ = 0;
        timer_.start();
    }
    void stop() { timer_.stop(); }
    qint64 longestMs() const { return longest_ / 1'000'000; }
    qint64 longestBesidesDrawingMs() const { return longestBesidesDrawing_ / 1'000'000; }
    int overFrame() const { return overFrame_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 longestBesidesDrawing_ = 0;
    int overFrame_ = 0;
    qint64 drawn_ = 0;
    qint64 drawingSince_ = -1;
};

// The application, timing every event it delivers: the longest deliveries
// name what kept the interface thread busy.
class TimedApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;

    struct Delivery {
        qint64 ms = 0;
        std::string what;
    };

    bool notify(QObject* receiver, QEvent* event) override {
        if (!recording_) return QGuiApplication::notify(receiver, event);
        QElapsedTimer clock;
        clock.start();
        const int type = event->type();
        const std::string receiverClass = receiver->metaObject()->className();
        const bool result = QGuiApplication::notify(receiver, event);
        const qint64 ms = clock.elapsed();
        if (ms > 16) longest_.push_back({ms, receiverClass + " event " + std::to_string(type)});
        return result;
    }
    void record(bool on) {
        recording_ = on;
        if (on) longest_.clear();
    }
    std::vector<Delivery> longest() const {
        auto sorted = longest_;
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.ms > b.ms; });
        if (sorted.size() > 5) sorted.resize(5);
        return sorted;
    }

private:
    bool recording_ = false;
    std::vector<Delivery> longest_;
};

// Milliseconds from `action` until the window has shown a frame after it.
double untilFrame(QQuickWindow* window, const std::function<void()>& action) {
    bool swapped = false;
    auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    QElapsedTimer clock;
    clock.start();
    action();
    window->update();
    spinUntil([&] { return swapped; }, 10s);
    QObject::disconnect(connection);
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

QObject* findByName(QObject* root, const char* name) {
    return root->findChild<QObject*>(QString::fromLatin1(name));
}

// An item by name in the window's visual tree: items that views and
// loaders make need not be children of the window's objects.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (root->objectName() == name) return root;
    for (auto* child : root->childItems()) {
        if (auto* found = findItem(child, name)) return found;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    int ports = 1999;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--ports") ports = std::atoi(argv[i + 1]);
    }
    // The application's folders, apart from the user's, and its window offscreen.
    // Set before the testbed's threads start.
    QTemporaryDir home;
    const std::string root = home.path().toStdString();
    test::setEnvironment("XDG_CONFIG_HOME", root + "/config");
    test::setEnvironment("XDG_DATA_HOME", root + "/data");
    test::setEnvironment("XDG_RUNTIME_DIR", root + "/run");
    std::filesystem::create_directories(root + "/run");
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    test::setEnvironment("ZANTARO_SECRETS_BACKEND", "file");
    test::setEnvironmentDefault("QT_QPA_PLATFORM", "offscreen");

    testbed::Options options;
    options.proxies = static_cast<size_t>(ports) * 4 + 300;
    testbed::Testbed stand(options);
    stand.start();
    test::useServiceAt(stand);

    const int64_t start = bench::freeRange(ports + 1);
    if (start == 0) {
        std::fprintf(stderr, "zantaro-screens-bench: no free range of ports\n");
        return 1;
    }
    const auto apiPort = static_cast<uint16_t>(start + ports);

    // The application's start, as runApplication makes it.
    TimedApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Zantaro"));
    shell::settings::write(shell::settings::startPort, start);
    shell::settings::write(shell::settings::limitPort, ports);
    shell::settings::write(shell::settings::httpPort, apiPort);
    QQmlApplicationEngine engine;
    auto* window =
        app::startMainWindow(engine, shell::DemoAccount{QString::fromStdString(stand.demoAccount().email),
                                                        QString::fromStdString(stand.demoAccount().password)});
    if (!window) {
        std::fprintf(stderr, "zantaro-screens-bench: the main window did not load\n");
        return 1;
    }

    // Signed in, the core bootstrapped and its local API up.
    std::atomic<bool> apiUp{false};
    std::thread probe([&] {
        for (int i = 0; i < 300 && !apiUp; ++i) {
            try {
                bench::getOnce(apiPort, "/api/port_status");
                apiUp = true;
            } catch (const std::exception&) {
                std::this_thread::sleep_for(100ms);
            }
        }
    });
    const bool ready = spinUntil([&] { return apiUp.load(); }, 40s);
    probe.join();
    if (!ready) {
        std::fprintf(stderr, "zantaro-screens-bench: the local API never answered\n");
        return 1;
    }
    spinUntil([] { return false; }, 2s);
    const long rssBefore = rssKiB();

    // Forwarding every port through the local API while the window runs.
    std::fprintf(stderr, "zantaro-screens-bench: forwarding, pid %d\n", static_cast<int>(::getpid()));
    GapRecorder gaps(window);
    gaps.start();
    app.record(true);
    std::atomic<int> bound{0};
    const double forwardSeconds = secondsBeside([&] {
        for (int first = 0; first < ports; first += 100) {
            const int number = std::min(100, ports - first);
            try {
                const std::string lines = bench::getOnce(apiPort, "/api/proxy?num=" + std::to_string(number) +
                                                                      "&port=" + std::to_string(start + first));
                // One line per bound port, each ending in a newline.
                bound += static_cast<int>(std::count(lines.begin(), lines.end(), '\n'));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "  forward failed: %s\n", e.what());
            }
        }
    });
    // The window takes in what the core told it, then rests.
    auto usedPorts = [] {
        const auto states = shell::SZantaroState::shared().portStates();
        return std::count_if(states.begin(), states.end(),
                             [](const auto& entry) { return entry.second == models::PortState::used; });
    };
    spinUntil([&] { return usedPorts() >= bound.load(); }, 60s);
    spinUntil([] { return false; }, 3s);
    gaps.stop();
    app.record(false);
    const auto longestDeliveries = app.longest();
    const long rssAfter = rssKiB();

    // Every port turns offline at once: a check of all of them through
    // upstreams that now refuse the connectivity test.
    stand.faults().addConnectRule(testbed::ConnectRule{.host = testbed::names::ConnectivityTest, .rep = 0x05});
    GapRecorder checkGaps(window);
    checkGaps.start();
    app.record(true);
    const double checkSeconds = secondsBeside([&] {
        try {
            bench::getOnce(apiPort, "/api/port_check?ports=all");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "  port check failed: %s\n", e.what());
        }
    });
    spinUntil([] { return false; }, 3s);
    checkGaps.stop();
    app.record(false);
    const auto checkDeliveries = app.longest();
    stand.faults().clear();

    // The forwarded-ports popup opens, made anew with its model, and scrolls.
    auto* loader = findByName(window, "forwardListLoader");
    double popupMs = -1;
    double scrollWorstMs = -1;
    double drawWorstMs = -1;
    std::vector<double> scrollFrames;
    int popupRows = 0;
    if (loader) {
        popupMs = untilFrame(window, [&] { loader->setProperty("active", true); });
        auto* table = findByName(loader, "tableRows");
        if (table) {
            popupRows = table->property("count").toInt();
            std::fprintf(stderr, "zantaro-screens-bench: scrolling\n");
            spinUntil([] { return false; }, std::chrono::milliseconds(std::getenv("SCREENS_BENCH_PAUSE") ? 1000 : 0));
            // Frames that only move the rows: what drawing alone costs here.
            for (int step = 1; step <= 20; ++step) {
                const double frame = untilFrame(window, [&] { table->setProperty("contentY", step * 1.0); });
                drawWorstMs = std::max(drawWorstMs, frame);
            }
            // A quick flick: two to three rows a frame at 60 frames a second,
            // for two seconds; the view has what is left of each frame.
            for (int step = 1; step <= 120; ++step) {
                QElapsedTimer frameClock;
                frameClock.start();
                const double frame =
                    untilFrame(window, [&] { table->setProperty("contentY", step * 120.0); });
                scrollWorstMs = std::max(scrollWorstMs, frame);
                scrollFrames.push_back(frame);
                spinUntil([&] { return frameClock.nsecsElapsed() >= 16'666'667; }, 1s);
            }
        }
        untilFrame(window, [&] { loader->setProperty("active", false); });
    }

    // A Today row's right-click menu, then its port menu.
    double menuMs = -1;
    double portMenuMs = -1;
    int portEntries = 0;
    lists::TodayListViewModel* today = nullptr;
    for (auto* model : window->findChildren<lists::TodayListViewModel*>()) today = model;
    // The Today screen is the one on show.
    for (auto* home : window->findChildren<home::HomeViewModel*>())
        home->setSelectedItem(static_cast<int>(home::HomeMenuItem::TodayList));
    spinUntil([] { return false; }, 1s);
    if (today) {
        spinUntil([&] { return today->rowCount() > 0; }, 20s);
        menuMs = untilFrame(window, [&] { today->didRightClickRow(0, 300, 300); });
        kit::ContentMenuState* menu = nullptr;
        for (auto* state : window->findChildren<kit::ContentMenuState*>()) {
            if (state->property("isPresent").toBool()) menu = state;
        }
        if (menu) {
            portMenuMs = untilFrame(window, [&] {
                menu->rowHovered(0, true, QPointF(300, 300));
                spinUntil([&] { return findItem(window->contentItem(), QStringLiteral("childMenu")) != nullptr; }, 5s);
            });
            if (auto* child = findItem(window->contentItem(), QStringLiteral("childMenu"))) {
                if (auto* list = findItem(child, QStringLiteral("menuList"))) portEntries = list->property("count").toInt();
            }
        }
    }

    std::printf("zantaro-screens-bench: the application's window with %d forwarded ports\n", ports);
    std::printf("  forwarded through the local API            %d in %.2f s\n", bound.load(), forwardSeconds);
    std::printf("  longest interface-thread wait meanwhile    %lld ms (%d waits over 16 ms); %lld ms besides drawing\n",
                static_cast<long long>(gaps.longestMs()), gaps.overFrame(),
                static_cast<long long>(gaps.longestBesidesDrawingMs()));
    for (const auto& delivery : longestDeliveries) {
        std::printf("    %5lld ms  %s\n", static_cast<long long>(delivery.ms), delivery.what.c_str());
    }
    std::printf("  every port checked and found offline       in %.2f s\n", checkSeconds);
    std::printf("  longest interface-thread wait meanwhile    %lld ms (%d waits over 16 ms); %lld ms besides drawing\n",
                static_cast<long long>(checkGaps.longestMs()), checkGaps.overFrame(),
                static_cast<long long>(checkGaps.longestBesidesDrawingMs()));
    for (const auto& delivery : checkDeliveries) {
        std::printf("    %5lld ms  %s\n", static_cast<long long>(delivery.ms), delivery.what.c_str());
    }
    std::printf("  resident memory before and after           %.1f -> %.1f MiB (%.1f KiB per forward; core included)\n",
                rssBefore / 1024.0, rssAfter / 1024.0,
                bound.load() > 0 ? static_cast<double>(rssAfter - rssBefore) / bound.load() : 0.0);
    std::printf("  forwarded-ports popup, open to first frame %.0f ms (%d rows)\n", popupMs, popupRows);
    std::sort(scrollFrames.begin(), scrollFrames.end());
    const double scrollMedianMs = scrollFrames.empty() ? -1 : scrollFrames[scrollFrames.size() / 2];
    const auto scrollOverFrame =
        std::count_if(scrollFrames.begin(), scrollFrames.end(), [](double ms) { return ms > 16.7; });
    std::printf("  popup scrolling, slowest frame             %.0f ms (median %.0f ms, %d of %d over 16.7 ms;"
                " %.0f ms to draw a frame that makes no row)\n",
                scrollWorstMs, scrollMedianMs, static_cast<int>(scrollOverFrame), static_cast<int>(scrollFrames.size()),
                drawWorstMs);
    std::printf("  right-click menu, click to first frame     %.0f ms\n", menuMs);
    // The menu waits on purpose before it opens an entry's children.
    const double hoverDelayMs = kit::ContentMenuState::kHoverDelay * 1000;
    std::printf("  its port menu, hover to first frame        %.0f ms (%d entries; %.0f ms of it the hover delay)\n",
                portMenuMs, portEntries, hoverDelayMs);
    std::printf("goals\n");
    std::printf("  %s popup opens in under 300 ms\n", popupMs >= 0 && popupMs < 300 ? "met   " : "MISSED");
    std::printf("  %s popup scrolls at a frame's pace (under 16 ms a frame)\n",
                scrollWorstMs >= 0 && scrollWorstMs < 16 ? "met   " : "MISSED");
    std::printf("  %s right-click port menu builds in under 100 ms\n",
                menuMs >= 0 && portMenuMs >= 0 && menuMs + portMenuMs - hoverDelayMs < 100 ? "met   " : "MISSED");
    // The timer's own 5 ms period is in every gap it records. The frames an
    // offscreen window draws on the interface thread are the software
    // renderer's, not the updates' work: the goal counts the rest.
    std::printf("  %s no port-state update blocks the interface thread over 16 ms (drawing aside)\n",
                std::max(gaps.longestBesidesDrawingMs(), checkGaps.longestBesidesDrawingMs()) <= 16 + 5 ? "met   "
                                                                                                        : "MISSED");
    std::fflush(stdout);

    // The run ends as closing the window ends it.
    window->close();
    QCoreApplication::processEvents();
    stand.stop();
    std::_Exit(0);
}
