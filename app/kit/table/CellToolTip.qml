// The whole value of a table cell whose text is elided, shown beside the
// pointer while it rests on the cell. Values come from the service or other
// programs, so they are shown as plain text.
//     Text { id: value; elide: Text.ElideRight
//            HoverHandler { id: hover }
//            CellToolTip { shown: hover.hovered && value.truncated; text: value.text } }
import QtQuick
import QtQuick.Controls.Basic
import Zantaro.Kit

ToolTip {
    id: tip

    property bool shown: false

    visible: shown
    delay: 400
    // Long values wrap rather than cross the window.
    width: Math.min(implicitWidth, 360)
    font: MyFont.font(MyFont.Regular, 13)

    contentItem: Text {
        objectName: "cellToolTipText"
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        color: "white"
        wrapMode: Text.Wrap
    }

    background: Rectangle {
        color: ColorAsset.primaryColor
        radius: 6
    }
}
