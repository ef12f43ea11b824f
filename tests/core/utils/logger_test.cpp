// The core's log lines as the terminal gets them: outside text in a line
// comes out escaped by the table every log answers to, with or without a
// connection's id, and a line the log's own format breaks keeps its break.
#include "support/log_lines.h"
#include "support/log_text_cases.h"
#include "utils/logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zantaro::core {
namespace {

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        log::setSinkForTesting([this](log::Stream stream, std::string_view text) {
            if (stream == log::Stream::Log) lines.emplace_back(text);
        });
    }
    void TearDown() override { log::setSinkForTesting({}); }

    std::vector<std::string> lines;
};

TEST_F(LoggerTest, NoOutsideByteReachesTheLogRaw) {
    const ConnectionId connection = ConnectionId::next();
    for (const auto& c : test::logTextCases()) {
        SCOPED_TRACE(c.name);
        lines.clear();
        log::line(c.outside);
        log::line(connection, c.outside);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.written);
        const auto tagged = test::splitLogLine(lines[1]);
        EXPECT_EQ(tagged.connection, "c" + std::to_string(connection.value()));
        EXPECT_EQ(tagged.text, c.written);
    }
}

TEST_F(LoggerTest, ALineBrokenByItsFormatKeepsItsBreakAndEscapesBothParts) {
    log::brokenLine({}, "IoBind crashed , err : bad\nline\x1b[2J , ", "trace:");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "IoBind crashed , err : bad\\u{000A}line\\u{001B}[2J , \ntrace:");
}

}  // namespace
}  // namespace zantaro::core
