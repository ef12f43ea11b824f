// The settings screen's switch box: "On"/"Off" (or `stateText`, where the
// switch alone does not decide what is on) beside the toggle, in an outlined
// box 36 high and at least 85 wide. A click anywhere in the box, its word
// included, is a click on the toggle; `tapped(isOn)` follows it, and the
// bound flag decides what the box shows afterwards. The keyboard reaches
// the toggle; the ring then goes round the whole box, and Space or Return
// turns it as a click does.
import QtQuick
import Zantaro.Kit
import Zantaro.Account

Item {
    id: box

    property bool checked: false
    property string stateText: checked ? AccountStrings.tr("titleOn") : AccountStrings.tr("titleOff")
    readonly property alias toggle: toggle

    signal tapped(bool isOn)

    implicitWidth: Math.max(85, content.implicitWidth + 24)
    implicitHeight: 36

    // The box is the switch's click area; the toggle takes its own clicks.
    MouseArea {
        objectName: "toggleBoxArea"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: toggle.flip()

        Row {
            id: content
            anchors.centerIn: parent
            spacing: 10

            Text {
                objectName: "toggleWord"
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: box.stateText
                font: MyFont.font(MyFont.Regular, 14)
                color: ColorAsset.primaryColor
            }

            CustomToggle {
                id: toggle
                objectName: "toggle"
                // The screen moves the focus.
                focusPolicy: Qt.NoFocus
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
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 1.2
        border.color: ColorAsset.borderButtonColor
    }

    FocusRing { shown: toggle.visualFocus }
}
