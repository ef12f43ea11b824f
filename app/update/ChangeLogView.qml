// The change-log lines of the offered version, one plain-text row each, in a
// vertical scroll area anchored at the top left.
import QtQuick
import QtQuick.Controls.Basic
import Zantaro.Kit

ScrollView {
    id: view

    property var listData: []

    clip: true
    contentWidth: availableWidth
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    ScrollBar.vertical.policy: contentHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

    Column {
        width: view.availableWidth

        Repeater {
            objectName: "changeLogRows"
            model: view.listData

            Text {
                required property string modelData
                width: parent.width
                text: modelData
                // The service's text is shown as written: no markup, no links.
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: MyFont.font(MyFont.Regular, 14)
                color: ColorAsset.primaryColor
            }
        }
    }
}
