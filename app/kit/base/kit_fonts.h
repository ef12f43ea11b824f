// Makes the embedded Lexend Deca faces available to the process and makes
// Lexend Deca Regular the application's default font, so text that no screen
// styles (default control labels, dialogs) follows the same look.
#pragma once

#include <QStringList>

namespace zantaro::kit {

class KitFonts {
public:
    // Call once on the main thread after the QGuiApplication exists and before
    // the first window is shown; later calls do nothing. Returns whether every
    // face loaded.
    static bool install();

    // The resource paths of the embedded faces.
    static QStringList faceFiles();
};

}  // namespace zantaro::kit
