// The application over the recording fake core, with the real core's
// functions wherever the core already has them: the window can be run and
// looked at while the core is being finished. ZANTARO_TEST_FORWARD_LIST
// gives the fake's forward list (the JSON array GetListForward answers).
#include "application.h"
#include "fake_core.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QRegularExpression>
#include <QString>

#include <cstdlib>

Q_IMPORT_QML_PLUGIN(Zantaro_KitPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_AppPlugin)

int main(int argc, char** argv) {
    if (const char* list = std::getenv("ZANTARO_TEST_FORWARD_LIST")) {
        auto& fake = zantaro::test::FakeCore::instance();
        fake.setForwardList(std::string(list));
        // The fake's instances are the ports of its forward list.
        static const QRegularExpression indexField(QStringLiteral(R"("index"\s*:\s*(\d+))"));
        for (const auto& match : indexField.globalMatch(QString::fromUtf8(list))) {
            fake.setInstanceRunning(match.captured(1).toLongLong(), true);
        }
    }
    return zantaro::shell::runApplication(argc, argv);
}
