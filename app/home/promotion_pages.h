// The slider's pages from the service's promotions: one page per promotion,
// in order, each {banner, target, empty} from its first content; a promotion
// without contents is an empty page (empty true: no banner, no placeholder)
// that still takes its place.
#pragma once

#include "service/models/app_info_models.h"

#include <QVariantList>

#include <vector>

namespace zantaro::home {

// Addresses that are not http or https come out empty: the banner keeps its
// placeholder, the tap opens nothing.
QVariantList promotionPages(const std::vector<models::PromotionDetail>& promotions);

}  // namespace zantaro::home
