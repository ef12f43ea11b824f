// The card that reports a refund's outcome: green with a check mark when the
// IP went back to the package, pink with a failure mark otherwise, and the
// service's message (or a fixed text when it sent none). It takes no clicks
// and changes nothing; the main window shows and hides it. The card is 300 by
// 75 inside a margin of 20 (230 on its right), whatever the message's length.
import QtQuick
import Zantaro.Kit

Item {
    id: popup

    // GlobalAppStates.RefundState: none, loading, success, fail.
    property int refundState: 0
    property string message

    readonly property int stateSuccess: 2
    readonly property int stateFail: 3
    readonly property bool succeeded: refundState === stateSuccess
    readonly property bool failed: refundState === stateFail
    readonly property string shownText: message !== "" ? message
                                        : succeeded ? "IP was returned in your package, please check again!"
                                                    : "An unknown error refund ip, please check again!"

    implicitWidth: 20 + 300 + 20 + 210
    implicitHeight: 20 + 75 + 20

    Rectangle {
        objectName: "refundCard"
        x: 20
        y: 20
        width: 300
        height: 75
        radius: 8
        clip: true
        color: popup.failed ? Qt.rgba(249 / 255, 228 / 255, 234 / 255, 1) : Qt.rgba(51 / 255, 185 / 255, 140 / 255, 1)

        Row {
            x: 16
            width: parent.width - 32
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            Image {
                id: icon
                objectName: "refundIcon"
                visible: popup.succeeded || popup.failed
                anchors.verticalCenter: parent.verticalCenter
                source: popup.succeeded ? "qrc:/Zantaro/Kit/icons/ic_check_v2.svg"
                                        : popup.failed ? "icons/ic_refund_fail.svg" : ""
            }
            Text {
                objectName: "refundText"
                textFormat: Text.PlainText
                width: parent.width - (icon.visible ? icon.width + parent.spacing : 0)
                anchors.verticalCenter: parent.verticalCenter
                text: popup.shownText
                color: popup.succeeded ? "white" : Qt.rgba(178 / 255, 25 / 255, 51 / 255, 1)
                font.pixelSize: 14
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
        }
    }
}
