// zantaro-soak-bench: the core under a long load while the stand-in service
// misbehaves. Hundreds of SOCKS5 clients echo through tens of forwarded ports;
// now and then an upstream resets every stream, closes every QUIC connection
// or refuses logins for a while. Every interval it prints the clients served
// and failed, the core's resident set and open descriptors. At the end every
// port must serve again; then the core is killed with SIGKILL and a new
// process must restore every forward from the data file.
//
//   zantaro-soak-bench [--seconds N] [--clients N] [--ports N] [--every N]
#include "local_api.h"
#include "soak_core.h"
#include "support/free_ports.h"
#include "support/socks5_client.h"
#include "support/temp_dir.h"
#include "testbed/testbed.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zantaro;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Defaults for a run; parse overrides any of them from the command line.
struct Settings {
    int seconds = 120;
    int clients = 200;
    int ports = 20;
    int every = 10;  // seconds between reports
};

// Reads options in pairs. A last option with no value after it is ignored: "--seconds 30 --ports"
// sets seconds to 30 and leaves ports at 20. A non-numeric value makes stoi throw, as does an
// unknown option; main reports either and returns 1.
Settings parse(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const int value = std::stoi(argv[i + 1]);
        if (option == "--seconds") {
            settings.seconds = value;
        } else if (option == "--clients") {
            settings.clients = value;
        } else if (option == "--ports") {
            settings.ports = value;
        } else if (option == "--every") {
            settings.every = value;
        } else {
            throw std::invalid_argument("unknown option " + option);
        }
    }
    return settings;
}

// One client's round: connect through the port, send a few bytes to the echo
// destination and read them back.
bool echoOnce(uint16_t port, const std::string& bytes) {
    try {
        // A fresh io_context each round, so no socket outlives its round. A failed connect, write
        // or read counts as a failed round.
        boost::asio::io_context io;
        auto session = test::socks5Connect(io, port, testbed::names::Echo, 7);
        if (!session) return false;
        boost::asio::write(session->socket, boost::asio::buffer(bytes));
        // Only an exact copy of the bytes passes; a short or different reply fails.
        return test::readExactly(session->socket, bytes.size()) == bytes;
    } catch (const std::exception&) {
        return false;
    }
}

// Ports that have not served one echo within `wait`, each tried again and again.
std::vector<int64_t> portsNotServing(int64_t start, int count, std::chrono::seconds wait) {
    // Every port of the range, start to start + count - 1, starts out not serving.
    std::vector<int64_t> left;
    for (int i = 0; i < count; ++i) left.push_back(start + i);
    const auto deadline = Clock::now() + wait;
    while (!left.empty() && Clock::now() < deadline) {
        // Each pass tries every remaining port once and drops those that echoed. The deadline is
        // checked only between passes, so the last pass can run past it.
        std::erase_if(left, [](int64_t port) { return echoOnce(static_cast<uint16_t>(port), "are you there"); });
        if (!left.empty()) std::this_thread::sleep_for(500ms);
    }
    return left;
}

// Shared by every client thread and main: the two counters feed the reports, and stop ends the
// clients.
struct Load {
    std::atomic<uint64_t> served{0};
    std::atomic<uint64_t> failed{0};
    std::atomic<bool> stop{false};
};

// A client round after round, on the ports in turn, with a short pause.
void client(int index, int64_t start, int ports, Load& load) {
    // 512 bytes of one letter picked by the client's index: index 27 sends 'b'.
    const std::string bytes(512, static_cast<char>('a' + index % 26));
    // Starting the round at the index spreads the clients over the ports. With 20 ports, client 3
    // begins at start + 3, then start + 4, and so on, wrapping after the last port.
    for (int round = index; !load.stop; ++round) {
        const auto port = static_cast<uint16_t>(start + round % ports);
        // The ternary picks which counter to increment.
        ++(echoOnce(port, bytes) ? load.served : load.failed);
        std::this_thread::sleep_for(50ms);
    }
}

