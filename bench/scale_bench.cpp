// zantaro-scale-bench: the core with many forwarded ports. For each size it
// starts the stand-in service with enough proxies, the core in a process of
// its own (zantaro-scale-core, driven through the C interface as the
// application drives it, its app channel drained here), and through the local
// API it forwards every port of the range, then measures:
//
//   - the time to forward them all, 100 ports per request (the service hands
//     out at most 100 proxies per connect request), and per port: over all of
//     them, in the first request and in the last;
//   - resident memory and descriptors with the range held and no forward, with
//     every port forwarded and never used, once each port has carried a
//     connection over QUIC (its QUIC connection kept alive), and once each has
//     carried one over the direct path;
//   - the core's CPU time while every forward idles, never used, and while each
//     idles with its QUIC connection, and from the two that of one keep-alive;
//   - "/api/port_status" and "/api/port_check?ports=all";
//   - traffic through a sample of ports at once;
//   - the time from a restart (the application closed and started again on
//     its data file) until every port serves again;
//   - resident memory once every forward is freed and once they are all
//     forwarded again, and over address-format moves of every forward
//     between an address of the network and loopback;
//   - a restart while another program holds half of the ports: the time
//     until every other port serves a GET, beside the restart with none held;
//     the core's CPU time while those forwards wait for their ports (in a
//     core started once more, with nothing through it), the time a script's
//     range change over the held ports takes, and how soon they serve once
//     the ports are free.
//
// Its options: see kUsage below (--help prints them).
#include "free_range.h"
#include "local_api.h"
#include "bench_clients.h"
#include "scale_process.h"
#include "support/network_address_here.h"
#include "support/packet_recorder.h"
#include "support/socks5_client.h"
#include "support/temp_dir.h"
#include "testbed/testbed.h"
#include "timeouts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zantaro;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Settings {
    std::vector<int> sizes{100, 500, 1999};
    int idleSeconds = 60;
    int sample = 50;
    uint64_t sampleBytes = 4 << 20;
    size_t upstreams = 3;
    std::string core;
    std::string coreLibrary;
    std::string corePrefix;
    long softDescriptorLimit = 0;
    // Ends the core right after the QUIC measurement: a heap profile taken
    // with --core-prefix then shows what idle QUIC forwards hold.
    bool stopAfterQuic = false;
    // Address-format moves of every forward, there and back in turn.
    int moves = 80;
};

constexpr const char* kUsage =
    "usage: zantaro-scale-bench [--ports 100,500,1999] [--idle-seconds 60] [--sample 50]\n"
    "                           [--sample-bytes N] [--upstreams 3]\n"
    "                           [--core PATH] [--core-library DIR] [--soft-descriptor-limit N]\n"
    "                           [--core-prefix \"heaptrack -o FILE\"] [--stop-after-quic 1] [--moves 80]\n"
    "\n"
    "  --ports L                  forwarded ports of each run, comma-separated\n"
    "  --idle-seconds N           how long the idle CPU is measured\n"
    "  --sample N                 ports that carry traffic at once\n"
    "  --sample-bytes N           bytes through each of them\n"
    "  --upstreams N              the stand-in service's upstream servers\n"
    "  --core PATH                the core's program (default: zantaro-scale-core beside this one)\n"
    "  --core-library DIR         loads another build's libzantaro_core.so into the core's process\n"
    "                             (a baseline measured by the same benchmark)\n"
    "  --soft-descriptor-limit N  the core's soft limit of open files at start\n"
    "  --core-prefix TEXT         a command put before the core's (a heap profiler)\n"
    "  --stop-after-quic 1        ends the core right after the QUIC measurement\n"
    "  --moves N                  address-format moves of every forward, between an address of\n"
    "                             the machine's network and loopback (an even number, at least 4;\n"
    "                             0: none)\n"
    "  --help                     prints this and runs nothing\n";

// Nothing when the command line asks only for the usage.
std::optional<Settings> parse(int argc, char** argv) {
    Settings settings;
    settings.core = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "zantaro-scale-core").string();
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help" || word == "-h") return std::nullopt;
    }
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc) throw std::invalid_argument("option " + option + " has no value");
        const std::string value = argv[i + 1];
        if (option == "--ports") {
            settings.sizes.clear();
            std::stringstream list(value);
            for (std::string size; std::getline(list, size, ',');) settings.sizes.push_back(std::stoi(size));
        } else if (option == "--idle-seconds") {
            settings.idleSeconds = std::stoi(value);
        } else if (option == "--sample") {
            settings.sample = std::stoi(value);
        } else if (option == "--sample-bytes") {
            settings.sampleBytes = std::stoull(value);
        } else if (option == "--upstreams") {
            settings.upstreams = std::stoul(value);
        } else if (option == "--core") {
            settings.core = value;
        } else if (option == "--core-library") {
            settings.coreLibrary = value;
        } else if (option == "--core-prefix") {
            settings.corePrefix = value;
        } else if (option == "--stop-after-quic") {
            settings.stopAfterQuic = value == "1";
        } else if (option == "--moves") {
            settings.moves = std::stoi(value) / 2 * 2;
        } else if (option == "--soft-descriptor-limit") {
            settings.softDescriptorLimit = std::stol(value);
        } else {
            throw std::invalid_argument("unknown option " + option);
        }
    }
    return settings;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One connection through the port: SOCKS5 CONNECT to the echo destination and
