// The result of the environment check: a white title bar over a pale body
// with the message and a "Close" button. The card never closes itself.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit
import Zantaro.Home

Item {
    id: card

    property bool isSuccess: false
    // What a failed check found, and what to do about it.
    property string problem: ""
    signal tapClose

    width: 460
    // Taller for a problem that takes more lines than the usual one.
    height: Math.max(200, titleRow.implicitHeight + 24 + bodyColumn.implicitHeight + 50)

    SoftShadow {
        anchors.fill: parent
        blur: 15
        color: Qt.rgba(ColorAsset.primaryColor.r, ColorAsset.primaryColor.g, ColorAsset.primaryColor.b, 0.12)
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: "white"
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            id: titleRow
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            Layout.leftMargin: 20
            Layout.rightMargin: 20

            Text {
                objectName: "environmentTitle"
                textFormat: Text.PlainText
                text: card.isSuccess ? HomeStrings.tr("environmentChecking") : "Environment Check Failed"
                color: ColorAsset.primaryColor
                font: MyFont.font(MyFont.Medium, 20)
                horizontalAlignment: Text.AlignHCenter
            }
            Item { Layout.fillWidth: true }
            TemplateIcon {
                objectName: "environmentCloseIcon"
                name: "ic_close"
                color: ColorAsset.primaryColor
                implicitWidth: 20
                implicitHeight: 20
                MouseArea {
                    anchors.fill: parent
                    onClicked: card.tapClose()
                }
                Pressable {
                    controlRadius: 4
                    onPressed: card.tapClose()
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: ColorAsset.colorF8F9FD
            radius: 8

            // Square top corners under the title bar.
            Rectangle {
                width: parent.width
                height: parent.radius
                color: parent.color
            }

            ColumnLayout {
                id: bodyColumn
                anchors.centerIn: parent
                width: parent.width - 40
                spacing: 25

                Text {
                    objectName: "environmentMessage"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: card.isSuccess
                          ? HomeStrings.tr("canUseProxy")
                          : card.problem
                    color: ColorAsset.primaryColor
                    font: MyFont.font(MyFont.Regular, 15)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                ButtonCTAInfinityStyle {
                    objectName: "environmentClose"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 122
                    text: HomeStrings.tr("titleClose")
                    onClicked: card.tapClose()
                }
            }
        }
    }

    KeyboardEntry {}
}