// One misbehaviour every few seconds, on an upstream picked at random.
void misbehave(testbed::Testbed& stand, size_t upstreams, const std::atomic<bool>& stop,
               std::atomic<uint64_t>& faults) {
    // A fixed seed, so each run picks the same upstreams and faults in the same order.
    std::mt19937 random(7);
    while (!stop) {
        // Thirty 100 ms ticks make about 3 s, and stop is noticed within one tick rather than
        // after the whole wait.
        for (int tick = 0; tick < 30 && !stop; ++tick) std::this_thread::sleep_for(100ms);
        if (stop) break;
        // upstreams must not be zero; main passes 3.
        const size_t upstream = random() % upstreams;
        switch (random() % 3) {
            case 0:
                stand.upstream(upstream).resetAllStreams(0x101);
                break;
            case 1:
                stand.upstream(upstream).closeAllConnections(0x102, "soak");
                break;
            default:
                // Logins are refused for one second, then allowed again. This thread is held for
                // that second.
                stand.faults().updateServer(upstream, [](testbed::ServerFaults& f) { f.rejectLogins = true; });
                std::this_thread::sleep_for(1s);
                stand.faults().updateServer(upstream, [](testbed::ServerFaults& f) { f.rejectLogins = false; });
                break;
        }
        ++faults;
    }
}

