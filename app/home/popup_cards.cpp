/*
 * Turns card numbers and names into rows of kPopupCards; because the table holds the cards in
 * value order starting at 1, a card's row is its value minus one.
 */
#include "home/popup_cards.h"

#include <QMetaEnum>

namespace zantaro::home {

const PopupCard* popupCard(Popup card) {
    const int at = static_cast<int>(card) - 1;
    return at >= 0 && at < static_cast<int>(std::size(kPopupCards)) ? &kPopupCards[at] : nullptr;
}

Popup cardOf(int card) {
    const int at = card - 1;
    return at >= 0 && at < static_cast<int>(std::size(kPopupCards)) ? kPopupCards[at].card : Popup::None;
}

Popup cardNamed(const QString& name) {
    bool known = false;
    // An unknown name gives None, and so does a known name whose value is not a card.
    const int card = QMetaEnum::fromType<Popup>().keyToValue(name.toLatin1().constData(), &known);
    return known ? cardOf(card) : Popup::None;
}

QString cardName(Popup card) {
    if (!popupCard(card)) return {};
    return QString::fromLatin1(QMetaEnum::fromType<Popup>().valueToKey(card));
}

}  // namespace zantaro::home
