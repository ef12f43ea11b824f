/*
 * Compares connect-to-first-byte latency for several subjects: straight to the echo, core children
 * on the QUIC and direct paths, the QUIC and SOCKS5 upstreams alone, and optionally two cores from
 * another executable. Each Subject pairs a label with a sampling function and the microseconds it
 * has collected. Every round takes one sample from each subject in turn, and the first kWarmUp
 * rounds are discarded. The report prints each subject's median and p99. It then works out the
 * core's added hop as median differences against the matching upstream alone, which depends on the
 * order the subjects are pushed.
 */
#include "first_byte_run.h"

#include "bench_clients.h"
#include "quic_upstream_alone.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace zantaro::bench {
namespace {

struct Subject {
    const char* label;
    std::function<double()> sample;
    std::vector<double> micros;
};

// The vector is taken by value so sorting leaves the caller's order alone. The index is
// floor(fraction × size), clamped to the last element: with 100 samples, 0.5 picks index 50 and
// 0.99 picks index 99.
double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const size_t index =
        std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
    return values[index];
}

std::function<double()> through(const Route& route) {
    // The route is captured by copy, so the temporary Route outlives the call; each sample opens
    // one fresh connection.
    return [route] { return connectToFirstByte(route, 1).front(); };
}

constexpr int kWarmUp = 20;

}  // namespace

int firstByteRun(testbed::Testbed& stand, CoreOptions core, const std::string& baseline, int samples) {
    const auto& proxy = stand.proxyOnUpstream(0);
    // `core` is a copy, so switching quic before each CoreProcess starts affects only this run's
    // children.
    core.quic = true;
    CoreProcess quicCore(core);
    core.quic = false;
    CoreProcess directCore(core);
    std::unique_ptr<CoreProcess> baseQuicCore;
    std::unique_ptr<CoreProcess> baseDirectCore;
    if (!baseline.empty()) {
        CoreOptions base = core;
        base.executable = baseline;
        base.quic = true;
        baseQuicCore = std::make_unique<CoreProcess>(base);
        base.quic = false;
        baseDirectCore = std::make_unique<CoreProcess>(base);
    }
    QuicUpstreamAlone quicAlone(stand.upstream(0).port(), proxy.username, proxy.password, testbed::names::Echo);

    std::vector<Subject> subjects;
    subjects.push_back({"straight to the echo", through(straightTo(stand.echoEndpoint())), {}});
    subjects.push_back({"via the core, QUIC path", through(throughPort(quicCore.port(), testbed::names::Echo)), {}});
    subjects.push_back(
        {"QUIC upstream alone (a stream, warm conn.)", [&quicAlone] { return quicAlone.firstByteMicros(); }, {}});
    subjects.push_back(
        {"via the core, direct path", through(throughPort(directCore.port(), testbed::names::Echo)), {}});
    // This subject connects straight to the upstream's SOCKS5 port with the proxy's login,
    // bypassing the core.
    subjects.push_back(
        {"SOCKS5 upstream alone (with its login)",
         through(Route{stand.upstream(0).port(), testbed::names::Echo, {}, proxy.username, proxy.password}),
         {}});
    if (baseQuicCore) {
        subjects.push_back(
            {"baseline core, QUIC path", through(throughPort(baseQuicCore->port(), testbed::names::Echo)), {}});
        subjects.push_back(
            {"baseline core, direct path", through(throughPort(baseDirectCore->port(), testbed::names::Echo)), {}});
    }

    std::fprintf(stderr, "[first byte] %zu subjects, %d samples each, in turn\n", subjects.size(), samples);
    // Taking subjects in turn inside each round spreads any load on the machine over all of them
    // alike.
    for (int round = 0; round < kWarmUp + samples; ++round) {
        for (auto& subject : subjects) {
            const double micros = subject.sample();
            if (round >= kWarmUp) subject.micros.push_back(micros);
        }
    }

    std::printf("connect to first byte on loopback, %d samples each, taken in turn: median, p99 (us)\n", samples);
    for (const auto& subject : subjects) {
        std::printf("  %-44s %10.1f %10.1f\n", subject.label, percentile(subject.micros, 0.5),
                    percentile(subject.micros, 0.99));
    }
    // The indices follow the push order: 1 and 2 are the core and the upstream alone on QUIC, 3
    // and 4 on the direct path, and 5 and 6 the baseline cores.
    auto median = [&subjects](size_t index) { return percentile(subjects[index].micros, 0.5); };
    std::printf("the core's hop (its median minus its upstream alone's): QUIC +%.0f us, direct +%.0f us\n",
                median(1) - median(2), median(3) - median(4));
    if (baseQuicCore) {
        std::printf("the baseline core's hop:                               QUIC +%.0f us, direct +%.0f us\n",
                    median(5) - median(2), median(6) - median(4));
    }
    return 0;
}

}  // namespace zantaro::bench
