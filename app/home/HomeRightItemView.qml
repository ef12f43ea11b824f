// The account area at the right of the main window: the sign-in button or the
// account row with its menu ("Update", "Sign out"), the plan card and the
// promotion slider. The main window hands it its actions. With the keyboard:
// Return or Space on the account row opens the menu with the keyboard on
// its first entry; the arrow keys go through the entries, Escape closes it
// and gives the keyboard back to the row.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit
import Zantaro.Shell
import Zantaro.Home

Rectangle {
    id: account
    objectName: "HomeRightItemView"

    signal tapSignIn
    signal tapLogout
    // Kept for the owner: the menu's "Update" runs the version check itself.
    signal tapUpdate
    signal tapShareCode

    readonly property AccountAreaModel model: AccountAreaModel {
        menuArea: accountMenu
    }

    color: ColorAsset.bgHeader

    // Escape closes the open menu (no popup covers it then: the area is
    // disabled under one), once the browser notice in front has gone.
    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: account.model.menuOpen && account.enabled && !WebPages.noticeShown
        onActivated: account.model.closeMenu()
    }

    // Clicks on the area reach nothing behind it.
    MouseArea { anchors.fill: parent }

    ColumnLayout {
        anchors.fill: parent
        spacing: 15
        z: 2

        ButtonCTAStyle {
            objectName: "accountSignIn"
            visible: !account.model.isLogin
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 15
            Layout.rightMargin: 20
            Layout.preferredHeight: 36
            text: HomeStrings.tr("signIn")
            bgColor: "white"
            foregroundColor: ColorAsset.primaryColor
            borderWidth: 1.2
            borderColor: ColorAsset.primaryColor
            onClicked: account.tapSignIn()
        }

        Item {
            objectName: "accountRow"
            visible: account.model.isLogin
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 15
            Layout.rightMargin: 20
            Layout.maximumWidth: account.width - 20
            implicitWidth: row.implicitWidth
            implicitHeight: 36
            RowLayout {
                id: row
                anchors.fill: parent
                spacing: 10
                Image { source: "icons/ic_avatar.svg"; sourceSize: Qt.size(32, 32) }
                Text {
                    objectName: "accountName"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: account.model.accountName
                    color: ColorAsset.primaryColor
                    font: MyFont.font(MyFont.Medium, 14)
                    elide: Text.ElideRight
                }
                TemplateIcon {
                    objectName: "accountArrow"
                    name: "ic_arrow_down"
                    color: ColorAsset.primaryColor
                    implicitWidth: 12
                    implicitHeight: 12
                    rotation: account.model.menuOpen ? -180 : 0
                    Behavior on rotation { NumberAnimation { duration: 200 } }
                }
            }
            MouseArea {
                anchors.fill: parent
                anchors.topMargin: -15
                onClicked: account.model.tapAccountRow()
            }
            Pressable {
                id: accountKeys
                objectName: "accountRowKeys"
                onPressed: account.model.tapAccountRow()
            }
        }

        PlanView {
            objectName: "planView"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 180
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            onShareCode: account.tapShareCode()
        }

        Item { Layout.fillHeight: true }

        Loader {
            objectName: "promotionSlider"
            active: account.model.promotions.length > 0
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 8
            Layout.preferredWidth: 180
            Layout.preferredHeight: item ? item.implicitHeight : 0
            sourceComponent: SliderView {
                index: 0
                promotions: account.model.promotions
            }
        }
    }

    Rectangle {
        id: accountMenu
        objectName: "accountMenu"
        visible: account.model.menuOpen
        z: 4
        x: account.width - width - 20
        y: 60
        // As wide as the account's name asks (a short e-mail shows whole),
        // from 180 up to 320; a longer name is cut at its end.
        width: Math.max(180, Math.min(320, menuName.implicitWidth + 16 + 5 + 40))
        height: 130
        radius: 8
        color: "white"

        // A press on the menu between its entries reaches nothing behind it.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }

        SoftShadow {
            anchors.fill: parent
            z: -1
            blur: 3
            offsetY: 2
            color: Qt.rgba(0, 0, 0, 0.1)
        }

        component MenuEntry: Item {
            id: entry
            property string icon
            property string label
            signal tapped
            function choose() {
                account.model.closeMenu()
                entry.tapped()
            }
            Layout.fillWidth: true
            implicitHeight: 20
            RowLayout {
                anchors.fill: parent
                TemplateIcon { name: entry.icon; color: ColorAsset.primaryColor; implicitWidth: 18; implicitHeight: 18 }
                Text { textFormat: Text.PlainText; text: entry.label; color: ColorAsset.primaryColor; font: MyFont.font(MyFont.Regular, 14) }
                Item { Layout.fillWidth: true }
            }
            // Acts when the click ends over the entry, as a desktop menu does;
            // the menu closes first.
            MouseArea {
                anchors.fill: parent
                onClicked: entry.choose()
            }
            Pressable {
                objectName: "menuEntryKeys"
                arrowGroup: menuEntries
                controlRadius: 4
                onPressed: entry.choose()
            }
        }

        // Opened from the keyboard, the menu takes it; closed, it gives it
        // back to the account row (a popup the entry opens takes it from there).
        property bool openedByKeyboard: false
        onVisibleChanged: {
            if (visible) {
                openedByKeyboard = KeyboardFocus.enter(menuEntries)
            } else if (openedByKeyboard) {
                openedByKeyboard = false
                accountKeys.takeKeyboard()
            }
        }

        ColumnLayout {
            id: menuEntries
            anchors.fill: parent
            anchors.margins: 15
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            spacing: 15
            RowLayout {
                Text {
                    id: menuName
                    objectName: "menuAccountName"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: account.model.accountName
                    color: ColorAsset.primaryColor
                    font: MyFont.font(MyFont.Regular, 14)
                    elide: Text.ElideRight
                }
                TemplateIcon { name: "ic_edit"; color: ColorAsset.primaryColor; implicitWidth: 16; implicitHeight: 16 }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(0, 0, 0, 0.1) }
            MenuEntry {
                objectName: "menuUpdate"
                icon: "ic_check_update"
                label: "Update"
                onTapped: account.model.checkForUpdate()
            }
            MenuEntry {
                objectName: "menuSignOut"
                icon: "ic_logout"
                label: "Sign out"
                onTapped: account.tapLogout()
            }
        }
    }
}
