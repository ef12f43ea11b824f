/*
 * Checks that the os-release parser handles the quoting the format allows and drops lines that are
 * not assignments. Also checks that system information takes its distribution from the first
 * readable file in a list, and its kernel from the running system even when no such file exists.
 */
#include "system_info.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace zantaro::platform {
namespace {

TEST(OsRelease, ReadsTheQuotingTheFileFormatAllows) {
    const auto values = parseOsRelease(
        "# a comment\n"
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
        "NAME='Debian GNU/Linux'\n"
        "VERSION_ID=12\n"
        "\n"
        "VENDOR_NAME=\"The \\\"Quoted\\\" Project\"\r\n"
        "  ID=debian  \n");
    EXPECT_EQ(values.at("PRETTY_NAME"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(values.at("NAME"), "Debian GNU/Linux");
    EXPECT_EQ(values.at("VERSION_ID"), "12");
    EXPECT_EQ(values.at("VENDOR_NAME"), "The \"Quoted\" Project");
    EXPECT_EQ(values.at("ID"), "debian");
}

// Each case is parsed as a whole input of one line; size 0 shows the line gave no key of any name,
// not only no NAME.
TEST(OsRelease, SkipsLinesThatAreNoAssignment) {
    struct Case {
        const char* line;
    } cases[] = {{"no equals sign"}, {"=value without key"}, {"BAD KEY=x"}, {"NAME=\"open quote"},
                 {"NAME=\"closed\" trailing"}};
    for (const auto& c : cases) {
        const auto values = parseOsRelease(c.line);
        EXPECT_EQ(values.count("NAME"), 0u) << c.line;
        EXPECT_EQ(values.size(), 0u) << c.line;
    }
}

TEST(SystemInfo, TakesTheFirstReadableOsReleaseAndTheKernel) {
    test::TempDir folder;
    std::ofstream(folder.path() / "os-release") << "NAME=\"Test Linux\"\nVERSION_ID=\"7.1\"\n";
    // The missing path comes first, so the values can only come from the second file; that file
    // has no VENDOR_NAME, which leaves vendor empty.
    const auto info = systemInfo({folder.path() / "missing", folder.path() / "os-release"});
    EXPECT_EQ(info.distribution, "Test Linux");
    EXPECT_EQ(info.version, "7.1");
    EXPECT_EQ(info.vendor, "");
    // rfind from position 0 is a starts-with test: the kernel string must begin with Linux and a
    // space.
    EXPECT_EQ(info.kernel.rfind("Linux ", 0), 0u) << info.kernel;
    EXPECT_FALSE(info.machine.empty());
}

TEST(SystemInfo, WithoutOsReleaseStillNamesTheKernel) {
    test::TempDir folder;
    const auto info = systemInfo({folder.path() / "missing"});
    EXPECT_EQ(info.distribution, "");
    EXPECT_EQ(info.version, "");
    EXPECT_FALSE(info.kernel.empty());
}

}  // namespace
}  // namespace zantaro::platform
