/*
 * Checks that a device id derived from machine-id text is an upper-case version 4 UUID. The id
 * must stay the same for equivalent inputs, differ between inputs and not reveal the machine id.
 * Malformed text must be refused, and deviceIdFromFile and deviceId must give the same id as
 * deviceIdFromMachineId.
 */
#include "device_id.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace zantaro::platform {
namespace {

const std::string kMachineId = "3d1219c7c4c5404aaa1f6d2a48adfda4";

TEST(DeviceId, IsAnUpperCaseVersion4UuidText) {
    // A single trailing newline is accepted, as a machine-id file ends with one.
    auto id = deviceIdFromMachineId(kMachineId + "\n");
    ASSERT_TRUE(id);
    // The third group must start with 4 (the version), and the fourth group must start with 8, 9,
    // A or B (the variant).
    EXPECT_TRUE(
        std::regex_match(*id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << *id;
}

TEST(DeviceId, IsStableAndNeverShowsTheMachineId) {
    auto id = deviceIdFromMachineId(kMachineId);
    ASSERT_TRUE(id);
    EXPECT_EQ(deviceIdFromMachineId(kMachineId + "\n"), id);
    // The upper-case spelling of the same digits yields the same id, so the case of the hex digits
    // does not matter.
    EXPECT_EQ(deviceIdFromMachineId("3D1219C7C4C5404AAA1F6D2A48ADFDA4"), id);

    std::string bare = *id;
    std::erase(bare, '-');
    // Slides an 8-character window in steps of 4 (i = 0, 4, …, 24: seven windows). No upper-cased
    // window may appear in the id with its dashes removed.
    for (size_t i = 0; i + 8 <= kMachineId.size(); i += 4) {
        std::string piece = kMachineId.substr(i, 8);
        for (auto& c : piece) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(bare.find(piece), std::string::npos) << piece;
    }
}

TEST(DeviceId, DiffersBetweenMachines) {
    EXPECT_NE(deviceIdFromMachineId(kMachineId), deviceIdFromMachineId("00000000000000000000000000000001"));
}

TEST(DeviceId, RefusesMalformedMachineIds) {
    // Each of these is refused: empty text, a lone newline, one digit short, one digit extra, a
    // non-hex character, the dashed form and two trailing newlines.
    for (const char* text : {"", "\n", "3d1219c7c4c5404aaa1f6d2a48adfda", "3d1219c7c4c5404aaa1f6d2a48adfda4a",
                             "3d1219c7c4c5404aaa1f6d2a48adfdz4", "3d1219c7-c4c5-404a-aa1f-6d2a48adfda4",
                             "3d1219c7c4c5404aaa1f6d2a48adfda4\n\n"}) {
        EXPECT_FALSE(deviceIdFromMachineId(text)) << text;
    }
}

TEST(DeviceId, ReadsAMachineIdFile) {
    test::TempDir temp;
    const auto file = temp.path() / "machine-id";
    std::ofstream(file) << kMachineId << "\n";
    EXPECT_EQ(deviceIdFromFile(file), deviceIdFromMachineId(kMachineId));
    // A missing file yields no id rather than an error.
    EXPECT_FALSE(deviceIdFromFile(temp.path() / "missing"));
}

TEST(DeviceId, ThisMachineHasOneWhenItHasAMachineId) {
    if (!std::filesystem::exists("/etc/machine-id")) GTEST_SKIP() << "no /etc/machine-id here";
    EXPECT_EQ(deviceId(), deviceIdFromFile("/etc/machine-id"));
}

}  // namespace
}  // namespace zantaro::platform
