// The main of every window test binary.
#include "app_window_fixture.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zantaro_KitPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_AppPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_HomePlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_UpdatePlugin)

int main(int argc, char** argv) {
    return zantaro::test::runWindowTestsEachInItsOwnProcess(argc, argv);
}
