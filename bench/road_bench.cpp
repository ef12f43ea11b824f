// zantaro-road-bench: one forwarded port end to end against the stand-in
// service (client -> local port -> QUIC or direct upstream -> bulk or echo
// destination), as a SOCKS5 client and as an HTTP CONNECT client, each figure
// beside the same one for a client that talks to the destination directly;
// then UDP datagrams echoed through a SOCKS5 UDP association. The core runs in
// a process of its own so its peak memory is its own.
//
//   zantaro-road-bench [--bytes N] [--samples N] [--connections N] [--each N]
//   zantaro-road-bench --first-byte-only 1 [--samples N] [--baseline PATH]
//
// The second form measures connect to first byte alone: through the core's two
// paths beside each upstream alone, so the core's own hop shows, and with
// --baseline (another build's zantaro-road-bench) through that build's core
// too, in the same run.
#include "bench_clients.h"
#include "bench_udp.h"
#include "core_process.h"
#include "first_byte_run.h"
#include "quic_upstream_alone.h"

#include "testbed/testbed.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace zantaro;

struct Settings {
    // Defaults are 512 MiB per bulk transfer, 500 timed samples, and 1000 concurrent connections
    // of 64 KiB each.
    uint64_t bytes = 512ull * 1024 * 1024;
    int samples = 500;
    int connections = 1000;
    size_t each = 64 * 1024;
    bool firstByteOnly = false;
    std::string baseline;  // another build's road benchmark, whose core is measured beside ours
};

Settings parse(int argc, char** argv) {
    Settings settings;
    // Options come in name-value pairs from argv[1]. A trailing name with no value is skipped
    // because i + 1 < argc fails, and an unlisted name throws, which main reports before exiting
    // with 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--bytes") {
            settings.bytes = std::stoull(value);
        } else if (option == "--samples") {
            settings.samples = std::stoi(value);
        } else if (option == "--connections") {
            settings.connections = std::stoi(value);
        } else if (option == "--each") {
            settings.each = std::stoul(value);
        } else if (option == "--first-byte-only") {
            // Any value other than "0" turns it on, so "1", "yes" and "true" all select the
            // first-byte form.
            settings.firstByteOnly = value != "0";
        } else if (option == "--baseline") {
            settings.baseline = value;
        } else {
            throw std::invalid_argument("unknown option " + option);
        }
    }
    return settings;
}

// Takes the values by copy, so sorting leaves the caller's samples unchanged. The index is
// fraction times count, truncated and clamped to the last element: with 500 samples, 0.5 picks
// index 250 and 0.99 picks 495. With 50 samples, 0.99 gives 49.5, truncated to 49.
double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const size_t index =
        std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
    return values[index];
}

// Rates are kept in bit/s and divided by 1e9 only when printed as Gbit/s.
struct Figures {
    double download = 0;  // bit/s
    double upload = 0;
    double firstByteMedian = 0;  // µs
    double firstByteP99 = 0;
    double concurrent = 0;         // s
    std::vector<double> parallel;  // bit/s of each of four side-by-side downloads
};

// Runs one route pair through the TCP steps in a fixed order, logging each step to stderr. The
// steps are download, four parallel downloads of half the byte count each, upload,
// connect-to-first-byte on the echo route, and the many-connection fetch on the bulk route.
Figures measure(const char* name, const bench::Route& bulk, const bench::Route& echo, const Settings& settings) {
    Figures figures;
    auto step = [name](const char* what) { std::fprintf(stderr, "[%s] %s\n", name, what); };
    step("warming up");
    bench::concurrentFetch(bulk, 4, 4096);  // warm: the QUIC connection is dialled here
    step("download");
    figures.download = bench::downloadBitsPerSecond(bulk, settings.bytes);
    step("four parallel downloads");
    figures.parallel = bench::parallelDownloadBitsPerSecond(bulk, 4, settings.bytes / 2);
    step("upload");
    figures.upload = bench::uploadBitsPerSecond(bulk, settings.bytes);
    step("connect to first byte");
    // These 20 connects are made and their results dropped, so only the later samples are timed.
    bench::connectToFirstByte(echo, 20);
    const auto samples = bench::connectToFirstByte(echo, settings.samples);
    figures.firstByteMedian = percentile(samples, 0.5);
    figures.firstByteP99 = percentile(samples, 0.99);
    step("concurrent connections");
    figures.concurrent = bench::concurrentFetch(bulk, settings.connections, settings.each);
    return figures;
}

