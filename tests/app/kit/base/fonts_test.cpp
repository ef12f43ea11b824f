// The kit's text styles resolve to the Lexend Deca faces they name.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QQmlComponent>
#include <QQmlEngine>

#include "app/kit/font_face_name.h"
#include "app/kit/kit_gui_app.h"
#include "kit/base/my_font.h"

namespace zantaro::kit {
namespace {

using testing::kitGuiApp;
using testing::postScriptName;

struct StyleCase {
    MyFont::TextStyle style;
    const char* face;
};

// Five styles. Light has no style of its own and is checked apart.
constexpr StyleCase kStyles[] = {
    {MyFont::Regular, "LexendDeca-Regular"},   {MyFont::Medium, "LexendDeca-Medium"},
    {MyFont::SemiBold, "LexendDeca-SemiBold"}, {MyFont::Bold, "LexendDeca-Bold"},
    {MyFont::Black, "LexendDeca-Black"},
};

TEST(KitFonts, EveryFaceLoadsFromTheResources) {
    ASSERT_TRUE(kitGuiApp().fontsInstalled);
    // Six face files: the five styles here plus Light.
    EXPECT_EQ(KitFonts::faceFiles().size(), 6);
    EXPECT_TRUE(QFontDatabase::families().contains(MyFont::family));
    // A second install changes nothing and reports the same outcome.
    EXPECT_TRUE(KitFonts::install());
}

TEST(KitFonts, EachTextStyleSelectsItsOwnFace) {
    kitGuiApp();
    for (const StyleCase& c : kStyles) {
        SCOPED_TRACE(c.face);
        EXPECT_EQ(MyFont::faceName(c.style), QString::fromLatin1(c.face));
        const QFont font = MyFont::make(c.style, 14);
        // QFontInfo reports the face the database actually matched, not the one requested, so
        // these lines check resolution.
        EXPECT_EQ(QFontInfo(font).family(), MyFont::family);
        EXPECT_EQ(QFontInfo(font).pixelSize(), 14);
        EXPECT_EQ(postScriptName(font), QString::fromLatin1(c.face));
    }
}

TEST(KitFonts, SemiBoldAtFourteenIsTheSemiBoldFaceAtFourteen) {
    kitGuiApp();
    const QFont font = MyFont::make(MyFont::SemiBold, 14);
    EXPECT_EQ(postScriptName(font), QStringLiteral("LexendDeca-SemiBold"));
    EXPECT_EQ(QFontInfo(font).pixelSize(), 14);
    // QFont::DemiBold is weight 600.
    EXPECT_EQ(QFontInfo(font).weight(), QFont::DemiBold);
}

TEST(KitFonts, LightFaceIsAvailable) {
    kitGuiApp();
    // A plain QFont asking for the family at Light weight finds the Light face only if that file
    // was installed too.
    QFont light;
    light.setFamilies({MyFont::family});
    light.setWeight(QFont::Light);
    light.setPixelSize(13);
    EXPECT_EQ(postScriptName(light), QStringLiteral("LexendDeca-Light"));
}

TEST(KitFonts, DefaultFontBecomesLexendDecaRegularAtThePlatformSize) {
    const auto& gui = kitGuiApp();
    const QFont appFont = QGuiApplication::font();
    EXPECT_EQ(postScriptName(appFont), QStringLiteral("LexendDeca-Regular"));
    // Compared with the platform font, so only the family was replaced and the size kept.
    EXPECT_EQ(QFontInfo(appFont).pointSizeF(), QFontInfo(gui.platformFont).pointSizeF());
    // A bold request of the default font gets the Bold face, not a synthesised one.
    QFont bold = appFont;
    bold.setBold(true);
    EXPECT_EQ(postScriptName(bold), QStringLiteral("LexendDeca-Bold"));
}

TEST(KitFonts, QmlSeesTheSameStyles) {
    kitGuiApp();
    QQmlEngine engine;
    // Lets the Zantaro.Kit import resolve from the resources.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    // The Text's own font binding and a declared font property both go through MyFont.font from
    // QML.
    component.setData(R"(
        import QtQuick
        import Zantaro.Kit
        Text {
            font: MyFont.font(MyFont.Black, 20)
            property font medium: MyFont.font(MyFont.Medium, 15)
        }
    )",
                      QUrl());
    std::unique_ptr<QObject> text(component.create());
    // create() gives null on a QML error; errorString() then says why.
    ASSERT_TRUE(text) << component.errorString().toStdString();
    EXPECT_EQ(postScriptName(text->property("font").value<QFont>()), QStringLiteral("LexendDeca-Black"));
    const QFont medium = text->property("medium").value<QFont>();
    EXPECT_EQ(postScriptName(medium), QStringLiteral("LexendDeca-Medium"));
    // Read from the QFont itself, the size that was requested.
    EXPECT_EQ(medium.pixelSize(), 15);
}

}  // namespace
}  // namespace zantaro::kit
