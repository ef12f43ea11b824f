#include "shell/window/external_links.h"

#include "program_start.h"
#include "shell/base/console.h"
#include "shell/base/main_thread.h"
#include "shell/state/web_pages.h"
#include "threads/executors.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QSocketNotifier>

#include <chrono>
#include <mutex>

namespace zantaro::shell {
namespace {

// An opener that fails does so at once (xdg-open finds no browser, the
// browser it names cannot start); one that runs the browser in the
// foreground (xdg-open without a desktop's own opener) ends only with the
// browser, and how that ends says nothing of the link.
constexpr std::chrono::seconds kOpenerVerdictTime{20};

std::mutex openerMutex;
QString opener = QStringLiteral("xdg-open");

QString currentOpener() {
    std::lock_guard lock(openerMutex);
    return opener;
}

void linkNotOpened(const QUrl& url, const QString& why) {
    console::printLine(QStringLiteral("Cannot open a link: ") + why);
    runOnMainThread([url] { WebPages::shared().showUnopened(url); });
}

// Waits, on the main thread, for a started opener to end; reaps it, and
// tells of a failure that came within kOpenerVerdictTime.
class OpenerWatch : public QObject {
public:
    OpenerWatch(platform::WatchedProgram opener, QString name, QUrl url)
        : opener_(opener), name_(std::move(name)), url_(std::move(url)),
          ended_(opener.endFd, QSocketNotifier::Read, this) {
        running_.start();
        connect(&ended_, &QSocketNotifier::activated, this, [this] { reap(); });
    }

private:
    void reap() {
        ended_.setEnabled(false);
        const int status = platform::reapWatched(opener_);
        if (status != 0 && std::chrono::milliseconds(running_.elapsed()) < kOpenerVerdictTime) {
            linkNotOpened(url_, QStringLiteral("%1 ended with status %2").arg(name_).arg(status));
        }
        deleteLater();
    }

    platform::WatchedProgram opener_;
    QString name_;
    QUrl url_;
    QSocketNotifier ended_;
    QElapsedTimer running_;
};

void watch(const platform::WatchedProgram& started, const QString& name, const QUrl& url) {
    if (started.endFd < 0 || !QCoreApplication::instance()) {
        // Nothing to watch it with (no event loop): the opener is only
        // reaped, on a pool thread, as it may run as long as its browser.
        executors::shortJobs().start([started] { platform::reapWatched(started); });
        return;
    }
    runOnMainThread([started, name, url] { new OpenerWatch(started, name, url); });
}

}  // namespace

bool openLink(const QUrl& url) {
    const QString program = currentOpener();
    const auto started = platform::startWatched(program.toStdString(), {url.toString(QUrl::FullyEncoded).toStdString()});
    if (!started) {
        linkNotOpened(url, QString::fromStdString(started.error()));
        return false;
    }
    watch(*started, program, url);
    return true;
}

void openLinksThrough(const QString& program) {
    {
        std::lock_guard lock(openerMutex);
        opener = program;
    }
    // One receiver for the run.
    static auto* links = new ExternalLinks;
    for (const char* scheme : {"http", "https"}) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), links, "openUrl");
    }
}

}  // namespace zantaro::shell
