// The application's entry. The proxy core's run time is already up: it
// starts while the core's library loads.
#include "application.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zantaro_KitPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_AppPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_HomePlugin)

int main(int argc, char** argv) {
    return zantaro::shell::runApplication(argc, argv);
}
