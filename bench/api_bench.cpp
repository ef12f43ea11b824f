// zantaro-api-bench: requests per second of the local HTTP API's
// "/api/port_status" with parallel keep-alive clients. The core runs in this
// process; its forwards are made through the API itself from the stand-in
// service, so the status lists real ports.
//
//   zantaro-api-bench [--clients N] [--seconds N] [--forwards N]
#include "api_server/api_server.h"
#include "local_api.h"
#include "mgr/registry.h"
#include "runtime.h"
#include "settings.h"
#include "support/free_ports.h"
#include "support/temp_dir.h"
#include "testbed/testbed.h"
#include "utils/logger.h"

#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zantaro;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using bench::getOnce;

// Defaults used when the command line leaves a value out.
struct Settings {
    int clients = 50;
    int seconds = 5;
    int forwards = 20;
};

// Reads options in pairs. A last option with no value after it is ignored, std::stoi throws on a
// value that is not a number, and an unknown option throws. main turns each of these throws into a
// message and exit code 1.
Settings parse(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const int value = std::stoi(argv[i + 1]);
        if (option == "--clients") {
            settings.clients = value;
        } else if (option == "--seconds") {
            settings.seconds = value;
        } else if (option == "--forwards") {
            settings.forwards = value;
        } else {
            throw std::invalid_argument("unknown option " + option);
        }
    }
    return settings;
}

// Throughput and latency percentiles in microseconds over the measured window, plus the failures
// counted in it.
struct Load {
    double requestsPerSecond = 0;
    double p50Us = 0;
    double p99Us = 0;
    uint64_t failures = 0;
};

// One client sending `request` again and again on a keep-alive connection
// until `stop`, or on a new connection each time when the request asks to
// close (its latency then includes the connect). Latencies and failures
// count only while `measuring`; a broken connection, or a reply that ends a
// kept-alive one, is a failure and the client connects again (it ends when
// it cannot).
void keepRequesting(uint16_t port, const http::request<http::empty_body>& request, const std::atomic<bool>& measuring,
                    const std::atomic<bool>& stop, std::atomic<uint64_t>& failures, std::vector<double>& latencies) {
    // Each client thread has its own io_context and uses blocking calls only.
    asio::io_context io;
    const tcp::endpoint server{asio::ip::make_address("127.0.0.1"), port};
    const bool eachOnItsOwn = !request.keep_alive();
    tcp::socket socket(io);
    beast::flat_buffer buffer;
    boost::system::error_code error;
    // A failed first connect is left in `error`, so the loop's first round connects again. It is
    // not counted, because measuring is still off then.
    if (!eachOnItsOwn) socket.connect(server, error);
    while (!stop) {
        // The clock starts before any reconnect, so a reconnect's time falls inside that request's
        // latency.
        const auto began = Clock::now();
        if (error || eachOnItsOwn) {
            if (error && measuring) ++failures;
            socket = tcp::socket(io);
            buffer.clear();
            socket.connect(server, error);
            // A failed connect ends this client for good. The latencies it has gathered stay.
            if (error) return;
        }
        http::write(socket, request, error);
        http::response<http::string_body> response;
        // The read is skipped after a failed write. The error then carries into the next round,
        // which counts it and reconnects.
        if (!error) http::read(socket, buffer, response, error);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - began).count();
        // A server that closes a kept-alive connection makes this round an error. The request is
        // dropped and counted as a failure at the next round's reconnect.
        if (!error && !response.keep_alive() && !eachOnItsOwn) error = asio::error::eof;
        // Requests outside the window and failed requests leave no sample.
        if (!measuring || error) continue;
        // A non-200 answer counts as a failure but still adds its latency, so it also counts in
        // requests per second.
        if (response.result_int() != 200) ++failures;
        latencies.push_back(us);
    }
}

// `clients` clients, each sending `target` again and again with keep-alive,
// or each time on a new connection; only the requests that end inside the
// measured window count.
Load hammer(uint16_t port, const std::string& target, int clients, std::chrono::seconds window,
            bool keepAlive = true) {
    std::atomic<bool> measuring{false};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> failures{0};
    // One vector per client, each written by one thread only and read after the joins, so no lock
    // is needed.
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, "127.0.0.1");
    request.keep_alive(keepAlive);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back(
            [&, i] { keepRequesting(port, request, measuring, stop, failures, latencies[static_cast<size_t>(i)]); });
    }
    // A half-second warm-up before measuring, so connection setup is not measured in keep-alive
    // runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every client connected and warm
    measuring = true;
    const auto began = Clock::now();
    std::this_thread::sleep_for(window);
    measuring = false;
    // Uses the measured length rather than the nominal window, since sleep_for can overrun.
    const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
    stop = true;
    for (auto& thread : threads) thread.join();

    std::vector<double> all;
    for (const auto& mine : latencies) all.insert(all.end(), mine.begin(), mine.end());
    if (all.empty()) throw std::runtime_error("no request was answered");
    std::sort(all.begin(), all.end());
    Load load;
    // Example: 100,000 answered requests in 5.0 s gives 20,000 req/s.
    load.requestsPerSecond = static_cast<double>(all.size()) / elapsed;
    // With 1000 sorted samples this is the one at index 500.
    load.p50Us = all[all.size() / 2];
    // With 1000 samples the index is 990. With one sample, min(0, 0) keeps the index at 0.
    load.p99Us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    load.failures = failures;
    return load;
}

