// What of a line from outside reaches root's log raw: the table every log
// that carries outside text answers to, through the updater's log.
#include "root_log.h"
#include "support/log_text_cases.h"

#include <gtest/gtest.h>

#include <string>

namespace zantaro::updater {
namespace {

TEST(RootLog, NoOutsideByteReachesTheLogRaw) {
    for (const auto& c : test::logTextCases()) {
        SCOPED_TRACE(c.name);
        std::string written;
        writeRootLog([&](std::string_view line) { written = line; }, c.outside);
        EXPECT_EQ(written, c.written);
    }
}

}  // namespace
}  // namespace zantaro::updater
