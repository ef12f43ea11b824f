/*
 * Turns the service's promotions into QVariantMap pages for QML, one per promotion in order,
 * reading only the first content's banner and target links.
 */
#include "home/promotion_pages.h"

#include "service/service_urls.h"

namespace zantaro::home {
namespace {

QUrl linkOf(const std::optional<std::string>& text) {
    return text ? service::webLink(QString::fromStdString(*text)) : QUrl();
}

}  // namespace

QVariantList promotionPages(const std::vector<models::PromotionDetail>& promotions) {
    QVariantList pages;
    for (const auto& promotion : promotions) {
        QUrl banner, target;
        // Missing or empty contents give empty true with both links left as invalid QUrls, so the
        // page still keeps its place.
        const bool empty = !promotion.contents || promotion.contents->empty();
        if (!empty) {
            banner = linkOf(promotion.contents->front().bannerUrl);
            target = linkOf(promotion.contents->front().targetUrl);
        }
        pages.append(QVariantMap{
            {QStringLiteral("banner"), banner}, {QStringLiteral("target"), target}, {QStringLiteral("empty"), empty}});
    }
    return pages;
}

}  // namespace zantaro::home