// One report: seconds since the load began, and the core's resident set in KiB and open
// descriptors.
struct Sample {
    double seconds = 0;
    long rss = 0;
    long fds = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // SoakCore launches this same executable with "--core". The core mode gets only the arguments
    // after that flag.
    if (argc > 1 && std::string(argv[1]) == "--core") return bench::runSoakCore(argc - 2, argv + 2);
    try {
        const Settings settings = parse(argc, argv);
        testbed::Options options;
        // The three upstreams misbehave picks from.
        options.upstreams = 3;
        testbed::Testbed stand(options);
        stand.start();

        const test::TempDir folder;
        if (folder.path().empty()) throw std::runtime_error("no temporary folder");
        // One port more than the forwards, for the local API just after them. Start 40000 with 20
        // ports forwards 40000 to 40019 and serves the API on 40020.
        const int64_t start = test::findFreePortRange(settings.ports + 1);
        // The data file sits in the temporary folder, where the restarted core restores it from.
        bench::SoakCoreOptions core{stand.restBaseUrl(),  stand.demoAccount().accessToken,
                                    folder.file("CORESQ"), start,
                                    settings.ports,        static_cast<uint16_t>(start + settings.ports)};
        const std::string log = folder.file("core.log");
        auto process = std::make_unique<bench::SoakCore>(core, log);
        // Polls the local API every 200 ms for up to 20 s.
        const auto apiUp = Clock::now() + 20s;
        for (;;) {
            try {
                bench::getOnce(core.apiPort, "/api/port_status");
                break;
            } catch (const std::exception&) {
                if (Clock::now() > apiUp) throw std::runtime_error("the core's local API never answered");
                std::this_thread::sleep_for(200ms);
            }
        }
        // Forwards every port, then requires each of them to serve within 60 s before any load
        // starts.
        bench::getOnce(core.apiPort, "/api/proxy?num=" + std::to_string(settings.ports));
        if (auto idle = portsNotServing(start, settings.ports, 60s); !idle.empty()) {
            throw std::runtime_error(std::to_string(idle.size()) + " ports never served after being made");
        }
        std::printf("soak: %d clients through %d ports for %d s, core pid %d\n", settings.clients, settings.ports,
                    settings.seconds, static_cast<int>(process->pid()));
        std::printf("%8s %10s %8s %10s %6s %7s\n", "seconds", "served", "failed", "rss KiB", "fds", "faults");

        Load load;
        std::atomic<bool> stopFaults{false};
        std::atomic<uint64_t> faults{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < settings.clients; ++i) {
            // std::ref so every thread shares the one Load.
            clients.emplace_back(client, i, start, settings.ports, std::ref(load));
        }
        std::thread faulting(misbehave, std::ref(stand), options.upstreams, std::cref(stopFaults), std::ref(faults));

        std::vector<Sample> samples;
        const auto began = Clock::now();
        const auto end = began + std::chrono::seconds(settings.seconds);
        uint64_t servedBefore = 0, failedBefore = 0;
        while (Clock::now() < end) {
            // Never sleeps past the end, so the last report lands at the run's end. With 25
            // seconds and every 10, reports come at about 10, 20 and 25 s.
            std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::seconds(settings.every),
                                                                  end - Clock::now()));
            const Sample sample{std::chrono::duration<double>(Clock::now() - began).count(), process->rssKiB(),
                                process->openDescriptors()};
            samples.push_back(sample);
            // The printed served and failed figures are this interval's, the differences from the
            // previous report.
            const uint64_t served = load.served, failed = load.failed;
            std::printf("%8.0f %10llu %8llu %10ld %6ld %7llu\n", sample.seconds,
                        static_cast<unsigned long long>(served - servedBefore),
                        static_cast<unsigned long long>(failed - failedBefore), sample.rss, sample.fds,
                        static_cast<unsigned long long>(faults.load()));
            std::fflush(stdout);
            servedBefore = served;
            failedBefore = failed;
        }
        // Faults stop first and their rules are cleared, so a lingering login refusal cannot reach
        // the end checks; the clients stop after that.
        stopFaults = true;
        faulting.join();
        stand.faults().clear();
        load.stop = true;
        for (auto& thread : clients) thread.join();

        bool good = true;
        std::printf("\nclients served %llu, failed %llu; faults %llu\n",
                    static_cast<unsigned long long>(load.served.load()),
                    static_cast<unsigned long long>(load.failed.load()), static_cast<unsigned long long>(faults.load()));
        // The warm-up figures need at least three reports.
        if (samples.size() >= 3) {
            // After warm-up: the first fifth of the run.
            const Sample& warm = samples[samples.size() / 5];
            long rssHigh = 0, fdsHigh = 0;
            // From the warm-up sample on: with 12 samples, index 12 / 5 = 2 through the last.
            for (size_t i = samples.size() / 5; i < samples.size(); ++i) {
                rssHigh = std::max(rssHigh, samples[i].rss);
                fdsHigh = std::max(fdsHigh, samples[i].fds);
            }
            std::printf("after warm-up (%.0f s): rss %ld -> %ld KiB (highest %ld), fds %ld -> %ld (highest %ld)\n",
                        warm.seconds, warm.rss, samples.back().rss, rssHigh, warm.fds, samples.back().fds, fdsHigh);
        }
        // Every port must serve again within 60 s for the run to count as good.
        const auto idle = portsNotServing(start, settings.ports, 60s);
        std::printf("at the end: %zu of %d ports serving\n", settings.ports - idle.size(), settings.ports);
        good = good && idle.empty();

        // SIGKILL gives the core no chance to exit cleanly. The new process reads the same data
        // file and appends to the same log.
        process->kill();
        std::printf("core killed with SIGKILL; a new process restores the data file\n");
        const auto restartBegan = Clock::now();
        process = std::make_unique<bench::SoakCore>(core, log);
        // The time measured covers starting the new process, its restore and the first echo
        // through every port.
        const auto lost = portsNotServing(start, settings.ports, 60s);
        std::printf("restored: %zu of %d ports serving again after %.1f s\n", settings.ports - lost.size(),
                    settings.ports, std::chrono::duration<double>(Clock::now() - restartBegan).count());
        good = good && lost.empty();
        // Resetting closes the core's input and waits for it to exit.
        process.reset();
        stand.stop();
        // Only on failure, and only the log's first 4000 characters.
        if (!good) std::printf("core log: %s\n", test::TempDir::read(log).substr(0, 4000).c_str());
        // 0 only when every port served at the end and again after the restart.
        return good ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zantaro-soak-bench: %s\n", e.what());
        return 1;
    }
}
