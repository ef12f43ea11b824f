// The kit's texts come from the string tables: an installed translation wins,
// otherwise the English default; the sortable table's empty state reads its
// texts there.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTranslator>

#include <memory>

#include "app/kit/kit_gui_app.h"
#include "kit/base/kit_strings.h"

namespace zantaro::kit {
namespace {

using testing::kitGuiApp;

// Translates the "Global" table's empty-state keys, as an installed language would.
class GlobalTable : public QTranslator {
public:
    // Answers only the Global context's two empty-state keys. An empty string for anything else
    // makes the lookup fall back to its English default.
    QString translate(const char* context, const char* sourceText, const char*, int) const override {
        if (QLatin1String(context) != QLatin1String("Global")) return {};
        if (QLatin1String(sourceText) == QLatin1String("titleEmpty")) return QStringLiteral("Keine Ergebnisse");
        if (QLatin1String(sourceText) == QLatin1String("descEmpty")) return QStringLiteral("Nichts gefunden");
        return {};
    }
    // A translator reporting itself empty may be passed over; this one claims to hold
    // translations.
    bool isEmpty() const override { return false; }
};

// Returns "<missing>" so an absent object shows up in the failure message instead of dereferencing
// null.
QString textOf(QObject* root, const char* name) {
    auto* found = root->findChild<QObject*>(QString::fromLatin1(name));
    return found ? found->property("text").toString() : QStringLiteral("<missing>");
}

// A GTableView with no rows, so its empty state shows. EXPECT is used because ASSERT cannot return
// from a value-returning helper; callers assert on the result.
std::unique_ptr<QObject> emptyTable(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Zantaro.Kit\nGTableView { width: 600; height: 400 }\n", QUrl());
    std::unique_ptr<QObject> table(component.create());
    EXPECT_TRUE(table) << component.errorString().toStdString();
    return table;
}

TEST(KitStrings, AnInstalledTranslationWinsOverTheEnglishDefault) {
    kitGuiApp();
    // No translator installed yet, so the default comes back.
    EXPECT_EQ(KitStrings::lookup("Global", "titleEmpty", "No results"), QStringLiteral("No results"));
    GlobalTable table;
    QCoreApplication::installTranslator(&table);
    EXPECT_EQ(KitStrings::lookup("Global", "titleEmpty", "No results"), QStringLiteral("Keine Ergebnisse"));
    // Same key, but the table answers only the Global context.
    EXPECT_EQ(KitStrings::lookup("Login", "titleEmpty", "No results"), QStringLiteral("No results"));
    // Right context, unknown key: the default again.
    EXPECT_EQ(KitStrings::lookup("Global", "other", "Other"), QStringLiteral("Other"));
    // Removed so later tests see the English texts.
    QCoreApplication::removeTranslator(&table);
}

TEST(KitStrings, TheTablesEmptyStateReadsTheGlobalTable) {
    kitGuiApp();
    {
        QQmlEngine engine;
        auto table = emptyTable(engine);
        ASSERT_TRUE(table);
        EXPECT_EQ(textOf(table.get(), "emptyTitle"), QStringLiteral("No results"));
        EXPECT_EQ(textOf(table.get(), "emptyDesc"), QStringLiteral("No proxies matching the search results found"));
    }
    GlobalTable translation;
    QCoreApplication::installTranslator(&translation);
    {
        QQmlEngine engine;
        auto table = emptyTable(engine);
        ASSERT_TRUE(table);
        EXPECT_EQ(textOf(table.get(), "emptyTitle"), QStringLiteral("Keine Ergebnisse"));
        EXPECT_EQ(textOf(table.get(), "emptyDesc"), QStringLiteral("Nichts gefunden"));
    }
    QCoreApplication::removeTranslator(&translation);
}

}  // namespace
}  // namespace zantaro::kit
