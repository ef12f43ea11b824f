// zantaro-testbed: the stand-in service on loopback for a person or a script.
// It prints what it serves and runs until SIGINT, SIGTERM or SIGHUP. With a
// state folder it serves on the ports of its last run and keeps its accounts.
#include "testbed/saved_state.h"
#include "testbed/testbed.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>

namespace {

// Help text printed by --help and -h; every other option takes exactly one value, the argument
// after it.
const char* Usage =
    "usage: zantaro-testbed [options]\n"
    "  --address A          address to serve on (127.0.0.1 or ::1; default 127.0.0.1)\n"
    "  --rest-port N        REST API port (default: a free port)\n"
    "  --upstreams N        number of upstream servers (default 3)\n"
    "  --upstream-ports L   comma-separated ports, one per upstream (default: free ports)\n"
    "  --echo-port N, --http-port N, --bulk-port N, --udp-echo-port N\n"
    "                       destination ports (default: free ports)\n"
    "  --proxies N          seeded proxies (default 300, at most 100000), spread over the\n"
    "                       upstreams; about 30 % of them online on each plan\n"
    "  --seed N             catalogue seed (default 20240601)\n"
    "  --threads N          threads of the shared loop (REST API, destinations; default 2);\n"
    "                       each upstream server runs on a thread of its own\n"
    "  --state DIR          keep the ports and the accounts in DIR across runs (ports\n"
    "                       given as options win over the saved ones)\n";

// Parses the whole text as an unsigned decimal: "12x" stops at used 2 of 3 and is refused, "65536"
// against a max of 65535 is refused, and whatever std::stoul throws on (empty text, no digits, out
// of range) is swallowed so that every failure becomes one invalid_argument naming the option.
unsigned long number(const std::string& option, const std::string& text, unsigned long max) {
    try {
        size_t used = 0;
        unsigned long value = std::stoul(text, &used);
        if (used == text.size() && value <= max) return value;
    } catch (const std::exception&) {
    }
    throw std::invalid_argument(option + " needs a number up to " + std::to_string(max) + ", not \"" + text + "\"");
}

// Options go to the Testbed as they are; an empty stateFolder means the run neither loads nor
// saves any state.
struct CommandLine {
    zantaro::testbed::Options options;
    std::string stateFolder;
};

// Walks the arguments in pairs of option and value. A later repeat of an option overwrites the
// earlier one, except --upstream-ports, whose lists add up. --help prints and exits at once, so
// options after it are never looked at.
CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine line;
    zantaro::testbed::Options& options = line.options;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << Usage;
            std::exit(0);
        }
        // Checked before the option's name, so even an unknown option that is last on the line is
        // reported as needing a value.
        if (i + 1 >= argc) throw std::invalid_argument(option + " needs a value (see --help)");
        std::string value = argv[++i];
        if (option == "--address") {
            options.address = value;
        } else if (option == "--rest-port") {
            options.restPort = static_cast<uint16_t>(number(option, value, 65535));
        } else if (option == "--upstreams") {
            options.upstreams = number(option, value, 64);
        } else if (option == "--upstream-ports") {
            // Splits on commas and checks each piece, so "4000,,4001" fails on the empty piece.
            std::stringstream list(value);
            std::string port;
            while (std::getline(list, port, ',')) {
                options.upstreamPorts.push_back(static_cast<uint16_t>(number(option, port, 65535)));
            }
        } else if (option == "--echo-port") {
            options.destinationPorts.echo = static_cast<uint16_t>(number(option, value, 65535));
        } else if (option == "--http-port") {
            options.destinationPorts.http = static_cast<uint16_t>(number(option, value, 65535));
        } else if (option == "--bulk-port") {
            options.destinationPorts.bulk = static_cast<uint16_t>(number(option, value, 65535));
        } else if (option == "--udp-echo-port") {
            options.destinationPorts.udpEcho = static_cast<uint16_t>(number(option, value, 65535));
        } else if (option == "--proxies") {
            options.proxies = number(option, value, zantaro::testbed::Catalogue::kMaxProxies);
        } else if (option == "--seed") {
            // ~0UL lets the seed take any unsigned long.
            options.seed = number(option, value, ~0UL);
        } else if (option == "--threads") {
            options.threads = static_cast<unsigned>(number(option, value, 64));
        } else if (option == "--state") {
            line.stateFolder = value;
        } else {
            throw std::invalid_argument("unknown option " + option + " (see --help)");
        }
    }
    // Given ports decide the count of upstreams whatever the order of the options: "--upstreams 5
    // --upstream-ports 4000,4001" serves 2 upstreams.
    if (!options.upstreamPorts.empty() && options.upstreamPorts.size() != options.upstreams) {
        options.upstreams = options.upstreamPorts.size();
    }
    return line;
}

