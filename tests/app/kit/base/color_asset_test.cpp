// Every colour name of the catalogue resolves, in C++ and in QML.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>

#include <memory>

#include "app/kit/kit_gui_app.h"
#include "kit/base/color_asset.h"

namespace zantaro::kit {
namespace {

using testing::kitGuiApp;

// The catalogue's names, exactly as stored and in declaration order.
const char* const kAssetNames[] = {
    "shadowColor",          " primaryColor",      "bgButtonColor",      "bgBlurColor",
    "borderTextFieldColor", "toggleDisableColor", "titleTableColor",    "backgroundColor",
    "colorTextGui",         "colorBgGuiApi",      "colorF8F9FD",        "backgroundButtonDisable",
    "colorA3A5A9",          "colorE2E5EA",        "colorF46F1E",        "bgHeader",
    "errorColor",           "colorGetMethod",     "colorPostMethod",    "colorA94014",
    "colorEEF1F4",          "bgSelectProxyColor", "color1D1E1F2E",      "successColor",
    "borderButtonColor",    "colorF5F7F9",        "bgRightClickActive", "buttonRetryColor",
    "bgTipColor",           "tabbarColor",
};

TEST(ColorAsset, CatalogueHoldsEveryNameInOrder) {
    const auto all = ColorAsset::all();
    // The row of names holds 30 entries, and all() must return exactly that many.
    ASSERT_EQ(all.size(), std::size(kAssetNames));
    // Names are compared exactly and by index, so both order and the leading space in "
    // primaryColor" count.
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]->name(), QLatin1String(kAssetNames[i])) << i;
}

TEST(ColorAsset, EveryNameResolvesToAValidColour) {
    for (const char* name : kAssetNames) {
        SCOPED_TRACE(name);
        const ColorAsset* asset = ColorAsset::named(QString::fromLatin1(name));
        ASSERT_NE(asset, nullptr);
        EXPECT_TRUE(asset->color().isValid());
        // Reading twice gives the same colour.
        EXPECT_EQ(asset->color(), ColorAsset::named(QString::fromLatin1(name))->color());
    }
}

TEST(ColorAsset, PrimaryColourKeepsItsLeadingSpace) {
    // named() matches the stored name as it is, with no trimming. It returns the address of the
    // static member, or null for any other text.
    EXPECT_EQ(ColorAsset::named(u" primaryColor"), &ColorAsset::primaryColor);
    EXPECT_EQ(ColorAsset::named(u"primaryColor"), nullptr);
    EXPECT_EQ(ColorAsset::named(u"nope"), nullptr);
}

TEST(ColorAsset, NamesThatSpellAValueCarryIt) {
    // Only names made of "color", six hex digits, and optionally two more for alpha are checked
    // here. Other names, such as colorTextGui, are skipped.
    static const QRegularExpression hexName(QStringLiteral("^color([0-9A-F]{6})([0-9A-F]{2})?$"));
    int checked = 0;
    for (const ColorAsset* asset : ColorAsset::all()) {
        const auto match = hexName.match(asset->name());
        if (!match.hasMatch()) continue;
        SCOPED_TRACE(asset->name().toStdString());
        QColor expected(QLatin1Char('#') + match.captured(1));
        // The optional pair is the alpha, read in base 16.
        if (match.hasCaptured(2)) expected.setAlpha(match.captured(2).toInt(nullptr, 16));
        EXPECT_EQ(asset->color(), expected);
        ++checked;
    }
    // Exactly 8 names match the pattern. Counting them means a pattern that matched nothing would
    // not pass silently.
    EXPECT_EQ(checked, 8);
    EXPECT_EQ(ColorAsset::color1D1E1F2E.color(), QColor(0x1D, 0x1E, 0x1F, 0x2E));
}

class ColorAssetQml : public ::testing::Test {
protected:
    void SetUp() override {
        kitGuiApp();
        engine_ = std::make_unique<QQmlEngine>();
        // The module for "import Zantaro.Kit" below is looked up in the resource root.
        engine_->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(engine_.get());
        // The probe object offers two JavaScript functions: one reads a property of the ColorAsset
        // singleton, the other calls its named() method.
        component.setData(R"(
            import QtQml
            import Zantaro.Kit
            QtObject {
                function byProperty(name) { return ColorAsset[name] }
                function byName(name) { return ColorAsset.named(name) }
            }
        )",
                          QUrl());
        probe_.reset(component.create());
        // component.create() returns null on failure, and the component's errors are printed with
        // the assertion.
        ASSERT_TRUE(probe_) << component.errorString().toStdString();
    }

    // The function is called by name with the asset name as a QVariant. If the call fails, the
    // result stays an invalid QVariant, and value<QColor>() then gives an invalid colour.
    QColor call(const char* function, const QString& name) {
        QVariant result;
        QMetaObject::invokeMethod(probe_.get(), function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, name));
        return result.value<QColor>();
    }

    // engine_ is declared before probe_, so probe_ is destroyed first, while its engine still
    // exists.
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QObject> probe_;
};

TEST_F(ColorAssetQml, EveryAssetIsAPropertyOfTheSingleton) {
    for (const ColorAsset* asset : ColorAsset::all()) {
        SCOPED_TRACE(asset->name().toStdString());
        // A property name cannot start with a space, so the name is trimmed for property lookup.
        // named() gets the exact stored name.
        EXPECT_EQ(call("byProperty", asset->name().trimmed()), asset->color());
        EXPECT_EQ(call("byName", asset->name()), asset->color());
    }
}

// These are globals because qInstallMessageHandler takes a plain function pointer, so the lambda
// below cannot capture.
QtMessageHandler previousHandler = nullptr;
QStringList* capturedWarnings = nullptr;

TEST_F(ColorAssetQml, UnknownNameIsReportedAndTransparent) {
    QStringList warnings;
    capturedWarnings = &warnings;
    // Only warnings are kept. The previous handler is put back right after the one call, before
    // any assertion can return early.
    previousHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg) capturedWarnings->append(text);
    });
    const QColor color = call("byName", QStringLiteral("primaryColor"));
    qInstallMessageHandler(previousHandler);
    // Without its leading space the name is unknown: the result is transparent, and a warning
    // names the text that was asked for.
    EXPECT_EQ(color, QColor(Qt::transparent));
    EXPECT_TRUE(warnings.contains(QStringLiteral("Unable to load color asset named primaryColor.")))
        << warnings.join(u'\n').toStdString();
}

}  // namespace
}  // namespace zantaro::kit