// Columns follow the header printed in main: straight to the destination, QUIC core, direct core,
// then HTTP CONNECT core, with the unit last.
void row(const char* label, const char* unit, double direct, double quic, double socks, double http) {
    std::printf("%-34s %14.2f %14.2f %14.2f %14.2f  %s\n", label, direct, quic, socks, http, unit);
}

// Datagrams of this many payload bytes, echoed one after another.
constexpr size_t kDatagramPayload = 512;

// Prints the median and 99th percentile of the round trips, then the first datagram's figure, all
// in microseconds.
void udpRow(const char* label, const bench::UdpFigures& figures) {
    std::printf("%-34s %14.2f %14.2f %14.2f  us\n", label, percentile(figures.roundTrips, 0.5),
                percentile(figures.roundTrips, 0.99), figures.firstDatagram);
}

}  // namespace

int main(int argc, char** argv) {
    // With --core and five values, the program serves a core instead of benchmarking. argv[2..4]
    // and argv[6] fill the core's options in order, and argv[5] equal to "quic" picks the QUIC
    // path. This check runs before parse, which would throw on --core as an unknown option.
    if (argc >= 7 && std::strcmp(argv[1], "--core") == 0) {
        return bench::serveCore({argv[2], argv[3], argv[4], std::strcmp(argv[5], "quic") == 0, argv[6]});
    }
    try {
        const Settings settings = parse(argc, argv);
        bench::raiseDescriptorLimit();

        testbed::Options options;
        options.upstreams = 1;
        options.threads = 4;
        testbed::Testbed stand(options);
        stand.start();
        const auto& proxy = stand.proxyOnUpstream(0);
        // The fields are, in order, the upstream's address, the proxy login, quic set to true, and
        // the service's REST base URL. quic stays set for the first two cores and is cleared
        // before the third.
        bench::CoreOptions core{stand.upstream(0).address(), proxy.username, proxy.password, true, stand.restBaseUrl()};
        // The first-byte form starts none of the cores below; it stops the testbed and returns
        // firstByteRun's code.
        if (settings.firstByteOnly) {
            const int code = bench::firstByteRun(stand, core, settings.baseline, settings.samples);
            stand.stop();
            return code;
        }
        // quicCore and httpCore start with identical options. They differ only in how they are
        // driven below: SOCKS5 through throughPort, or HTTP CONNECT through throughHttpConnect.
        bench::CoreProcess quicCore(core);
        bench::CoreProcess httpCore(core);
        core.quic = false;
        bench::CoreProcess directCore(core);

        const auto straightBulk = bench::straightTo(stand.bulkEndpoint());
        const auto straightEcho = bench::straightTo(stand.echoEndpoint());
        const Figures direct = measure("destination", straightBulk, straightEcho, settings);
        const Figures quic = measure("QUIC", bench::throughPort(quicCore.port(), testbed::names::Bulk),
                                     bench::throughPort(quicCore.port(), testbed::names::Echo), settings);
        // Held in `socks`, but these are the direct core's figures, printed under "via direct".
        const Figures socks = measure("direct", bench::throughPort(directCore.port(), testbed::names::Bulk),
                                      bench::throughPort(directCore.port(), testbed::names::Echo), settings);
        const Figures http =
            measure("HTTP CONNECT via QUIC", bench::throughHttpConnect(httpCore.port(), testbed::names::Bulk),
                    bench::throughHttpConnect(httpCore.port(), testbed::names::Echo), settings);
        std::fprintf(stderr, "[UDP] round trips\n");
        const auto echoUdp = stand.udpEchoEndpoint();
        // Port 0 with no name gives the row printed as "straight to the echo". The other two rows
        // go through each core's port, naming the UDP echo. All three send settings.samples
        // datagrams of 512 bytes.
        const auto udpStraight = bench::udpRoundTrips(0, {}, echoUdp, settings.samples, kDatagramPayload);
        const auto udpQuic =
            bench::udpRoundTrips(quicCore.port(), testbed::names::UdpEcho, echoUdp, settings.samples, kDatagramPayload);
        const auto udpDirect = bench::udpRoundTrips(directCore.port(), testbed::names::UdpEcho, echoUdp,
                                                    settings.samples, kDatagramPayload);
        // The upstream's own share: the same connects straight to its SOCKS5 server.
        std::fprintf(stderr, "[upstream alone] connect to first byte\n");
        // Same echo destination and login as through the cores, but this route targets the
        // upstream's own port, so no core sits in the path.
        const bench::Route upstreamEcho{
            stand.upstream(0).port(), testbed::names::Echo, {}, proxy.username, proxy.password};
        bench::connectToFirstByte(upstreamEcho, 20);
        const auto upstreamSamples = bench::connectToFirstByte(upstreamEcho, settings.samples);
        // Its constructor throws if the QUIC connection or the login fails, which ends the whole
        // run through the catch below.
        bench::QuicUpstreamAlone quicAlone(stand.upstream(0).port(), proxy.username, proxy.password,
                                           testbed::names::Echo);
        std::vector<double> quicAloneSamples;
        // Of the 20 + samples calls, the first 20 are timed but dropped, matching the 20 discarded
        // connects on the other routes.
        for (int i = 0; i < 20 + settings.samples; ++i) {
            const double micros = quicAlone.firstByteMicros();
            if (i >= 20) quicAloneSamples.push_back(micros);
        }
        // Each core is stopped only after every step that uses it, the UDP rounds included. Peak
        // RSS arrives in KiB and is divided by 1024 to give MiB.
        const double quicRss = static_cast<double>(quicCore.stopAndPeakRssKiB()) / 1024.0;
        const double socksRss = static_cast<double>(directCore.stopAndPeakRssKiB()) / 1024.0;
        const double httpRss = static_cast<double>(httpCore.stopAndPeakRssKiB()) / 1024.0;
        const auto counters = stand.counters();
        stand.stop();

        std::printf(
            "one port end to end on loopback: %llu bytes per stream, %d connect samples, "
            "%d concurrent connections x %zu bytes\n\n",
            static_cast<unsigned long long>(settings.bytes), settings.samples, settings.connections, settings.each);
        std::printf("%-34s %14s %14s %14s %14s\n", "", "destination", "via QUIC", "via direct", "HTTP via QUIC");
        row("download, one stream", "Gbit/s", direct.download / 1e9, quic.download / 1e9, socks.download / 1e9,
            http.download / 1e9);
        row("upload, one stream", "Gbit/s", direct.upload / 1e9, quic.upload / 1e9, socks.upload / 1e9,
            http.upload / 1e9);
        // measure() asks for four side-by-side downloads, so one row is printed for each of the
        // four.
        for (size_t i = 0; i < 4; ++i) {
            const std::string label = "parallel download " + std::to_string(i + 1) + " of 4";
            row(label.c_str(), "Gbit/s", direct.parallel[i] / 1e9, quic.parallel[i] / 1e9, socks.parallel[i] / 1e9,
                http.parallel[i] / 1e9);
        }
        row("connect to first byte, median", "us", direct.firstByteMedian, quic.firstByteMedian, socks.firstByteMedian,
            http.firstByteMedian);
        row("connect to first byte, p99", "us", direct.firstByteP99, quic.firstByteP99, socks.firstByteP99,
            http.firstByteP99);
        row("concurrent connections, all done", "s", direct.concurrent, quic.concurrent, socks.concurrent,
            http.concurrent);
        std::printf("%-34s %14s %14.2f %14.2f %14.2f  MiB\n", "peak RSS of the core process", "-", quicRss, socksRss,
                    httpRss);
        std::printf("\nUDP echo, %zu-byte payloads, %d datagrams one after another:\n", kDatagramPayload,
                    settings.samples);
        std::printf("%-34s %14s %14s %14s\n", "", "median", "p99", "first");
        udpRow("straight to the echo", udpStraight);
        udpRow("association via QUIC", udpQuic);
        udpRow("association via direct", udpDirect);
        std::printf(
            "\nconnect to first byte straight to the upstream's SOCKS5 server (no core): median %.2f us, "
            "p99 %.2f us\n",
            percentile(upstreamSamples, 0.5), percentile(upstreamSamples, 0.99));
        std::printf(
            "connect to first byte on a stream straight to the upstream's QUIC server (no core): median %.2f us, "
            "p99 %.2f us\n",
            percentile(quicAloneSamples, 0.5), percentile(quicAloneSamples, 0.99));
        // Subtracts each path's upstream-alone median from the core's median on the same path. The
        // QUIC core is compared with the bare QUIC stream, and the direct core with the bare
        // SOCKS5 server. For example, 900 us against 700 us prints +200.
        std::printf(
            "the core's hop on the first byte (its median minus its upstream alone's): QUIC +%.0f us, "
            "direct +%.0f us\n",
            quic.firstByteMedian - percentile(quicAloneSamples, 0.5),
            socks.firstByteMedian - percentile(upstreamSamples, 0.5));
        std::printf("\nQUIC connections dialled by the cores: %llu\n",
                    static_cast<unsigned long long>(counters.quicConnections));

        std::printf("\ngoals:\n");
        // Takes the smaller of download and upload, so both directions must reach 1e9 bit/s.
        std::printf("  one QUIC stream >= 1 Gbit/s:                 %s (down %.2f, up %.2f)\n",
                    std::min(quic.download, quic.upload) >= 1e9 ? "met" : "MISSED", quic.download / 1e9,
                    quic.upload / 1e9);
        // minmax_element returns the smallest element first, so slowest binds to the minimum. The
        // goal holds when the fastest is at most twice the slowest: 1.2 and 2.3 Gbit/s pass, while
        // 1.0 and 2.1 miss.
        const auto [slowest, fastest] = std::minmax_element(quic.parallel.begin(), quic.parallel.end());
        std::printf("  four QUIC streams within 2x of each other:   %s (slowest %.2f, fastest %.2f)\n",
                    *fastest <= 2 * *slowest ? "met" : "MISSED", *slowest / 1e9, *fastest / 1e9);
        std::printf("  direct path >= half of direct-to-destination: %s (down %.0f%%, up %.0f%%)\n",
                    socks.download >= direct.download / 2 && socks.upload >= direct.upload / 2 ? "met" : "MISSED",
                    100 * socks.download / direct.download, 100 * socks.upload / direct.upload);
        // Only the QUIC difference against straight-to-destination decides met or missed; the
        // direct path's difference is printed beside it for reference.
        std::printf("  added median connect-to-first-byte < 1 ms:  %s (QUIC +%.0f us, direct +%.0f us)\n",
                    quic.firstByteMedian - direct.firstByteMedian < 1000 ? "met" : "MISSED",
                    quic.firstByteMedian - direct.firstByteMedian, socks.firstByteMedian - direct.firstByteMedian);
        // The largest of the three cores' peaks must stay under 64 MiB.
        std::printf("  %d connections in < 64 MiB RSS:           %s (QUIC %.1f MiB, direct %.1f MiB, HTTP %.1f MiB)\n",
                    settings.connections, std::max({quicRss, socksRss, httpRss}) < 64 ? "met" : "MISSED", quicRss,
                    socksRss, httpRss);
        // A missed goal still exits with 0; only an exception ends the run with 1.
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zantaro-road-bench: %s\n", e.what());
        return 1;
    }
}
