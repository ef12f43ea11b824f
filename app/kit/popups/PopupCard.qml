// The white rounded card the popups share: a centred column with spacing 10,
// a fixed width and the height of its content. Showing it, dimming the
// window behind it and removing it again belong to the screen.
import QtQuick
import QtQuick.Layouts

Rectangle {
    id: card

    default property alias rows: column.data

    color: "white"
    radius: 8
    implicitHeight: column.implicitHeight
    Layout.minimumWidth: implicitWidth
    Layout.maximumWidth: implicitWidth

    ColumnLayout {
        id: column
        width: card.width
        spacing: 10
    }
}
