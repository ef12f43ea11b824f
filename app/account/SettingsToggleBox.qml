// The settings screen's switch box: "On"/"Off" beside the toggle, in an
// outlined 85 x 36 box. `tapped(isOn)` follows a click; the bound flag
// decides what the box shows afterwards.
import QtQuick
import Zantaro.Kit
import Zantaro.Account

Item {
    id: box

    property bool checked: false
    readonly property alias toggle: toggle

    signal tapped(bool isOn)

    implicitWidth: 85
    implicitHeight: 36

    Row {
        anchors.centerIn: parent
        spacing: 10

        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: box.checked ? AccountStrings.tr("titleOn") : AccountStrings.tr("titleOff")
            font: MyFont.font(MyFont.Regular, 14)
            color: ColorAsset.primaryColor
        }

        CustomToggle {
            id: toggle
            objectName: "toggle"
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 16
            isOn: box.checked
            onTapToggle: {
                box.tapped(toggle.isOn)
                // The model may refuse the change without `checked` changing:
                // the toggle shows the model's answer, not its own flip.
                toggle.isOn = Qt.binding(() => box.checked)
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 1.2
        border.color: ColorAsset.borderButtonColor
    }
}
