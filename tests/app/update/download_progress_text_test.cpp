// The progress popup's status line and percentage as a table.
#include "update/download_progress_text.h"

#include "app/support/qt_gtest.h"

#include <gtest/gtest.h>

#include <limits>

namespace zantaro::update {
namespace {

constexpr int64_t MiB = 1048576;

TEST(DownloadProgressText, RemainingTime) {
    struct Case {
        int64_t written, total;
        double elapsed;
        const char* text;
    };
    const Case cases[] = {
        {50 * MiB, 50 * MiB, 3, "Done"},
        {10 * MiB, 50 * MiB, 10, "1 minutes remaining"},  // 40 s rounds to one minute
        {10 * MiB, 100 * MiB, 10, "2 minutes remaining"},  // 90 s: half away from zero
        {1000, 3990, 10, "31 seconds remaining"},          // 29.9 s: 30, plus one
        {1000, 1001, 1, "1 seconds remaining"},
        {0, 50 * MiB, 10, ""},  // nothing yet: no speed to go by
        {10, 50, 0, ""},        // no time passed
        {10, 50, -1, ""},
        {10, 50, std::numeric_limits<double>::quiet_NaN(), ""},
        {10, -1, 5, ""},        // no length
        {60, 50, 5, ""},        // more than announced
    };
    for (const Case& c : cases) {
        EXPECT_EQ(remainingTimeText(c.written, c.total, c.elapsed), QString::fromLatin1(c.text))
            << c.written << " of " << c.total << " after " << c.elapsed;
    }
}

TEST(DownloadProgressText, StatusAndPercent) {
    struct Case {
        int64_t written, total;
        double elapsed;
        bool indeterminate;
        int percent;
        const char* status;
    };
    const Case cases[] = {
        {10 * MiB, 50 * MiB, 10, false, 18, "10.00 MB / 50.00 MB - 1 minutes remaining"},
        {50 * MiB, 50 * MiB, 10, false, 90, "50.00 MB / 50.00 MB - Done"},
        {1, 3, 0, false, 30, "0.00 MB / 0.00 MB"},
        {3 * MiB / 2, -1, 2, true, 0, "1.50 MB"},
        {3 * MiB / 2, 0, 2, true, 0, "1.50 MB"},
        {2 * MiB, MiB, 2, true, 0, "2.00 MB"},  // past the announced length
        {-5, -1, 2, true, 0, "0.00 MB"},
    };
    for (const Case& c : cases) {
        const DownloadProgress progress = describeProgress(c.written, c.total, c.elapsed);
        EXPECT_EQ(progress.indeterminate, c.indeterminate) << c.status;
        EXPECT_EQ(progress.percent, c.percent) << c.status;
        EXPECT_EQ(progress.status, QString::fromLatin1(c.status));
    }
}

}  // namespace
}  // namespace zantaro::update