// How often a testbed with a state folder saves it, so a run that ends
// without a word (the machine stops) loses little.
constexpr timespec SaveInterval{2, 0};

}  // namespace

// Order matters: parse, load any saved state and put its ports into the options, build and start
// the testbed, restore accounts, save once, then wait for a stop signal while saving every
// SaveInterval, save a last time and stop.
int main(int argc, char** argv) {
    // Block the stop signals before any thread starts, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Ignored so that writing to a socket whose peer has gone returns an error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        CommandLine line = parseCommandLine(argc, argv);
        std::optional<zantaro::testbed::SavedState> saved;
        std::optional<nlohmann::json> state;
        if (!line.stateFolder.empty()) {
            saved.emplace(line.stateFolder);
            std::string error;
            // load reports a broken file through error; an empty result with no error leaves
            // nothing to restore, and the run starts on the options alone.
            state = saved->load(error);
            if (!error.empty()) throw std::runtime_error(error + " (remove it to start afresh)");
            // The saved ports are written into the options before the Testbed is built, so start
            // binds them.
            if (state) zantaro::testbed::SavedState::usePorts(*state, line.options);
        }
        zantaro::testbed::Testbed testbed(line.options);
        try {
            testbed.start();
        } catch (const std::exception& error) {
            // Without restored state the error passes on unchanged; with it, the hint names the
            // file, since a saved port may now be in use elsewhere.
            if (!state) throw;
            throw std::runtime_error(std::string(error.what()) + "; the ports are those saved in " +
                                     saved->file().string() + " (remove it to start afresh on free ports)");
        }
        // Accounts can only be restored into a running testbed; a mismatch is a warning and the
        // seeded accounts stay.
        if (state && !zantaro::testbed::SavedState::useAccounts(*state, testbed)) {
            std::cerr << "zantaro-testbed: the saved accounts do not fit this catalogue; the seeded ones serve\n";
        }
        // Saved at once so the file holds this run's ports even if the run ends before the first
        // interval.
        if (saved && !saved->save(testbed)) std::cerr << "zantaro-testbed: cannot write " << saved->file() << "\n";
        std::cout << "zantaro-testbed is serving\n" << testbed.describe() << std::flush;

        int received = 0;
        for (;;) {
            siginfo_t info{};
            // With a state folder this waits at most two seconds and returns -1 on timeout, which
            // leads to a save; without one it waits with no limit. Only a positive signal number
            // ends the loop.
            received = sigtimedwait(&stopSignals, &info, saved ? &SaveInterval : nullptr);
            if (received > 0) break;
            if (saved) saved->save(testbed);
        }
        // Only the three blocked signals can arrive here, so anything but SIGINT or SIGHUP is
        // SIGTERM.
        const char* name = received == SIGINT ? "SIGINT" : received == SIGHUP ? "SIGHUP" : "SIGTERM";
        std::cout << "stopping on " << name << "\n" << std::flush;
        // Saved before stop so that account changes up to the signal are kept.
        if (saved && !saved->save(testbed)) std::cerr << "zantaro-testbed: cannot write " << saved->file() << "\n";
        testbed.stop();
        std::cout << "stopped\n" << std::flush;
        return 0;
    } catch (const std::exception& error) {
        // Any failure in parsing, loading or starting ends the run with status 1.
        std::cerr << "zantaro-testbed: " << error.what() << "\n";
        return 1;
    }
}
