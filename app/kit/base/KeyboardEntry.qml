// Put inside a popup card: when the card shows and the user's last input was
// a key, the card's first control (in Tab order) takes the keyboard, so a
// popup opened from the keyboard goes on by the keyboard; or `start`, where
// the card names one (the safe choice of a card that acts). A card shown
// after a click leaves the keyboard where it was.
import QtQuick
import Zantaro.Kit

Item {
    id: entry

    readonly property Item card: parent
    property Item start: null

    function enter() {
        if (entry.card && entry.card.visible) KeyboardFocus.enter(entry.start ? entry.start : entry.card)
    }

    Connections {
        target: entry.card
        function onVisibleChanged() {
            if (entry.card.visible) NextTurn.call(entry, entry.enter)
        }
    }

    Component.onCompleted: if (entry.card && entry.card.visible) NextTurn.call(entry, entry.enter)
}
