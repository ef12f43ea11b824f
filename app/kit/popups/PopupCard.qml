// The white rounded card the popups share: a centred column with spacing 10,
// a fixed width and the height of its content. Showing it, dimming the
// window behind it and removing it again belong to the screen. A card that
// hides lets go of the keyboard focus: a field of it left with the focus
// would blink its cursor, and redraw the window, while nothing of it shows.
// A card shown from the keyboard takes it on its first control, or on
// `keyboardStart` where it names one.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit

Rectangle {
    id: card

    default property alias rows: column.data
    property Item keyboardStart: null

    color: "white"
    radius: 8
    implicitHeight: column.implicitHeight
    Layout.minimumWidth: implicitWidth
    Layout.maximumWidth: implicitWidth

    onVisibleChanged: if (!visible) KeyboardFocus.releaseFrom(card)

    KeyboardEntry {
        start: card.keyboardStart
    }

    ColumnLayout {
        id: column
        width: card.width
        spacing: 10
    }
}
