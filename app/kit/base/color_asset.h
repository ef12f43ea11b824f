// The application's named colours. Every screen takes its colours from these
// shared assets: C++ through `ColorAsset::primaryColor` and friends, QML
// through the `ColorAsset` singleton (`ColorAsset.primaryColor`).
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>

#include <span>
#include <string_view>

namespace zantaro::kit {

// A name paired with one packed ARGB value, built at compile time; the only instances are the
// static members below, and the array in color_asset.cpp holds their addresses.
class ColorAsset {
public:
    // constexpr so every asset below is a constant fixed before any code runs; only a view of
    // `name` is kept, so the characters must outlive the asset, which the string literals used
    // here do.
    constexpr ColorAsset(std::string_view name, QRgb argb) : name_(name), argb_(argb) {}

    // The asset name exactly as the catalogue stores it (" primaryColor"
    // carries a leading space).
    QString name() const { return QString::fromLatin1(name_.data(), qsizetype(name_.size())); }
    // fromRgba reads argb_ as 0xAARRGGBB: bgBlurColor's 0x661D1E1F gives alpha 0x66, 102 of 255,
    // over red 0x1D, green 0x1E and blue 0x1F.
    QColor color() const { return QColor::fromRgba(argb_); }

    // The asset of that exact name, or nullptr.
    static const ColorAsset* named(QStringView name);
    // Every asset, in catalogue order.
    static std::span<const ColorAsset* const> all();

