// The application: its parts joined, its window, its start-up and its event
// loop. This is the composition root: the one place that knows every part of
// the application, from the shell to each screen and the update road; no
// library includes it. The executable's entry runs it and returns its exit
// code; the window tests start the application through it too.
#pragma once

#include "shell/state/demo_sign_in.h"

#include <optional>

class QQmlApplicationEngine;
class QQuickWindow;

namespace zantaro::app {

int runApplication(int argc, char** argv);

// Qt's own lines (a warning, the system log's) start as every line of the
// terminal does, the core's and the window's: with the local date and time.
// First thing in the process, before Qt says anything.
void timeQtLines();

// What a launch does once the process is the only instance: joins the parts,
// starts the services and the delegate, shows the main window from `engine`
// and signs `demo` in when there is one. The window, or null when it did not
// load.
QQuickWindow* startMainWindow(QQmlApplicationEngine& engine, const std::optional<shell::DemoAccount>& demo);

// Loads the main window (every screen's QML module with it) into `engine`
// and sets it up; the window, or null when it did not load.
QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine);

// Hands the update road what it needs of the rest of the application: the
// version record the account's store holds.
void connectUpdateRoad();

}  // namespace zantaro::app
