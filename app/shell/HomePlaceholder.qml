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
                    header: true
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

    component ForwardRow: RowLayout {
        property bool header: false
        property var row: ({})

        spacing: 0
        height: 32

        Repeater {
            model: [
                { title: "Port", value: String(row.port), width: 0.1 },
                { title: "Local address", value: row.address, width: 0.2 },
                { title: "Proxy ID", value: row.proxyId, width: 0.15 },
                { title: "Country", value: row.countryCode, width: 0.1 },
                { title: "City", value: row.city, width: 0.2 },
                { title: "Online", value: row.online ? "online" : "offline", width: 0.1 },
                { title: "State", value: row.state, width: 0.15 }
            ]
            Text {
                Layout.preferredWidth: parent.width * modelData.width
                Layout.preferredHeight: 32
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                text: header ? modelData.title : (modelData.value === undefined ? "" : modelData.value)
                color: header ? ColorAsset.titleTableColor
                              : (modelData.title === "Online" && row.online ? ColorAsset.successColor
                                                                          : ColorAsset.primaryColor)
                font: MyFont.font(header ? MyFont.Medium : MyFont.Regular, 14)
            }
        }
    }
}
