// The main window and the kind of window on show. The window is kept weakly:
// it belongs to the QML engine.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>

#include <array>
#include <optional>

namespace zantaro::shell {

enum class OpenWindows { LoginView, MainView, SpashView };

// Each case's text is its own name.
QString openWindowsText(OpenWindows window);
// Nothing for any text that is not exactly one of the names.
std::optional<OpenWindows> openWindowsFromText(const QString& text);
inline constexpr std::array allOpenWindows{OpenWindows::LoginView, OpenWindows::MainView, OpenWindows::SpashView};

class WindowMgr : public QObject {
    Q_OBJECT

public:
    static WindowMgr& shared();

    // The main window, set by the window set-up; none once it is gone.
    QQuickWindow* nsWindow() const { return nsWindow_; }
    void setNsWindow(QQuickWindow* window);

    OpenWindows currentWindow() const { return currentWindow_; }
    void setCurrentWindow(OpenWindows window);

signals:
    void nsWindowChanged();
    void currentWindowChanged();

private:
    WindowMgr();

    QPointer<QQuickWindow> nsWindow_;
    OpenWindows currentWindow_ = OpenWindows::LoginView;
};

}  // namespace zantaro::shell
