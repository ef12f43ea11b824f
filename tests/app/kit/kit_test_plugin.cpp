// Links the kit's static QML module into the C++ test binary (once per binary).
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Zantaro_KitPlugin)
