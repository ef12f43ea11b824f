// A plain home screen until the real one arrives: the signed-in account, the
// local API's port and the ports the core forwards.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit
import Zantaro.App

Item {
    id: home

    HomePlaceholderModel {
        id: homeModel
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 40
        spacing: 12

        Text {
            text: "Zantaro"
            color: ColorAsset.primaryColor
            font: MyFont.font(MyFont.SemiBold, 28)
        }

        Text {
            objectName: "accountLine"
            text: homeModel.signedIn
                  ? "Signed in" + (homeModel.account.length > 0 ? " as " + homeModel.account : "")
                  : "Not signed in"
            color: ColorAsset.primaryColor
            font: MyFont.font(MyFont.Medium, 16)
        }

        Text {
            text: "Local API port: " + homeModel.apiPort
            color: ColorAsset.colorA3A5A9
            font: MyFont.font(MyFont.Regular, 14)
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 12
            radius: 8
            color: "white"
            border.color: ColorAsset.colorE2E5EA

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 20
                spacing: 8

                Text {
                    text: "Port Forwarding List"
                    color: ColorAsset.primaryColor
                    font: MyFont.font(MyFont.Medium, 18)
                }

                ForwardRow {
                    Layout.fillWidth: true
                    isHeader: true
                }

                ListView {
                    objectName: "forwardList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: homeModel.forwards
                    delegate: ForwardRow {
                        width: ListView.view.width
                        row: modelData
                    }

                    Text {
                        anchors.centerIn: parent
                        visible: parent.count === 0
                        text: homeModel.signedIn ? "No forwarded ports yet" : "Sign in to forward ports"
                        color: ColorAsset.colorA3A5A9
                        font: MyFont.font(MyFont.Regular, 14)
                    }
                }
            }
        }
    }

    component ForwardRow: Row {
        id: forwardRow

        property bool isHeader: false
        property var row: ({})

        spacing: 0
        height: 32

        Repeater {
            model: [
                { title: "Port", value: String(forwardRow.row.port), width: 120 },
                { title: "Local address", value: forwardRow.row.address, width: 240 },
                { title: "Proxy ID", value: forwardRow.row.proxyId, width: 180 },
                { title: "Country", value: forwardRow.row.countryCode, width: 120 },
                { title: "City", value: forwardRow.row.city, width: 240 },
                { title: "Online", value: forwardRow.row.online ? "online" : "offline", width: 120 },
                { title: "State", value: forwardRow.row.state, width: 120 }
            ]
            Text {
                width: modelData.width
                height: 32
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                text: forwardRow.isHeader ? modelData.title
                                          : (modelData.value === undefined ? "" : modelData.value)
                color: forwardRow.isHeader ? ColorAsset.titleTableColor
                                           : (modelData.title === "Online" && forwardRow.row.online
                                              ? ColorAsset.successColor : ColorAsset.primaryColor)
                font: MyFont.font(forwardRow.isHeader ? MyFont.Medium : MyFont.Regular, 14)
            }
        }
    }
}
