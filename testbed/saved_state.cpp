/*
 * Reads and writes the testbed's saved state, a JSON object with "ports" and "accounts" members.
 * load parses the file. usePorts fills only the option ports still at zero, before a Testbed is
 * built from them. useAccounts hands the accounts to a started testbed. save writes both back
 * through a temporary file that is renamed over the old one.
 */
#include "testbed/saved_state.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace zantaro::testbed {
namespace {

// A missing key, a value that is not an unsigned number, or one above 65535 all give 0, which the
// options read as "pick a free port": 70000 yields 0.
uint16_t portIn(const nlohmann::json& ports, const char* key) {
    const auto found = ports.find(key);
    if (found == ports.end() || !found->is_number_unsigned()) return 0;
    const auto value = found->get<uint64_t>();
    return value <= 65535 ? static_cast<uint16_t>(value) : 0;
}

}  // namespace

SavedState::SavedState(std::filesystem::path folder)
    : folder_(std::move(folder)), file_(folder_ / "testbed-state.json") {}

std::optional<nlohmann::json> SavedState::load(std::string& error) const {
    std::ifstream in(file_);
    // A file that cannot be opened is a first run: no state and no error.
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions off, bad JSON comes back as a discarded value instead of a throw.
    auto state = nlohmann::json::parse(text.str(), nullptr, false);
    if (state.is_discarded() || !state.is_object()) {
        error = file_.string() + " is not a saved state";
        return std::nullopt;
    }
    return state;
}

void SavedState::usePorts(const nlohmann::json& state, Options& options) {
    const auto found = state.find("ports");
    if (found == state.end() || !found->is_object()) return;
    const nlohmann::json& ports = *found;
    if (options.restPort == 0) options.restPort = portIn(ports, "rest");
    auto& destinations = options.destinationPorts;
    if (destinations.echo == 0) destinations.echo = portIn(ports, "echo");
    if (destinations.http == 0) destinations.http = portIn(ports, "http");
    if (destinations.bulk == 0) destinations.bulk = portIn(ports, "bulk");
    if (destinations.udpEcho == 0) destinations.udpEcho = portIn(ports, "udpEcho");
    const auto upstreams = ports.find("upstreams");
    // The saved list is taken only when no ports were given and its length equals the upstream
    // count, since the Testbed constructor throws on a list of another size.
    if (options.upstreamPorts.empty() && upstreams != ports.end() && upstreams->is_array() &&
        upstreams->size() == options.upstreams) {
        for (const auto& port : *upstreams) {
            // A bad entry becomes 0, so that upstream binds a free port while the others keep
            // theirs.
            options.upstreamPorts.push_back(port.is_number_unsigned() && port.get<uint64_t>() <= 65535
                                                ? static_cast<uint16_t>(port.get<uint64_t>())
                                                : 0);
        }
    }
}

bool SavedState::useAccounts(const nlohmann::json& state, Testbed& testbed) {
    // A state with ports alone (one a script prepared) keeps the seeded accounts.
    const auto found = state.find("accounts");
    return found == state.end() || testbed.accounts().restoreState(*found);
}

bool SavedState::save(Testbed& testbed) const {
    nlohmann::json upstreams = nlohmann::json::array();
    for (size_t i = 0; i < testbed.upstreamCount(); ++i) upstreams.push_back(testbed.upstream(i).port());
    const nlohmann::json state = {
        {"ports",
         {{"rest", testbed.restPort()},
          {"upstreams", std::move(upstreams)},
          {"echo", testbed.echoEndpoint().port()},
          {"http", testbed.httpEndpoint().port()},
          {"bulk", testbed.bulkEndpoint().port()},
          {"udpEcho", testbed.udpEchoEndpoint().port()}}},
        {"accounts", testbed.accounts().saveState()},
    };
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    // A new file renamed over the old one: a run that ends in the middle of a
    // save leaves the last state whole.
    const std::string text = state.dump(2) + "\n";
    // written_ is set only after a successful rename, so a failed save is written in full again on
    // the next call.
    if (text == written_) return true;
    const auto temporary = file_.string() + ".tmp";
    // Mode 0600: the file is readable and writable by its owner alone.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // fsync and close run even after a failed write, so the descriptor is always closed. The
    // rename runs only when every earlier step succeeded.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temporary.c_str(), file_.c_str()) == 0;
    if (!ok) {
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    written_ = text;
    return true;
}

}  // namespace zantaro::testbed
