// The left menu: the logo, which pulses while a port carries a proxy, and
// one row per screen; a highlight slides behind the selected row.
import QtQuick
import Zantaro.Kit
import Zantaro.Shell
import Zantaro.Home

Rectangle {
    id: menu

    // The main window model's selection; a tap asks for another through select().
    property int selectedItem: HomeMenuItem.ProxyList
    // The row under the highlight.
    property int index: 0
    readonly property alias listItem: menuModel.listItem

    signal select(int typeItem)

    width: 90
    color: ColorAsset.primaryColor
    clip: true

    HomeLeftMenuModel {
        id: menuModel
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8

        Item {
            width: 1
            height: 6
        }

        LogoAutoZoomAnimationView {
            objectName: "menuLogo"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 46
            height: 46
            isLoading: GlobalAppStates.isProxyStarted
            radius: 18
            color: Qt.rgba(0.248, 0.85, 0.649, 1)
        }

        Item {
            width: 90
            height: rows.height

            Image {
                objectName: "menuHighlight"
                width: 90
                height: 125
                y: menuModel.highlightOffset(menu.index)
                source: "icons/bg_home_selected.svg"
                sourceSize: Qt.size(90, 125)

                Behavior on y {
                    NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
                }
            }

            Column {
                id: rows
                spacing: 0

                Item {
                    width: 90
                    height: 20
                }

                Repeater {
                    model: menu.listItem

                    HomeLeftMenuItem {
                        objectName: "menuRow" + modelData.index
                        iconItem: modelData.iconSelect
                        title: modelData.titleItem
                        keyGroup: rows
                        textColor: modelData.typeItem === menu.selectedItem ? ColorAsset.backgroundColor
                                                                            : Qt.rgba(1, 1, 1, 0.7)
                        onTapItem: {
                            menu.index = modelData.index
                            menu.select(modelData.typeItem)
                        }

                        Behavior on textColor {
                            ColorAnimation { duration: 250 }
                        }
                    }
                }
            }
        }
    }
}
