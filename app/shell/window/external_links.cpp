#include "shell/window/external_links.h"

#include "program_start.h"
#include "shell/base/console.h"

#include <QDesktopServices>

#include <mutex>

namespace zantaro::shell {
namespace {

std::mutex openerMutex;
QString opener = QStringLiteral("xdg-open");

QString currentOpener() {
    std::lock_guard lock(openerMutex);
    return opener;
}

}  // namespace

bool openLink(const QUrl& url) {
    const QString program = currentOpener();
    const auto started = platform::startDetached(program.toStdString(), {url.toString(QUrl::FullyEncoded).toStdString()});
    if (!started) console::printLine(QStringLiteral("Cannot open a link: ") + QString::fromStdString(started.error()));
    return static_cast<bool>(started);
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
