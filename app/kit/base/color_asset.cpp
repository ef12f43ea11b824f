/*
 * Backs the colour catalogue at run time: a fixed array of pointers to the header's constexpr
 * assets gives all() its order and named() its search, and the QML singleton's named() turns a
 * failed search into a logged warning and a transparent colour.
 */
#include "kit/base/color_asset.h"

#include <QLoggingCategory>

#include <array>

namespace zantaro::kit {

namespace {
Q_LOGGING_CATEGORY(lcColors, "zantaro.kit.colors")

constexpr std::array<const ColorAsset*, 30> kCatalogue{
    &ColorAsset::shadowColor,        &ColorAsset::primaryColor,         &ColorAsset::bgButtonColor,
    &ColorAsset::bgBlurColor,        &ColorAsset::borderTextFieldColor, &ColorAsset::toggleDisableColor,
    &ColorAsset::titleTableColor,    &ColorAsset::backgroundColor,      &ColorAsset::colorTextGui,
    &ColorAsset::colorBgGuiApi,      &ColorAsset::colorF8F9FD,          &ColorAsset::backgroundButtonDisable,
    &ColorAsset::colorA3A5A9,        &ColorAsset::colorE2E5EA,          &ColorAsset::colorF46F1E,
    &ColorAsset::bgHeader,           &ColorAsset::errorColor,           &ColorAsset::colorGetMethod,
    &ColorAsset::colorPostMethod,    &ColorAsset::colorA94014,          &ColorAsset::colorEEF1F4,
    &ColorAsset::bgSelectProxyColor, &ColorAsset::color1D1E1F2E,        &ColorAsset::successColor,
    &ColorAsset::borderButtonColor,  &ColorAsset::colorF5F7F9,          &ColorAsset::bgRightClickActive,
    &ColorAsset::buttonRetryColor,   &ColorAsset::bgTipColor,           &ColorAsset::tabbarColor,
};
}  // namespace

// The span views kCatalogue in place; an asset left out of that array is invisible to both all()
// and named(), and the array's size of 30 must grow with each asset added.
std::span<const ColorAsset* const> ColorAsset::all() {
    return kCatalogue;
}

// A linear scan comparing the exact stored characters, leading space included, so a search for
// "primaryColor" finds nothing; the first match wins and nullptr means no asset.
const ColorAsset* ColorAsset::named(QStringView name) {
    for (const ColorAsset* asset : kCatalogue) {
        if (name == QLatin1String(asset->name_.data(), qsizetype(asset->name_.size()))) return asset;
    }
    return nullptr;
}

QColor ColorAssetCatalogue::named(const QString& name) const {
    if (const ColorAsset* asset = ColorAsset::named(name)) return asset->color();
    // noquote prints the name bare, with a full stop appended after it.
    qCWarning(lcColors).noquote() << "Unable to load color asset named" << name + QLatin1Char('.');
    return QColor(Qt::transparent);
}

}  // namespace zantaro::kit
