// The header bar over the pane: the local address format (a dropdown of the
// machine's addresses), the public IP, and the pulsing "New Update" control
// while an optional update waits (a few pulses, then still).
import QtQuick
import Zantaro.Kit
import Zantaro.Home

Item {
    id: header

    property bool isShowUpdate: false
    property HomeViewModel homeModel

    signal tapUpdate

    readonly property bool isShowingPopover: dropdown.isForcus
    property bool isForcus: false
    onIsShowingPopoverChanged: isForcus = isShowingPopover

    height: 66

    Window.onActiveChanged: if (Window.active) badgePulse.wake()

    HomeHeaderModel {
        id: headerModel
    }

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        Item {
            width: 20
            height: 1
        }

        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: HomeStrings.tr("localProxy")
            color: ColorAsset.titleTableColor
            font: MyFont.font(MyFont.Regular, 14)
        }

        Rectangle {
            objectName: "ipFormatField"
            anchors.verticalCenter: parent.verticalCenter
            width: 178
            height: 36
            radius: 8
            color: "transparent"
            border.width: 1.2
            border.color: header.isShowingPopover ? ColorAsset.bgButtonColor : Qt.rgba(0, 0, 0, 0.1)

            Text {
                objectName: "ipFormatTitle"
                textFormat: Text.PlainText
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.right: arrow.left
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                maximumLineCount: 1
                text: header.homeModel && header.homeModel.selectedIp ? header.homeModel.selectedIp.title : ""
                color: ColorAsset.primaryColor
                font: MyFont.font(MyFont.Regular, 14)
            }

            TemplateIcon {
                id: arrow
                objectName: "ipFormatArrow"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                name: "ic_arrow_down"
                color: header.isForcus ? ColorAsset.primaryColor : ColorAsset.colorA3A5A9
                rotation: header.isForcus ? -180 : 0

                Behavior on rotation {
                    NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
                }
            }

            DropDownMenuItem {
                id: dropdown
                objectName: "ipFormatDropdown"
                anchors.fill: parent
                items: header.homeModel ? header.homeModel.listIps : []
                maxHeight: 160
                itemSeleted: header.homeModel && header.homeModel.selectedIp ? header.homeModel.selectedIp.value : ""
                onSelectedItem: item => header.homeModel.chooseIpFormat(item)
            }
        }

        Item {
            width: 30
            height: 1
        }

        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: HomeStrings.tr("localIp")
            color: ColorAsset.titleTableColor
            font: MyFont.font(MyFont.Regular, 14)
        }

        Text {
            objectName: "publicIp"
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: headerModel.publicIp
            color: ColorAsset.primaryColor
            font: MyFont.font(MyFont.Regular, 14)
        }
    }

    Item {
        objectName: "updateControl"
        visible: header.isShowUpdate
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        width: updateRow.width
        height: 36

        Row {
            id: updateRow
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0

            TemplateIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "ic_refresh_v2"
                color: Qt.rgba(17 / 255, 36 / 255, 70 / 255, 1)
            }

            Item {
                width: 4
                height: 1
            }

            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: HomeStrings.tr("New Update")
                color: Qt.rgba(17 / 255, 36 / 255, 70 / 255, 1)
                font: MyFont.font(MyFont.Regular, 14)
            }

            Rectangle {
                id: badge
                objectName: "updateBadge"
                anchors.verticalCenter: parent.verticalCenter
                width: 36
                height: 36
                radius: 18
                color: Qt.rgba(1, 30 / 255, 30 / 255, 1)
                transform: Translate { x: -5 }
                scale: 0.5

                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: headerModel.count
                    color: "white"
                    font.pixelSize: 22
                    font.bold: true
                }

                // A few pulses when the offer comes, when its count changes
                // and when the window gains focus; then it rests small.
                BoundedPulse {
                    id: badgePulse
                    objectName: "badgePulse"
                    pulsing: header.isShowUpdate
                    NumberAnimation { target: badge; property: "scale"; from: 0.5; to: 0.6; duration: 1000; easing.type: Easing.InOutQuad }
                    NumberAnimation { target: badge; property: "scale"; from: 0.6; to: 0.5; duration: 1000; easing.type: Easing.InOutQuad }
                }
                readonly property int count: headerModel.count
                onCountChanged: badgePulse.wake()
            }
        }

        MouseArea {
            objectName: "updateTapArea"
            anchors.fill: parent
            onClicked: header.tapUpdate()
        }

        Pressable { onPressed: header.tapUpdate() }
    }
}
