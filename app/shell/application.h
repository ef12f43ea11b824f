// The application: its window, its start-up and its event loop. The
// executable's entry runs it; it returns the exit code.
#pragma once

class QQmlApplicationEngine;
class QQuickWindow;

namespace zantaro::shell {

int runApplication(int argc, char** argv);

// What a launch does once the process is the only instance: starts the
// services and the delegate, shows the main window from `engine` and signs
// the demo account in when asked. The window, or null when it did not load.
// The end-to-end window tests start the application through it too.
QQuickWindow* startMainWindow(QQmlApplicationEngine& engine);

}  // namespace zantaro::shell
