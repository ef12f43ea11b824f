// The application's entry. The proxy core's run time is already up: it
// starts while the core's library loads.
#include "app_data_manager.h"
#include "application.h"
#include "update_services.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zantaro_KitPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_AppPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_HomePlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_UpdatePlugin)

int main(int argc, char** argv) {
    // The update road offers the version record the application holds.
    zantaro::update::UpdateServices::shared().versionRecord = [] {
        return zantaro::shell::AppDataManager::shared().appVersion();
    };
    return zantaro::shell::runApplication(argc, argv);
}