    // Declared here, defined inline constexpr further down; an asset added needs five places: this
    // declaration, its definition, an entry in the array in color_asset.cpp, a Q_PROPERTY and a
    // getter line in ColorAssetCatalogue.
    static const ColorAsset shadowColor;
    static const ColorAsset primaryColor;
    static const ColorAsset bgButtonColor;
    static const ColorAsset bgBlurColor;
    static const ColorAsset borderTextFieldColor;
    static const ColorAsset toggleDisableColor;
    static const ColorAsset titleTableColor;
    static const ColorAsset backgroundColor;
    static const ColorAsset colorTextGui;
    static const ColorAsset colorBgGuiApi;
    static const ColorAsset colorF8F9FD;
    static const ColorAsset backgroundButtonDisable;
    static const ColorAsset colorA3A5A9;
    static const ColorAsset colorE2E5EA;
    static const ColorAsset colorF46F1E;
    static const ColorAsset bgHeader;
    static const ColorAsset errorColor;
    static const ColorAsset colorGetMethod;
    static const ColorAsset colorPostMethod;
    static const ColorAsset colorA94014;
    static const ColorAsset colorEEF1F4;
    static const ColorAsset bgSelectProxyColor;
    static const ColorAsset color1D1E1F2E;
    static const ColorAsset successColor;
    static const ColorAsset borderButtonColor;
    static const ColorAsset colorF5F7F9;
    static const ColorAsset bgRightClickActive;
    static const ColorAsset buttonRetryColor;
    static const ColorAsset bgTipColor;
    static const ColorAsset tabbarColor;

private:
    // Views the characters passed to the constructor; name() copies them into a new QString on
    // each call.
    std::string_view name_;
    // Alpha in the top byte, then red, green and blue.
    QRgb argb_;
};

// Names that spell a hexadecimal value carry that colour (an eight-digit name
// is RGB followed by alpha); the others are the house palette.
inline constexpr ColorAsset ColorAsset::shadowColor{"shadowColor", 0x1F000000};
// The leading space is part of the stored name: ColorAsset::named and ColorAssetCatalogue::named
// find this asset only as " primaryColor", while the QML property primaryColor reads the static
// member directly and never goes through the name.
inline constexpr ColorAsset ColorAsset::primaryColor{" primaryColor", 0xFF1D1E1F};
inline constexpr ColorAsset ColorAsset::bgButtonColor{"bgButtonColor", 0xFF3461FF};
inline constexpr ColorAsset ColorAsset::bgBlurColor{"bgBlurColor", 0x661D1E1F};
inline constexpr ColorAsset ColorAsset::borderTextFieldColor{"borderTextFieldColor", 0xFFD5D9E0};
inline constexpr ColorAsset ColorAsset::toggleDisableColor{"toggleDisableColor", 0xFFC4C9D2};
inline constexpr ColorAsset ColorAsset::titleTableColor{"titleTableColor", 0xFF6B7280};
// Same value as colorF5F7F9, yet a separate asset: changing one leaves the other as it is.
inline constexpr ColorAsset ColorAsset::backgroundColor{"backgroundColor", 0xFFF5F7F9};
inline constexpr ColorAsset ColorAsset::colorTextGui{"colorTextGui", 0xFFB8C4D6};
inline constexpr ColorAsset ColorAsset::colorBgGuiApi{"colorBgGuiApi", 0xFF1B2838};
// A six-digit name carries an opaque colour: the value is that hex with an FF alpha in front.
inline constexpr ColorAsset ColorAsset::colorF8F9FD{"colorF8F9FD", 0xFFF8F9FD};
inline constexpr ColorAsset ColorAsset::backgroundButtonDisable{"backgroundButtonDisable", 0xFFD9DCE1};
inline constexpr ColorAsset ColorAsset::colorA3A5A9{"colorA3A5A9", 0xFFA3A5A9};
inline constexpr ColorAsset ColorAsset::colorE2E5EA{"colorE2E5EA", 0xFFE2E5EA};
inline constexpr ColorAsset ColorAsset::colorF46F1E{"colorF46F1E", 0xFFF46F1E};
// Opaque white, as is tabbarColor; they are separate assets, so either can change without the
// other.
inline constexpr ColorAsset ColorAsset::bgHeader{"bgHeader", 0xFFFFFFFF};
inline constexpr ColorAsset ColorAsset::errorColor{"errorColor", 0xFFE5484D};
// Shares its value with successColor, again as a separate asset.
inline constexpr ColorAsset ColorAsset::colorGetMethod{"colorGetMethod", 0xFF33B98C};
inline constexpr ColorAsset ColorAsset::colorPostMethod{"colorPostMethod", 0xFFF5A524};
inline constexpr ColorAsset ColorAsset::colorA94014{"colorA94014", 0xFFA94014};
inline constexpr ColorAsset ColorAsset::colorEEF1F4{"colorEEF1F4", 0xFFEEF1F4};
inline constexpr ColorAsset ColorAsset::bgSelectProxyColor{"bgSelectProxyColor", 0xFFEAF0FF};
// The one eight-digit name: its last pair, 2E, is the alpha, so the value puts it first as
// 0x2E1D1E1F, alpha 46 of 255 (about 18%) over the same red, green and blue as primaryColor.
inline constexpr ColorAsset ColorAsset::color1D1E1F2E{"color1D1E1F2E", 0x2E1D1E1F};
inline constexpr ColorAsset ColorAsset::successColor{"successColor", 0xFF33B98C};
inline constexpr ColorAsset ColorAsset::borderButtonColor{"borderButtonColor", 0xFFD0D5DD};
inline constexpr ColorAsset ColorAsset::colorF5F7F9{"colorF5F7F9", 0xFFF5F7F9};
inline constexpr ColorAsset ColorAsset::bgRightClickActive{"bgRightClickActive", 0xFFE3EAFF};
inline constexpr ColorAsset ColorAsset::buttonRetryColor{"buttonRetryColor", 0xFFF59E0B};
inline constexpr ColorAsset ColorAsset::bgTipColor{"bgTipColor", 0xFFFFF4E5};
inline constexpr ColorAsset ColorAsset::tabbarColor{"tabbarColor", 0xFFFFFFFF};

// The QML face of the catalogue: one constant property per asset, named after
// it (without the leading space of " primaryColor").
class ColorAssetCatalogue : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ColorAsset)
    QML_SINGLETON

    Q_PROPERTY(QColor shadowColor READ shadowColor CONSTANT)
    Q_PROPERTY(QColor primaryColor READ primaryColor CONSTANT)
    Q_PROPERTY(QColor bgButtonColor READ bgButtonColor CONSTANT)
    Q_PROPERTY(QColor bgBlurColor READ bgBlurColor CONSTANT)
    Q_PROPERTY(QColor borderTextFieldColor READ borderTextFieldColor CONSTANT)
    Q_PROPERTY(QColor toggleDisableColor READ toggleDisableColor CONSTANT)
    Q_PROPERTY(QColor titleTableColor READ titleTableColor CONSTANT)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor CONSTANT)
    Q_PROPERTY(QColor colorTextGui READ colorTextGui CONSTANT)
    Q_PROPERTY(QColor colorBgGuiApi READ colorBgGuiApi CONSTANT)
    Q_PROPERTY(QColor colorF8F9FD READ colorF8F9FD CONSTANT)
    Q_PROPERTY(QColor backgroundButtonDisable READ backgroundButtonDisable CONSTANT)
    Q_PROPERTY(QColor colorA3A5A9 READ colorA3A5A9 CONSTANT)
    Q_PROPERTY(QColor colorE2E5EA READ colorE2E5EA CONSTANT)
    Q_PROPERTY(QColor colorF46F1E READ colorF46F1E CONSTANT)
    Q_PROPERTY(QColor bgHeader READ bgHeader CONSTANT)
    Q_PROPERTY(QColor errorColor READ errorColor CONSTANT)
    Q_PROPERTY(QColor colorGetMethod READ colorGetMethod CONSTANT)
    Q_PROPERTY(QColor colorPostMethod READ colorPostMethod CONSTANT)
    Q_PROPERTY(QColor colorA94014 READ colorA94014 CONSTANT)
    Q_PROPERTY(QColor colorEEF1F4 READ colorEEF1F4 CONSTANT)
    Q_PROPERTY(QColor bgSelectProxyColor READ bgSelectProxyColor CONSTANT)
    Q_PROPERTY(QColor color1D1E1F2E READ color1D1E1F2E CONSTANT)
    Q_PROPERTY(QColor successColor READ successColor CONSTANT)
    Q_PROPERTY(QColor borderButtonColor READ borderButtonColor CONSTANT)
    Q_PROPERTY(QColor colorF5F7F9 READ colorF5F7F9 CONSTANT)
    Q_PROPERTY(QColor bgRightClickActive READ bgRightClickActive CONSTANT)
    Q_PROPERTY(QColor buttonRetryColor READ buttonRetryColor CONSTANT)
    Q_PROPERTY(QColor bgTipColor READ bgTipColor CONSTANT)
    Q_PROPERTY(QColor tabbarColor READ tabbarColor CONSTANT)

