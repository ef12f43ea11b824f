#include "kit/animations/page_turn.h"

#include <algorithm>
#include <cmath>

namespace zantaro::kit {

double PageTurn::dragX(double offset, int maxIndex, double width) {
    const double leftmost = -std::max(maxIndex, 0) * width;
    return std::clamp(offset, std::min(leftmost, 0.0), 0.0);
}

double PageTurn::predictedEnd(double translation, double velocity) {
    if (!std::isfinite(velocity)) velocity = 0.0;
    return translation + velocity * kFlickCarrySeconds;
}

int PageTurn::target(int index, int maxIndex, double predictedEndTranslation, double width) {
    const double d = predictedEndTranslation - width * index;
    const double pages = -d / width;
    // A zero width, or a translation that is not a number, names no page.
    if (!(width > 0.0) || !std::isfinite(pages)) return index;
    // std::round takes halves away from zero; clamping before the cast keeps a
    // huge flick within one page and within int.
    const double turned = std::clamp(std::round(pages), double(index) - 1.0, double(index) + 1.0);
    const int t = int(turned);
    if (t < 0) return maxIndex;
    if (t > maxIndex) return 0;
    return t;
}

}  // namespace zantaro::kit