// a few bytes back.
bool echoOnce(uint16_t port) {
    try {
        boost::asio::io_context io;
        auto session = test::socks5Connect(io, port, testbed::names::Echo, 7);
        if (!session) return false;
        const std::string bytes = "are you there";
        boost::asio::write(session->socket, boost::asio::buffer(bytes));
        return test::readExactly(session->socket, bytes.size()) == bytes;
    } catch (const std::exception&) {
        return false;
    }
}

// One GET through the port to the HTTP destination, answered 200.
bool getsOnce(uint16_t port) {
    try {
        boost::asio::io_context io;
        auto session = test::socks5Connect(io, port, testbed::names::Http, 80);
        if (!session) return false;
        const std::string request = std::string("GET / HTTP/1.1\r\nHost: ") + testbed::names::Http +
                                    "\r\nConnection: close\r\n\r\n";
        boost::asio::write(session->socket, boost::asio::buffer(request));
        return test::readExactly(session->socket, 12) == "HTTP/1.1 200";
    } catch (const std::exception&) {
        return false;
    }
}

// Every port tried by `workers` clients at once (`serves` on each), those
// that fail tried again until `wait` has passed; the ports that never served.
std::vector<int64_t> portsNotServing(int64_t start, int count, std::chrono::seconds wait, int workers = 32,
                                     bool (*serves)(uint16_t) = echoOnce) {
    std::vector<int64_t> left;
    for (int i = 0; i < count; ++i) left.push_back(start + i);
    const auto deadline = Clock::now() + wait;
    while (!left.empty() && Clock::now() < deadline) {
        std::vector<char> served(left.size(), 0);
        std::atomic<size_t> next{0};
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w) {
            threads.emplace_back([&] {
                for (size_t i = next++; i < left.size(); i = next++) served[i] = serves(static_cast<uint16_t>(left[i]));
            });
        }
        for (auto& thread : threads) thread.join();
        std::vector<int64_t> still;
        for (size_t i = 0; i < left.size(); ++i) {
            if (!served[i]) still.push_back(left[i]);
        }
        left.swap(still);
        if (!left.empty()) std::this_thread::sleep_for(200ms);
    }
    return left;
}

void waitForApi(uint16_t port) {
    const auto deadline = Clock::now() + 30s;
    for (;;) {
        try {
            bench::getOnce(port, "/api/port_status");
            return;
        } catch (const std::exception&) {
            if (Clock::now() > deadline) throw std::runtime_error("the core's local API never answered");
            std::this_thread::sleep_for(50ms);
        }
    }
}

size_t lineCount(const std::string& text) {
    if (text.empty()) return 0;
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + (text.back() == '\n' ? 0 : 1);
}

// Settles after a burst of work: the resident set is read once the process
// has been quiet for a moment.
void settle() {
    std::this_thread::sleep_for(3s);
}

struct Figures {
    int ports = 0;
    size_t forwarded = 0;
    double forwardSeconds = NAN;
    // Per port of the first request and of the last: a forward whose cost
    // grows with the forwards already made shows as a last request slower
    // than the first.
    double firstRequestMsPerPort = NAN;
    double lastRequestMsPerPort = NAN;
    bench::ProcessFigures held, idle, quic, direct;
    size_t quicServing = 0, directServing = 0;
    double idleCpuPercent = NAN;
    double unusedIdleCpuPercent = NAN;
    double portStatusMs = NAN;
    double portCheckSeconds = NAN;
    size_t portCheckOnline = 0;
    double sampleMBps = NAN;
    int sampleFailed = 0;
    int samplePorts = 0;
    double restartSeconds = NAN;
    size_t restartServing = 0;
    // A restart while another program holds the first half of the ports:
    // until every port of the other half serves a GET.
    double heldRestartSeconds = NAN;
    size_t heldRestartServing = 0;
    // Every forward freed, then forwarded again.
    bench::ProcessFigures allFreed, forwardedAgain;
    size_t forwardedAgainCount = 0;
    // Format moves of every forward: after the first (at the network's
    // address), the first way there and back, the second move there, the
    // last move there and after them all (back on loopback); how many were
    // made, and where to.
    bench::ProcessFigures movedOnce, movedBack, movedThereAgain, movedLastThere, movedAll;
    int movesMade = 0;
    std::string movedTo;
    // Ports another program holds at a restart: their forwards wait.
    int waitingPorts = 0;
    double waitingIdleCpuPercent = NAN;
    // "/api/set_port_range" to a range over the held ports.
    double heldRangeChangeSeconds = NAN;
    double waitingBackSeconds = NAN;
    size_t waitingBack = 0;
    std::string failure;
};

