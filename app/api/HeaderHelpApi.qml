// The title of one example of the API guide: a small square, then the text,
// which the user can select.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit

RowLayout {
    id: header

    property string title: ""

    spacing: 8

    Rectangle {
        Layout.preferredWidth: 6
        Layout.preferredHeight: 6
        radius: 3
        color: ColorAsset.colorTextGui
    }
    TextEdit {
        objectName: "exampleTitle"
        Layout.fillWidth: true
        text: header.title
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        color: ColorAsset.colorTextGui
        selectionColor: ColorAsset.primaryColor
        font: MyFont.font(MyFont.Regular, 14)
    }
}