public:
    // Holds no state of its own: every getter reads the static assets, so any instance the QML
    // engine makes for the singleton answers the same.
    explicit ColorAssetCatalogue(QObject* parent = nullptr) : QObject(parent) {}

    // The colour of the asset with that exact name. An unknown name is a
    // mistake in the calling code: it is logged and yields a transparent colour.
    Q_INVOKABLE QColor named(const QString& name) const;

// Expands to a const getter named after the asset that returns its colour; the name must match
// both the static member and the Q_PROPERTY's READ, since the moc's generated code calls it, and
// the #undef below keeps the macro out of files that include this header.
#define ZANTARO_KIT_COLOR_GETTER(asset)   \
    QColor asset() const {                \
        return ColorAsset::asset.color(); \
    }
    // One line per Q_PROPERTY above, with the same names; a property whose getter line is missing
    // fails to compile.
    ZANTARO_KIT_COLOR_GETTER(shadowColor)
    ZANTARO_KIT_COLOR_GETTER(primaryColor)
    ZANTARO_KIT_COLOR_GETTER(bgButtonColor)
    ZANTARO_KIT_COLOR_GETTER(bgBlurColor)
    ZANTARO_KIT_COLOR_GETTER(borderTextFieldColor)
    ZANTARO_KIT_COLOR_GETTER(toggleDisableColor)
    ZANTARO_KIT_COLOR_GETTER(titleTableColor)
    ZANTARO_KIT_COLOR_GETTER(backgroundColor)
    ZANTARO_KIT_COLOR_GETTER(colorTextGui)
    ZANTARO_KIT_COLOR_GETTER(colorBgGuiApi)
    ZANTARO_KIT_COLOR_GETTER(colorF8F9FD)
    ZANTARO_KIT_COLOR_GETTER(backgroundButtonDisable)
    ZANTARO_KIT_COLOR_GETTER(colorA3A5A9)
    ZANTARO_KIT_COLOR_GETTER(colorE2E5EA)
    ZANTARO_KIT_COLOR_GETTER(colorF46F1E)
    ZANTARO_KIT_COLOR_GETTER(bgHeader)
    ZANTARO_KIT_COLOR_GETTER(errorColor)
    ZANTARO_KIT_COLOR_GETTER(colorGetMethod)
    ZANTARO_KIT_COLOR_GETTER(colorPostMethod)
    ZANTARO_KIT_COLOR_GETTER(colorA94014)
    ZANTARO_KIT_COLOR_GETTER(colorEEF1F4)
    ZANTARO_KIT_COLOR_GETTER(bgSelectProxyColor)
    ZANTARO_KIT_COLOR_GETTER(color1D1E1F2E)
    ZANTARO_KIT_COLOR_GETTER(successColor)
    ZANTARO_KIT_COLOR_GETTER(borderButtonColor)
    ZANTARO_KIT_COLOR_GETTER(colorF5F7F9)
    ZANTARO_KIT_COLOR_GETTER(bgRightClickActive)
    ZANTARO_KIT_COLOR_GETTER(buttonRetryColor)
    ZANTARO_KIT_COLOR_GETTER(bgTipColor)
    ZANTARO_KIT_COLOR_GETTER(tabbarColor)
#undef ZANTARO_KIT_COLOR_GETTER
};

}  // namespace zantaro::kit