// The core's CPU time over `seconds` of waiting, in % of one core.
double idleCpuPercent(const bench::ScaleCore& process, int seconds) {
    const auto before = process.figures();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto after = process.figures();
    if (before.cpuTicks < 0 || after.cpuTicks < 0 || seconds <= 0) return NAN;
    return 100.0 * static_cast<double>(after.cpuTicks - before.cpuTicks) /
           static_cast<double>(bench::clockTicksPerSecond()) / seconds;
}

// Each idle QUIC connection sends a keep-alive every this often: the core's
// period, capped at half its idle time-out.
double keepAlivePeriodSeconds() {
    const core::Timeouts timeouts;
    return std::chrono::duration<double>(std::min(timeouts.keepAlive, timeouts.quicIdle / 2)).count();
}

// At most this much of a core per keep-alive: about 45 us on a quiet machine.
// About 40 % is the kernel's (a packet sent, its acknowledgement received);
// the core's own part is some 15,000 instructions (callgrind: ngtcp2, the
// packet's encryption, the loop's turns), slowed by cache misses on state
// that a connection touches once in 2.5 s.
constexpr double kKeepAliveGoalMicros = 80;

// The core's CPU time per keep-alive (its acknowledgement's receipt
// included), in microseconds: the idle CPU with every QUIC connection held,
// less that of the forwards never used, over the keep-alives a second.
double keepAliveMicros(const Figures& figures) {
    if (figures.quicServing == 0) return NAN;
    const double perSecond = static_cast<double>(figures.quicServing) / keepAlivePeriodSeconds();
    // 1 % of a core is 10,000 us a second.
    return (figures.idleCpuPercent - figures.unusedIdleCpuPercent) * 1e4 / perSecond;
}

double perForwardKiB(const bench::ProcessFigures& with, const Figures& figures) {
    if (with.rssKiB < 0 || figures.held.rssKiB < 0 || figures.forwarded == 0) return NAN;
    return static_cast<double>(with.rssKiB - figures.held.rssKiB) / static_cast<double>(figures.forwarded);
}

