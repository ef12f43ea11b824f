// The one-line coloured banner that reports what happened: green with a check
// for a success, blue with an "i" for news where nothing failed (information),
// the error colour with a warning sign for an error or a warning. It takes the
// width it is offered and grows in height when the message wraps. The screen
// decides when it is on screen.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit

Rectangle {
    id: alert

    property int type: AppAlertType.Error
    property string message

    readonly property bool isSuccess: type === AppAlertType.Success
    readonly property bool isInfo: type === AppAlertType.Info

    color: isSuccess ? Qt.rgba(0.2, 185 / 255, 140 / 255, 1) : isInfo ? ColorAsset.bgButtonColor : ColorAsset.errorColor
    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 20

    RowLayout {
        id: row
        spacing: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 12
        anchors.rightMargin: 12

        Image {
            objectName: "alertIcon"
            source: alert.isSuccess ? "icons/ic_check_v2.svg" : alert.isInfo ? "icons/ic_info.svg" : "icons/ic_warning.svg"
            Layout.alignment: Qt.AlignVCenter
        }

        Text {
            objectName: "alertMessage"
            textFormat: Text.PlainText
            text: alert.message
            color: "white"
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
