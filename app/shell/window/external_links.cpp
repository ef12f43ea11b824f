#include "shell/window/external_links.h"

#include "program_start.h"
#include "shell/base/main_thread.h"
#include "shell/state/web_pages.h"
#include "threads/executors.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QSocketNotifier>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace zantaro::shell {
namespace {

// An opener that fails does so at once (xdg-open finds no browser, the
// browser it names cannot start); one that runs the browser in the
// foreground (xdg-open without a desktop's own opener) ends only with the
// browser, and how that ends says nothing of the link.
constexpr std::chrono::seconds kOpenerVerdictTime{20};

struct Opener {
    QString program = QStringLiteral("xdg-open");
    std::optional<std::string> searchPath;
};

std::mutex openerMutex;
Opener opener;
std::atomic<bool> watchWithoutPidfd{false};

Opener currentOpener() {
    std::lock_guard lock(openerMutex);
    return opener;
}

void linkNotOpened(const QUrl& url, const QString& why) {
    WebPages::tellUnopened(url, why);
    runOnMainThread([url] { WebPages::shared().showUnopened(url); });
}

// A failure that came within kOpenerVerdictTime of the start is the link's.
bool failedOnTheLink(int status, std::chrono::milliseconds ran) {
    return status != 0 && ran < kOpenerVerdictTime;
}

// Waits, on the main thread, for a started opener to end; reaps it, and
// tells of a failure that came within kOpenerVerdictTime. Meanwhile the
// window says that the browser is being opened.
class OpenerWatch : public QObject {
public:
    OpenerWatch(platform::WatchedProgram opener, QString name, QUrl url)
        : opener_(opener), name_(std::move(name)), url_(std::move(url)),
          ended_(opener.endFd, QSocketNotifier::Read, this),
          opening_(WebPages::shared().beginOpening(url_, kOpenerVerdictTime)) {
        running_.start();
        connect(&ended_, &QSocketNotifier::activated, this, [this] { reap(); });
    }

private:
    void reap() {
        ended_.setEnabled(false);
        const int status = platform::reapWatched(opener_);
        WebPages::shared().endOpening(opening_);
        if (failedOnTheLink(status, std::chrono::milliseconds(running_.elapsed()))) {
            linkNotOpened(url_, QStringLiteral("%1 ended with status %2").arg(name_).arg(status));
        }
        deleteLater();
    }

    platform::WatchedProgram opener_;
    QString name_;
    QUrl url_;
    QSocketNotifier ended_;
    quint64 opening_;
    QElapsedTimer running_;
};

// Without a pidfd (a kernel before 5.3) nothing wakes the event loop when
// the opener ends: a thread of the short jobs' pool waits for it instead,
// for as long as it runs (with a foreground browser, as long as the
// browser), and tells of its end as the watch does.
void waitOnAPoolThread(const platform::WatchedProgram& started, const QString& name, const QUrl& url) {
    const auto since = std::chrono::steady_clock::now();
    auto opening = std::make_shared<std::atomic<quint64>>(0);
    // Both run on the main thread, in this order (dropped with no application).
    runOnMainThread([opening, url] { opening->store(WebPages::shared().beginOpening(url, kOpenerVerdictTime)); });
    executors::shortJobs().start([started, name, url, since, opening] {
        const int status = platform::reapWatched(started);
        const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
        runOnMainThread([opening] { WebPages::shared().endOpening(opening->load()); });
        if (failedOnTheLink(status, ran)) linkNotOpened(url, QStringLiteral("%1 ended with status %2").arg(name).arg(status));
    });
}

void watch(const platform::WatchedProgram& started, const QString& name, const QUrl& url) {
    if (started.endFd < 0 || !QCoreApplication::instance() || watchWithoutPidfd) {
        waitOnAPoolThread(started, name, url);
        return;
    }
    runOnMainThread([started, name, url] { new OpenerWatch(started, name, url); });
}

}  // namespace

bool openLink(const QUrl& url) {
    const Opener chosen = currentOpener();
    const auto started = platform::startWatched(chosen.program.toStdString(),
                                                {url.toString(QUrl::FullyEncoded).toStdString()}, chosen.searchPath);
    if (!started) {
        linkNotOpened(url, QString::fromStdString(started.error()));
        return false;
    }
    watch(*started, chosen.program, url);
    return true;
}

void watchOpenersWithoutPidfdForTesting(bool without) {
    watchWithoutPidfd = without;
}

void openLinksThrough(const QString& program, std::optional<std::string> searchPath) {
    {
        std::lock_guard lock(openerMutex);
        opener = Opener{program, std::move(searchPath)};
    }
    // One receiver for the run.
    static auto* links = new ExternalLinks;
    for (const char* scheme : {"http", "https"}) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), links, "openUrl");
    }
}

}  // namespace zantaro::shell
