// A testbed that keeps its state across runs, for demos: the ports it served
// on and its accounts as they changed (tokens issued, favourites, refunds),
// in one JSON file of a state folder. A client that kept its sign-in and its
// forwards from the last run finds the same service at the same addresses.
#pragma once

#include "testbed/testbed.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace zantaro::testbed {

class SavedState {
public:
    // The state file inside `folder`; the folder is made on the first save.
    explicit SavedState(std::filesystem::path folder);

    // The last saved state, or nothing when there is none (a first run). A
    // file that cannot be read as a state is reported through `error`.
    std::optional<nlohmann::json> load(std::string& error) const;

    // The ports of a saved state put into options that name none themselves.
    static void usePorts(const nlohmann::json& state, Options& options);
    // The saved accounts taken over by a started testbed; false when they do
    // not fit its catalogue (the seeded accounts then stay). A state without
    // accounts keeps the seeded ones.
    static bool useAccounts(const nlohmann::json& state, Testbed& testbed);

    // Writes the running testbed's ports and accounts, whole or not at all.
    // Not thread-safe: one thread saves.
    bool save(Testbed& testbed) const;

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path file_;
    // What the last save wrote; an unchanged state is not written again.
    mutable std::string written_;
};

}  // namespace zantaro::testbed
