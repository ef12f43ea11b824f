// The links the application opens (sign-in in the browser, help, the pricing
// page, promotions) go to the desktop's browser through an opener program
// started as platform::startWatched starts one: the browser then holds no
// descriptor of this process, whichever library opened it, where the
// opener Qt starts on its own would pass every inheritable one along. While
// the opener runs the window says the browser is being opened; a link no
// browser took (the opener is missing, cannot start, or ends with a
// failure) is printed and offered in the window to copy (WebPages).
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <string>

namespace zantaro::shell {

// Gives `url` to the opener program; whether the opener started. How it
// ends is watched on the main thread's event loop (through a pidfd), or
// where the kernel has none by a thread of the short jobs' pool that waits
// for it; a failure is told either way.
bool openLink(const QUrl& url);

// Tests: openers are waited for as on a kernel without pidfds.
void watchOpenersWithoutPidfdForTesting(bool without);

// Names the opener ("xdg-open", the default) and from now on sends what
// QDesktopServices::openUrl and Qt.openUrlExternally are given as http or
// https links to openLink. No other scheme is opened: links from the
// service are checked before they get here. A bare name is looked for in
// PATH, or in `searchPath` (folders as PATH lists them) where one is given:
// a test's machine without a browser, as the environment of a running
// process may not change.
void openLinksThrough(const QString& opener = QStringLiteral("xdg-open"),
                      std::optional<std::string> searchPath = std::nullopt);

// What QDesktopServices calls for each link.
class ExternalLinks : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    void openUrl(const QUrl& url) { openLink(url); }
};

}  // namespace zantaro::shell
