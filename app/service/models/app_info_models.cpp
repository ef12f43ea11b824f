#include "service/models/app_info_models.h"

namespace zantaro::models {
namespace {

template <class T>
void combine(size_t& seed, const std::optional<T>& field) {
    // An absent field still takes its turn, so fields cannot trade places unnoticed.
    size_t value = field ? std::hash<T>{}(*field) : 0x9e3779b97f4a7c15ULL;
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace
}  // namespace zantaro::models

size_t std::hash<zantaro::models::FAQModel>::operator()(const zantaro::models::FAQModel& entry) const noexcept {
    using zantaro::models::combine;
    size_t seed = 0;
    combine(seed, entry.id);
    combine(seed, entry.urlWeb);
    combine(seed, entry.descriptionValue);
    combine(seed, entry.icon);
    combine(seed, entry.name);
    return seed;
}