void row(const char* label, const Load& load) {
    std::printf("%-22s %12.0f req/s   p50 %8.1f us   p99 %8.1f us   failed %llu\n", label, load.requestsPerSecond,
                load.p50Us, load.p99Us, static_cast<unsigned long long>(load.failures));
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Settings settings = parse(argc, argv);
        // Discards the core's log lines so they do not mix with the bench's output.
        core::log::setSinkForTesting([](core::log::Stream, std::string_view) {});  // the core's lines are noise here

        testbed::Options options;
        options.upstreams = 1;
        options.threads = 2;
        testbed::Testbed stand(options);
        stand.start();

        const test::TempDir folder;
        if (folder.path().empty()) throw std::runtime_error("no temporary folder");
        auto& core = core::Settings::instance();
        core.serviceBaseUrl.set(stand.restBaseUrl());
        core.accessToken.set(stand.demoAccount().accessToken);
        core.deviceInfo.set(R"({"device":"bench"})");
        core.dataFilePath.set(folder.file("CORESQ"));
        // A run of `forwards` free ports for the forwards.
        const int64_t start = test::findFreePortRange(settings.forwards);
        core::runBlocking(core::Registry::instance().ChangeSetting(start, settings.forwards, "127.0.0.1:%d"));
        // The API gets its own free port, looked up after the forwards' range.
        const auto apiPort = static_cast<uint16_t>(test::findFreePortRange(1));
        if (!core::api_server::ApiServer::instance().StartHTTP(apiPort)) throw std::runtime_error("StartHTTP failed");

        std::fprintf(stderr, "[api] forwarding %d ports\n", settings.forwards);
        // The forwards are made through the API itself, so the status afterwards lists real ports.
        getOnce(apiPort, "/api/proxy?num=" + std::to_string(settings.forwards));
        const std::string status = getOnce(apiPort, "/api/port_status");
        // Counts newline characters in the status text. The rows are labelled with this count
        // rather than the requested number.
        const long listed = std::count(status.begin(), status.end(), '\n');

        const std::chrono::seconds window(settings.seconds);
        std::fprintf(stderr, "[api] port_status with %ld forwards\n", listed);
        const Load withForwards = hammer(apiPort, "/api/port_status", settings.clients, window);
        // The same status with "?t=2", labelled as JSON in the results.
        const Load withForwardsJson = hammer(apiPort, "/api/port_status?t=2", settings.clients, window);
        // keepAlive false: each request opens its own connection, so its connect time counts.
        const Load connectionEach = hammer(apiPort, "/api/port_status", settings.clients, window, false);
        // Frees every port, so the last run measures an empty status.
        getOnce(apiPort, "/api/port_free?ports=all");
        std::fprintf(stderr, "[api] port_status with no forwards\n");
        const Load empty = hammer(apiPort, "/api/port_status", settings.clients, window);

        // Everything is stopped before the results are printed.
        core::api_server::ApiServer::instance().Stop();
        stand.stop();

        // Results go to stdout and progress to stderr, so stdout can be captured alone.
        std::printf(
            "local API \"/api/port_status\" on loopback: %d clients, keep-alive unless said, %d s each, %u hardware "
            "threads\n\n",
            settings.clients, settings.seconds, std::thread::hardware_concurrency());
        const std::string forwarded = std::to_string(listed) + " forwards, text";
        row(forwarded.c_str(), withForwards);
        row((std::to_string(listed) + " forwards, JSON").c_str(), withForwardsJson);
        row("a connection each", connectionEach);
        row("no forwards, text", empty);
        return 0;
    } catch (const std::exception& e) {
        // Every std::exception, from parsing, setup or a run with no answers, ends here with exit
        // code 1.
        std::fprintf(stderr, "zantaro-api-bench: %s\n", e.what());
        return 1;
    }
}
