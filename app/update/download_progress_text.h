// What the progress popup says about a running download: the percentage and
// the status line with sizes and the remaining time. Pure, so the texts can
// be checked as a table. A length the server did not announce (or any number
// that is not a usable count) gives the indeterminate form: never a negative
// or non-finite number on screen.
#pragma once

#include <QString>

#include <cstdint>

namespace zantaro::update {

struct DownloadProgress {
    bool indeterminate = false;  // no usable total: show activity, not a share
    int percent = 0;             // 0..90: the last 10 belong to unpacking
    QString status;              // "10.00 MB / 50.00 MB - 1 minutes remaining"
};

// `written` and `total` in bytes (`total` < 1 when unknown), `elapsedSeconds`
// since the update started.
DownloadProgress describeProgress(int64_t written, int64_t total, double elapsedSeconds);

// "Done" once everything arrived; else minutes (rounded half away from zero)
// when at least one, else seconds plus one. Empty when no estimate can be made.
QString remainingTimeText(int64_t written, int64_t total, double elapsedSeconds);

}  // namespace zantaro::update
