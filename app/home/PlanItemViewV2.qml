// The drawn plan card: the remaining IPs with their refresh icon (it spins
// while a refresh runs), "Recharge" and "Use Share Code". A number not known
// shows as a dash; why the account could not be loaded shows under it, with
// "Try again".
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit

Rectangle {
    id: planItem

    property int totalIPS: 0
    property bool countKnown: true
    property string loadFailure: ""
    property bool showProgress: false
    // The counter is rebuilt when this changes (signing in or out).
    property bool counterIdentity: false

    signal tapRefresh
    signal tapTryAgain
    signal tapAddIp
    signal tapShareCode

    property int totalIpsShow: 0
    onTotalIPSChanged: totalIpsShow = totalIPS

    implicitHeight: column.implicitHeight
    radius: 8
    color: Qt.rgba(27 / 255, 51 / 255, 95 / 255, 1)

    component ButtonRow: Rectangle {
        id: row
        property string icon
        property string label
        property int fontSize: 13
        property bool leading: false
        signal tapped
        Layout.fillWidth: true
        Layout.preferredHeight: 34
        radius: 8
        RowLayout {
            anchors.fill: parent
            spacing: 0
            Item { Layout.fillWidth: !row.leading; Layout.preferredWidth: 0 }
            TemplateIcon {
                name: row.icon
                color: "white"
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                implicitWidth: 16
                implicitHeight: 16
            }
            Text {
                textFormat: Text.PlainText
                text: row.label
                color: "white"
                font: MyFont.font(MyFont.Medium, row.fontSize)
                Layout.rightMargin: row.leading ? 0 : 12
            }
            Item { Layout.fillWidth: true }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: row.tapped()
        }
        Pressable {
            controlRadius: row.radius
            onPressed: row.tapped()
        }
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 20
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 4
            Text {
                textFormat: Text.PlainText
                text: "Remaining IPs"
                color: Qt.rgba(167 / 255, 178 / 255, 198 / 255, 1)
                font: MyFont.font(MyFont.Regular, 14)
            }
            Item { Layout.fillWidth: true }
            TemplateIcon {
                id: refreshIcon
                objectName: "planRefresh"
                name: "ic_refresh"
                color: "white"
                implicitWidth: 18
                implicitHeight: 18
                RotationAnimation on rotation {
                    running: planItem.showProgress && refreshIcon.visible
                    loops: Animation.Infinite
                    from: 0
                    to: 360
                    duration: 1000
                    onStopped: refreshIcon.rotation = 0
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: planItem.tapRefresh()
                }
                Pressable {
                    controlRadius: 4
                    onPressed: planItem.tapRefresh()
                }
            }
        }

        Loader {
            objectName: "planCounter"
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            // A new identity builds a fresh counter.
            property bool identity: planItem.counterIdentity
            onIdentityChanged: { active = false; active = true }
            sourceComponent: planItem.countKnown ? knownCount : unknownCount
        }

        Component {
            id: knownCount
            RollingText {
                objectName: "planCount"
                value: planItem.totalIpsShow
                oldValue: 0
                maxLen: 0
            }
        }

        Component {
            id: unknownCount
            Text {
                objectName: "planCountUnknown"
                textFormat: Text.PlainText
                text: "\u2013"
                color: "white"
                font: MyFont.font(MyFont.Medium, 28)
            }
        }

        ColumnLayout {
            objectName: "accountLoadFailure"
            visible: planItem.loadFailure !== ""
            Layout.fillWidth: true
            Layout.topMargin: 6
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            spacing: 4
            Text {
                objectName: "accountLoadFailureText"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: "Your account could not be loaded: " + planItem.loadFailure
                color: Qt.rgba(1, 200 / 255, 200 / 255, 1)
                font: MyFont.font(MyFont.Regular, 12)
            }
            Rectangle {
                objectName: "accountLoadTryAgain"
                implicitWidth: tryAgainLabel.implicitWidth + 20
                implicitHeight: 24
                radius: 6
                color: "transparent"
                border.color: Qt.rgba(142 / 255, 174 / 255, 229 / 255, 1)
                border.width: 1
                Text {
                    id: tryAgainLabel
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: "Try again"
                    color: "white"
                    font: MyFont.font(MyFont.Medium, 12)
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: planItem.tapTryAgain()
                }
                Pressable {
                    controlRadius: 4
                    onPressed: planItem.tapTryAgain()
                }
            }
        }

        ButtonRow {
            objectName: "planRecharge"
            Layout.topMargin: 20
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            leading: true
            icon: "ic_plus"
            label: "Recharge"
            color: "transparent"
            border.color: Qt.rgba(142 / 255, 174 / 255, 229 / 255, 1)
            border.width: 1.5
            onTapped: planItem.tapAddIp()
        }

        ButtonRow {
            objectName: "planShareCode"
            Layout.topMargin: 16
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.bottomMargin: 20
            icon: "ic_gift"
            label: "Use Share Code"
            fontSize: 12
            color: Qt.rgba(36 / 255, 63 / 255, 112 / 255, 1)
            onTapped: planItem.tapShareCode()
        }
    }
}
