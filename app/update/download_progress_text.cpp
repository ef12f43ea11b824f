/*
 * Turns byte counts and elapsed time into the popup's percentage and status line. describeProgress
 * builds the sizes and asks remainingTimeText for the time estimate.
 */
#include "update/download_progress_text.h"

#include "shell/base/l10n.h"

#include <cmath>

namespace zantaro::update {
namespace {

constexpr double BytesPerMegabyte = 1048576.0;

QString megabytes(int64_t bytes) {
    return QString::asprintf("%.2f MB", static_cast<double>(bytes) / BytesPerMegabyte);
}

}  // namespace

QString remainingTimeText(int64_t written, int64_t total, double elapsedSeconds) {
    // Counts that do not fit together give no estimate rather than a negative or nonsensical one.
    if (total < 1 || written < 0 || written > total) return {};
    if (written == total) return shell::L10n::Global::titleDone();
    if (written == 0 || !(elapsedSeconds > 0) || !std::isfinite(elapsedSeconds)) return {};
    // The speed is the average since the start. For example, 10 MB in 20 s is 0.5 MB/s, so 40 MB
    // left gives 80 s.
    const double speed = static_cast<double>(written) / elapsedSeconds;
    const double remaining = static_cast<double>(total - written) / speed;
    if (!std::isfinite(remaining)) return {};
    // 80 s rounds to 1 minute. 29 s rounds to 0 and falls through to the seconds line, which shows
    // 30.
    const double minutes = std::round(remaining / 60);
    if (minutes > 0) return shell::L10n::Global::minuteRemaining(QString::asprintf("%.0f", minutes));
    const double seconds = std::round(remaining - minutes * 60) + 1;
    return shell::L10n::Global::secondRemaining(QString::asprintf("%.0f", seconds));
}

DownloadProgress describeProgress(int64_t written, int64_t total, double elapsedSeconds) {
    DownloadProgress progress;
    const int64_t shown = written < 0 ? 0 : written;
    if (total < 1 || written > total) {
        progress.indeterminate = true;
        progress.status = megabytes(shown);
        return progress;
    }
    // Scaled to 90 and truncated, so 45 of 50 MB gives 81.
    progress.percent = static_cast<int>(static_cast<double>(shown) / static_cast<double>(total) * 90);
    progress.status = megabytes(shown) + QStringLiteral(" / ") + megabytes(total);
    const QString remaining = remainingTimeText(shown, total, elapsedSeconds);
    if (!remaining.isEmpty()) progress.status += QStringLiteral(" - ") + remaining;
    return progress;
}

}  // namespace zantaro::update