double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Bytes through `count` ports spread over the range, all at once; MB/s of
// them together.
double sampleTraffic(int64_t start, int ports, int count, uint64_t bytes, int& failed) {
    count = std::min(count, ports);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    const auto began = Clock::now();
    for (int i = 0; i < count; ++i) {
        const auto port = static_cast<uint16_t>(start + static_cast<int64_t>(i) * ports / count);
        threads.emplace_back([port, bytes, &failures] {
            try {
                bench::downloadBitsPerSecond(bench::throughPort(port, testbed::names::Bulk), bytes);
            } catch (const std::exception&) {
                ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    failed = failures;
    return static_cast<double>(bytes) * (count - failed) / secondsSince(began) / 1e6;
}

// Forwards `count` ports from `first` on through the local API, 100 per
// request; how many it forwarded.
size_t forwardPorts(uint16_t apiPort, int64_t first, int count) {
    size_t forwarded = 0;
    for (int offset = 0; offset < count; offset += 100) {
        const int number = std::min(100, count - offset);
        try {
            forwarded += lineCount(bench::getOnce(
                apiPort, "/api/proxy?num=" + std::to_string(number) + "&port=" + std::to_string(first + offset)));
        } catch (const std::exception& e) {
            std::printf("  forward of ports %lld.. failed: %s\n", static_cast<long long>(first + offset), e.what());
        }
    }
    return forwarded;
}

// Every forward freed through the local API and the range forwarded again:
// the freed forwards' memory should go back, so that the cycle ends where it
// began.
void freeAndForwardAgain(const bench::ScaleCore& process, uint16_t apiPort, int64_t start, int ports,
                         Figures& figures) {
    bench::getOnce(apiPort, "/api/port_free?ports=all");
    settle();
    figures.allFreed = process.figures();
    figures.forwardedAgainCount = forwardPorts(apiPort, start, ports);
    settle();
    figures.forwardedAgain = process.figures();
}

// Every forward moves between an address of the machine's network and
// loopback, `moves` times, there and back in turn: what a move keeps shows
// as memory that grows with the moves, beside that after the first move and
// the first way there and back (the network's address holds a third socket
// a port, the loopback pair).
void formatMoves(bench::ScaleCore& process, int moves, Figures& figures) {
    const std::string network = test::NetworkAddressHere::machineAddress();
    if (moves < 4 || network.empty()) return;
    figures.movedTo = network;
    for (int move = 1; move <= moves; ++move) {
        const std::string format = move % 2 == 1 ? network + ":%d" : "127.0.0.1:%d";
        const auto done = process.setFormat(format, 120s);
        if (!done) {
            std::printf("  the move to %s got no answer\n", format.c_str());
            break;
        }
        figures.movesMade = move;
        bench::ProcessFigures* taken = move == 1           ? &figures.movedOnce
                                       : move == 2         ? &figures.movedBack
                                       : move == 3         ? &figures.movedThereAgain
                                       : move == moves - 1 ? &figures.movedLastThere
                                       : move == moves     ? &figures.movedAll
                                                           : nullptr;
        if (taken) {
            // Past the core's quiet moment before it gives memory back.
            std::this_thread::sleep_for(6s);
            *taken = process.figures();
        }
    }
}

// Listeners of the benchmark's own on ports of the range, as another program's.
class PortsHeldElsewhere {
public:
    PortsHeldElsewhere(int64_t first, int count) {
        for (int i = 0; i < count; ++i) {
            auto& listener = listeners_.emplace_back(io_);
            listener.open(boost::asio::ip::tcp::v4());
            listener.set_option(boost::asio::socket_base::reuse_address(true));
            listener.bind({boost::asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(first + i)});
            listener.listen();
        }
    }
    void release() { listeners_.clear(); }

private:
    boost::asio::io_context io_;
    std::list<boost::asio::ip::tcp::acceptor> listeners_;
};

Figures measure(const Settings& settings, int ports) {
    Figures figures;
    figures.ports = ports;
    testbed::Options options;
    options.upstreams = settings.upstreams;
    // About 30 % of the catalogue is online on one plan (see the testbed's
    // README): room for every port to carry a proxy of its own.
    options.proxies = static_cast<size_t>(ports) * 4 + 300;
    testbed::Testbed stand(options);
    stand.start();

    const test::TempDir folder;
    if (folder.path().empty()) throw std::runtime_error("no temporary folder");
    const int64_t start = bench::freeRange(ports + 1);
    if (start == 0) throw std::runtime_error("no free range of " + std::to_string(ports + 1) + " ports");
    bench::ScaleCoreOptions core;
    core.executable = settings.core;
    core.library = settings.coreLibrary;
    core.softDescriptorLimit = settings.softDescriptorLimit;
    core.prefix = settings.corePrefix;
    core.serviceUrl = stand.restBaseUrl();
    core.accessToken = stand.demoAccount().accessToken;
    core.dataFile = folder.file("CORESQ");
    core.logFile = folder.file("core.log");
    core.startPort = start;
    core.portCount = ports;
    core.apiPort = static_cast<uint16_t>(start + ports);
    core.channelToken = "scale-bench";

    auto channel = std::make_unique<test::PacketRecorder>(test::PacketRecorder::ListenOnly{});
    core.channelPort = channel->port();
    auto process = std::make_unique<bench::ScaleCore>(core);
    auto fail = [&](const std::string& what) {
        figures.failure = what + "; core log: " + test::TempDir::read(core.logFile).substr(0, 2000);
        return figures;
    };
    if (!channel->acceptCore(30s)) return fail("the core never opened its app channel");
    waitForApi(core.apiPort);
    settle();
    figures.held = process->figures();

    // Forward every port, 100 per request.
    const auto forwarding = Clock::now();
    for (int first = 0; first < ports; first += 100) {
        const int number = std::min(100, ports - first);
        const auto asking = Clock::now();
        try {
            const std::string lines = bench::getOnce(
                core.apiPort, "/api/proxy?num=" + std::to_string(number) + "&port=" + std::to_string(start + first));
            const size_t bound = lineCount(lines);
            figures.forwarded += bound;
            const double msPerPort = bound > 0 ? secondsSince(asking) * 1000 / static_cast<double>(bound) : NAN;
            if (first == 0) figures.firstRequestMsPerPort = msPerPort;
            figures.lastRequestMsPerPort = msPerPort;
        } catch (const std::exception& e) {
            std::printf("  forward of ports %lld.. failed: %s\n", static_cast<long long>(start + first), e.what());
        }
    }
    figures.forwardSeconds = secondsSince(forwarding);
    if (figures.forwarded == 0) return fail("no port was forwarded");
    settle();
    figures.idle = process->figures();
    figures.unusedIdleCpuPercent = idleCpuPercent(*process, std::min(settings.idleSeconds, 20));
    freeAndForwardAgain(*process, core.apiPort, start, ports, figures);
    formatMoves(*process, settings.moves, figures);

    // "/api/port_status", a few times.
    std::vector<double> statusTimes;
    for (int i = 0; i < 15; ++i) {
        const auto asking = Clock::now();
        bench::getOnce(core.apiPort, "/api/port_status?t=2");
        statusTimes.push_back(secondsSince(asking) * 1000);
    }
    figures.portStatusMs = median(statusTimes);

    // Every port carries one connection over QUIC; its connection stays.
    figures.quicServing = ports - portsNotServing(start, ports, 60s).size();
    settle();
    figures.quic = process->figures();
    if (settings.stopAfterQuic) {
        process->stop();
        return figures;
    }

    // Idle: every forward with a QUIC connection that its keep-alives hold.
    std::printf("  idle for %d s, core pid %d\n", settings.idleSeconds, static_cast<int>(process->pid()));
    std::fflush(stdout);
    figures.idleCpuPercent = idleCpuPercent(*process, settings.idleSeconds);

    const auto checking = Clock::now();
    try {
        const std::string reply = bench::getOnce(core.apiPort, "/api/port_check?ports=all");
        figures.portCheckSeconds = secondsSince(checking);
        std::istringstream lines(reply);
        for (std::string line; std::getline(lines, line);) figures.portCheckOnline += line.ends_with(" online");
    } catch (const std::exception& e) {
        std::printf("  port check failed: %s\n", e.what());
    }

    figures.samplePorts = std::min(settings.sample, ports);
    figures.sampleMBps = sampleTraffic(start, ports, settings.sample, settings.sampleBytes, figures.sampleFailed);

    // The direct path: every upstream turns the QUIC way down (code 105), so
    // each port's next client goes direct and the port stays direct.
    stand.faults().addConnectRule(testbed::ConnectRule{.transport = testbed::Transport::Quic, .resetStream = 105});
    figures.directServing = ports - portsNotServing(start, ports, 60s).size();
    stand.faults().clear();
    settle();
    figures.direct = process->figures();

    // The application closes, and starts again on its data file: false when
    // the new core never opened its app channel.
    const auto stopCore = [&] {
        process->stop();
        process.reset();
    };
    const auto startCore = [&] {
        channel = std::make_unique<test::PacketRecorder>(test::PacketRecorder::ListenOnly{});
        core.channelPort = channel->port();
        process = std::make_unique<bench::ScaleCore>(core);
        // A start that takes minutes beside held ports is measured, not dropped.
        return channel->acceptCore(300s);
    };

    // A restart.
    stopCore();
    const auto restarting = Clock::now();
    if (!startCore()) return fail("the restarted core never opened its app channel");
    const auto lost = portsNotServing(start, ports, 60s, 64);
    figures.restartSeconds = secondsSince(restarting);
    figures.restartServing = ports - lost.size();

    // Another restart while another program holds the first half of the
    // ports: their forwards wait, and the other half should serve as soon as
    // after a restart with none held (each port tried with a GET). Then what
    // the waiting costs while the core idles, and how soon they serve once
    // the ports are free.
    stopCore();
    figures.waitingPorts = ports / 2;
    PortsHeldElsewhere holder(start, figures.waitingPorts);
    const auto restartingBesideHeld = Clock::now();
    if (!startCore()) return fail("the core restarted beside held ports never opened its app channel");
    const auto others = portsNotServing(start + figures.waitingPorts, ports - figures.waitingPorts, 240s, 64, getsOnce);
    figures.heldRestartSeconds = secondsSince(restartingBesideHeld);
    figures.heldRestartServing = ports - figures.waitingPorts - others.size();
    // The GETs left the other half with QUIC connections, whose keep-alives
    // would be counted as the waiting's: the core starts once more beside
    // the held ports, and nothing goes through it while it is measured.
    const bool restored = channel->waitFor(channel::PacketType::RestoreCompleted, 1, 240s);
    stopCore();
    if (!startCore()) return fail("the core started again beside held ports never opened its app channel");
    if (restored && channel->waitFor(channel::PacketType::RestoreCompleted, 1, 240s)) {
        settle();
        std::printf("  %d forwards wait for their ports, core pid %d\n", figures.waitingPorts,
                    static_cast<int>(process->pid()));
        std::fflush(stdout);
        figures.waitingIdleCpuPercent = idleCpuPercent(*process, std::min(settings.idleSeconds, 20));
        // A script sets a range over the held ports (one port shorter, so it
        // is a change): until the API answers.
        const auto setting = Clock::now();
        try {
            bench::getOnce(core.apiPort, "/api/set_port_range?start_port=" + std::to_string(start) +
                                             "&port_num=" + std::to_string(ports - 1));
        } catch (const std::exception&) {
            // "Some port error": the held ports are not the core's.
        }
        figures.heldRangeChangeSeconds = secondsSince(setting);
        holder.release();
        const auto freed = Clock::now();
        const auto waited = portsNotServing(start, figures.waitingPorts, 60s, 64);
        figures.waitingBackSeconds = secondsSince(freed);
        figures.waitingBack = figures.waitingPorts - waited.size();
    } else {
        std::printf("  the restore beside the held ports did not end in 240 s\n");
    }
    process->stop();
    stand.stop();
    return figures;
}

std::string text(double value, const char* format) {
    if (std::isnan(value)) return "-";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string count(long value) {
    return value < 0 ? "-" : std::to_string(value);
}

void row(const std::vector<Figures>& all, const char* label, const std::function<std::string(const Figures&)>& cell) {
    std::printf("%-46s", label);
    for (const auto& figures : all) std::printf(" %14s", cell(figures).c_str());
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<Settings> parsed;
    try {
        parsed = parse(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zantaro-scale-bench: %s\n%s", error.what(), kUsage);
        return 2;
    }
    if (!parsed) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    try {
        const Settings& settings = *parsed;
        std::vector<Figures> all;
        for (int ports : settings.sizes) {
            std::printf("measuring %d ports ...\n", ports);
            std::fflush(stdout);
            all.push_back(measure(settings, ports));
            if (!all.back().failure.empty()) std::printf("  %s\n", all.back().failure.c_str());
            std::fflush(stdout);
        }
        std::printf("\n%-46s", "ports");
        for (const auto& figures : all) std::printf(" %14d", figures.ports);
        std::printf("\n");
        row(all, "forwarded through the local API", [](const Figures& f) { return std::to_string(f.forwarded); });
        row(all, "time to forward them all, s", [](const Figures& f) { return text(f.forwardSeconds, "%.2f"); });
        row(all, "forwarding per port, ms", [](const Figures& f) {
            return text(f.forwarded > 0 ? f.forwardSeconds * 1000 / static_cast<double>(f.forwarded) : NAN, "%.2f");
        });
        row(all, "  first request, ms per port", [](const Figures& f) { return text(f.firstRequestMsPerPort, "%.2f"); });
        row(all, "  last request, ms per port", [](const Figures& f) { return text(f.lastRequestMsPerPort, "%.2f"); });
        row(all, "RSS, range held, no forward, MiB", [](const Figures& f) { return text(f.held.rssKiB / 1024.0, "%.1f"); });
        row(all, "RSS, forwarded, never used, MiB", [](const Figures& f) { return text(f.idle.rssKiB / 1024.0, "%.1f"); });
        row(all, "RSS, idle after QUIC traffic, MiB", [](const Figures& f) { return text(f.quic.rssKiB / 1024.0, "%.1f"); });
        row(all, "RSS, idle after direct traffic, MiB",
            [](const Figures& f) { return text(f.direct.rssKiB / 1024.0, "%.1f"); });
        row(all, "RSS, every forward freed, MiB",
            [](const Figures& f) { return text(f.allFreed.rssKiB / 1024.0, "%.1f"); });
        row(all, "RSS, forwarded again after freeing all, MiB",
            [](const Figures& f) { return text(f.forwardedAgain.rssKiB / 1024.0, "%.1f"); });
        row(all, "  kept over the first forwards, MiB", [](const Figures& f) {
            if (f.forwardedAgain.rssKiB < 0 || f.idle.rssKiB < 0) return std::string("-");
            return text((f.forwardedAgain.rssKiB - f.idle.rssKiB) / 1024.0, "%.1f");
        });
        row(all, "format moves of every forward", [](const Figures& f) {
            return f.movesMade > 0 ? std::to_string(f.movesMade) + " to " + f.movedTo : std::string("-");
        });
        row(all, "  RSS after the first move there, MiB",
            [](const Figures& f) { return text(f.movedOnce.rssKiB / 1024.0, "%.1f"); });
        row(all, "  RSS after the second move there, MiB",
            [](const Figures& f) { return text(f.movedThereAgain.rssKiB / 1024.0, "%.1f"); });
        row(all, "  RSS after the last move there, MiB",
            [](const Figures& f) { return text(f.movedLastThere.rssKiB / 1024.0, "%.1f"); });
        row(all, "  RSS after the first way there and back, MiB",
            [](const Figures& f) { return text(f.movedBack.rssKiB / 1024.0, "%.1f"); });
        row(all, "  RSS after every move, back, MiB",
            [](const Figures& f) { return text(f.movedAll.rssKiB / 1024.0, "%.1f"); });
        row(all, "  descriptors after the first way back, after all",
            [](const Figures& f) { return count(f.movedBack.descriptors) + ", " + count(f.movedAll.descriptors); });
        row(all, "per forward, never used, KiB", [](const Figures& f) { return text(perForwardKiB(f.idle, f), "%.1f"); });
        row(all, "per forward, idle QUIC, KiB", [](const Figures& f) { return text(perForwardKiB(f.quic, f), "%.1f"); });
        row(all, "per forward, idle direct, KiB",
            [](const Figures& f) { return text(perForwardKiB(f.direct, f), "%.1f"); });
        row(all, "descriptors, range held", [](const Figures& f) { return count(f.held.descriptors); });
        row(all, "descriptors, forwarded, never used", [](const Figures& f) { return count(f.idle.descriptors); });
        row(all, "descriptors, idle QUIC", [](const Figures& f) { return count(f.quic.descriptors); });
        row(all, "descriptors, idle direct", [](const Figures& f) { return count(f.direct.descriptors); });
        row(all, "ports serving over QUIC", [](const Figures& f) { return std::to_string(f.quicServing); });
        row(all, "ports serving over the direct path", [](const Figures& f) { return std::to_string(f.directServing); });
        row(all, "idle CPU, forwards never used, % of a core",
            [](const Figures& f) { return text(f.unusedIdleCpuPercent, "%.2f"); });
        row(all, "idle CPU, QUIC forwards, % of one core",
            [](const Figures& f) { return text(f.idleCpuPercent, "%.2f"); });
        row(all, "  CPU per keep-alive, us", [](const Figures& f) { return text(keepAliveMicros(f), "%.1f"); });
        row(all, "ports waiting for their port at a restart",
            [](const Figures& f) { return std::to_string(f.waitingPorts); });
        row(all, "  idle CPU while they wait, % of one core",
            [](const Figures& f) { return text(f.waitingIdleCpuPercent, "%.2f"); });
        row(all, "  serving once their ports are free, s",
            [](const Figures& f) { return text(f.waitingBackSeconds, "%.2f"); });
        row(all, "  of them serving", [](const Figures& f) { return std::to_string(f.waitingBack); });
        row(all, "  /api/set_port_range over them, s",
            [](const Figures& f) { return text(f.heldRangeChangeSeconds, "%.2f"); });
        row(all, "/api/port_status, median ms", [](const Figures& f) { return text(f.portStatusMs, "%.1f"); });
        row(all, "/api/port_check?ports=all, s", [](const Figures& f) { return text(f.portCheckSeconds, "%.2f"); });
        row(all, "  ports it found online", [](const Figures& f) { return std::to_string(f.portCheckOnline); });
        row(all, "sample traffic, ports at once", [](const Figures& f) { return std::to_string(f.samplePorts); });
        row(all, "  MB/s together", [](const Figures& f) { return text(f.sampleMBps, "%.0f"); });
        row(all, "  failed", [](const Figures& f) { return std::to_string(f.sampleFailed); });
        row(all, "restart until every port serves, s", [](const Figures& f) { return text(f.restartSeconds, "%.2f"); });
        row(all, "  ports serving after the restart", [](const Figures& f) { return std::to_string(f.restartServing); });
        row(all, "restart, half held: until the rest serve, s",
            [](const Figures& f) { return text(f.heldRestartSeconds, "%.2f"); });
        row(all, "  of the rest serving a GET", [](const Figures& f) { return std::to_string(f.heldRestartServing); });

        std::printf("\ngoals\n");
        bool good = true;
        for (const auto& f : all) {
            const double worst = std::max(perForwardKiB(f.quic, f), perForwardKiB(f.direct, f));
            const bool complete = f.failure.empty() && f.forwarded == static_cast<size_t>(f.ports) &&
                                  f.restartServing == static_cast<size_t>(f.ports);
            std::printf("%5d ports: %s every port forwarded and serving after a restart\n", f.ports,
                        complete ? "met   " : "MISSED");
            std::printf("%5d ports: %s at most 128 KiB per idle forward (%s KiB on the worse path)\n", f.ports,
                        worst <= 128 ? "met   " : "MISSED", text(worst, "%.1f").c_str());
            std::printf("%5d ports: %s under 1 %% of a core idle, never used (%s %%)\n", f.ports,
                        f.unusedIdleCpuPercent < 1 ? "met   " : "MISSED", text(f.unusedIdleCpuPercent, "%.2f").c_str());
            // Idle QUIC connections cost their keep-alives, a packet each way
            // per connection every 2.5 s, so the CPU grows with the ports:
            // the goal is the cost of one.
            const double keepAlive = keepAliveMicros(f);
            std::printf("%5d ports: %s under %.0f us of a core per keep-alive of an idle QUIC forward, one every %.1f s "
                        "each (%s us; %s %% of a core)\n",
                        f.ports, keepAlive < kKeepAliveGoalMicros ? "met   " : "MISSED", kKeepAliveGoalMicros,
                        keepAlivePeriodSeconds(), text(keepAlive, "%.1f").c_str(), text(f.idleCpuPercent, "%.2f").c_str());
            std::printf("%5d ports: %s port status under 50 ms, port check under 30 s\n", f.ports,
                        f.portStatusMs < 50 && f.portCheckSeconds < 30 ? "met   " : "MISSED");
            if (f.movesMade >= 4) {
                // Each move makes every port's sockets anew: what it keeps
                // of them, the moves after the first keep again. Compared
                // at one address, from the first way there and back on: the
                // network's address holds the loopback pair beside each
                // port, loopback serves on the twin too, and the first move
                // there comes to a heap the forwards had just filled anew.
                const double there = (f.movedLastThere.rssKiB - f.movedThereAgain.rssKiB) / 1024.0;
                const double back = (f.movedAll.rssKiB - f.movedBack.rssKiB) / 1024.0;
                const bool measured = f.movedLastThere.rssKiB >= 0 && f.movedAll.rssKiB >= 0;
                std::printf("%5d ports: %s %d format moves keep at most 3 MiB over the first way there and back, "
                            "at either address (%s MiB there, %s MiB back)\n",
                            f.ports, measured && there <= 3 && back <= 3 ? "met   " : "MISSED", f.movesMade,
                            text(there, "%.1f").c_str(), text(back, "%.1f").c_str());
            }
            const double kept = (f.forwardedAgain.rssKiB - f.idle.rssKiB) / 1024.0;
            std::printf("%5d ports: %s a free-all and forward-all cycle keeps at most 8 MiB (%s MiB)\n", f.ports,
                        f.forwardedAgain.rssKiB >= 0 && kept <= 8 ? "met   " : "MISSED", text(kept, "%.1f").c_str());
            // A port that stays busy is tried again every third round of the
            // 2 s retry tick (a socket, a failed bind, a close), so that it
            // serves within 10 s once free.
            std::printf("%5d ports: %s under 1 %% of a core with %d ports waiting, serving within 10 s once free "
                        "(%s %%, %s s)\n",
                        f.ports,
                        f.waitingIdleCpuPercent < 1 && f.waitingBackSeconds < 10 ? "met   " : "MISSED",
                        f.waitingPorts, text(f.waitingIdleCpuPercent, "%.2f").c_str(),
                        text(f.waitingBackSeconds, "%.2f").c_str());
            // A busy port costs what a free one does: the held half delays
            // the other half by little more than the noise of a restart.
            const bool heldCostNothing = f.heldRestartServing == static_cast<size_t>(f.ports - f.waitingPorts) &&
                                         f.heldRestartSeconds <= 1.5 * f.restartSeconds + 1;
            std::printf("%5d ports: %s with %d ports held elsewhere at a restart, the others serve as soon as with "
                        "none held (%s s, none held %s s)\n",
                        f.ports, heldCostNothing ? "met   " : "MISSED", f.waitingPorts,
                        text(f.heldRestartSeconds, "%.2f").c_str(), text(f.restartSeconds, "%.2f").c_str());
            good = good && complete;
            if (f.ports >= 1999) {
                std::printf("%5d ports: %s under 400 MiB over QUIC (%s MiB)\n", f.ports,
                            f.quic.rssKiB >= 0 && f.quic.rssKiB < 400 * 1024 ? "met   " : "MISSED",
                            text(f.quic.rssKiB / 1024.0, "%.0f").c_str());
                // Ports another program holds wait; the rest serve as soon.
                std::printf(
                    "%5d ports: %s forwarded in under 10 s, serving again within 10 s of a restart, "
                    "beside %d held ports too (%s s)\n",
                    f.ports,
                    f.forwardSeconds < 10 && f.restartSeconds < 10 && f.heldRestartSeconds < 10 ? "met   " : "MISSED",
                    f.waitingPorts, text(f.heldRestartSeconds, "%.2f").c_str());
            }
        }
        return good ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zantaro-scale-bench: %s\n", e.what());
        return 1;
    }
}
