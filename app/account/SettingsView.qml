// The settings screen: automatic refresh, launch at log-in, proxy
// authentication, language, the port range, the duplicate-proxy rule and the
// port check's report, top to bottom. Every value, check and save is the
// model's; the screen binds and calls.
//
// With the keyboard: shown by a click, the screen holds it; Tab and Shift+Tab go
// through every control that shows (switches, fields, Set buttons, choice
// boxes, the duplicate-proxy options), in reading order, and past either
// end on to the rest of the window, which comes back in the same way; a
// control reached so comes into view with its ring (a field: its accent
// border, and its text selected, so typing replaces what it held). Space
// or Return presses the control; Return in a field applies its row, as
// the row's Set does, and leaves the keyboard in the field.
import QtQuick
import QtQuick.Controls as Controls
import Zantaro.Kit
import Zantaro.Account

Item {
    id: screen
    objectName: "SettingsView"

    property SettingsViewModel viewModel: SettingsViewModel {}
    readonly property color textColor: ColorAsset.primaryColor
    readonly property font textFont: MyFont.font(MyFont.Regular, 14)

    // The screen's controls in reading order, for Tab and Shift+Tab.
    function focusOrder() {
        return [autoRefreshBox.toggle, refreshAfterField.field, maxRefreshField.field, saveRefreshButton,
                autoLaunchBox.toggle, authBox.toggle, usernameField.field, passwordField.field, saveAuthButton,
                languageBox, beginPortField.field, portNumberField.field, savePortsButton, keepDuplicatesOption,
                removeDuplicatesOption, hoursBox]
    }

    // The Set of the row a field belongs to.
    function rowSetOf(field) {
        if (field === refreshAfterField.field || field === maxRefreshField.field) return saveRefreshButton
        if (field === usernameField.field || field === passwordField.field) return saveAuthButton
        if (field === beginPortField.field || field === portNumberField.field) return savePortsButton
        return null
    }

    // What Space or Return on `control` does: a click on it; Return in a
    // field: its row's save, the keyboard staying there.
    function press(control) {
        const rowSet = screen.rowSetOf(control)
        if (rowSet) rowSet.save()
        else if (control === saveRefreshButton || control === saveAuthButton || control === savePortsButton)
            control.press()
        else if (control === languageBox || control === hoursBox) control.press()
        else if (control === keepDuplicatesOption) screen.viewModel.setEnableRemoveDuplicate(false)
        else if (control === removeDuplicatesOption) screen.viewModel.setEnableRemoveDuplicate(true)
        else control.flip()
    }

    Keys.onPressed: (event) => {
        const current = KeyboardFocus.controlOf(screen.focusOrder(), Window.activeFocusItem)
        const step = KeyboardFocus.step(event.key, event.modifiers)
        if (step !== 0) {
            event.accepted = true
            // A list left open would stay in front of the next control.
            if (current === languageBox || current === hoursBox) current.close()
            // Past its last control (or before its first) Tab goes on to
            // the rest of the window.
            const order = screen.focusOrder()
            const next = KeyboardFocus.next(order, Window.activeFocusItem, step > 0)
            const wraps = current && next && (step > 0 ? order.indexOf(next) <= order.indexOf(current)
                                                       : order.indexOf(next) >= order.indexOf(current))
            if (wraps) {
                KeyboardFocus.leave(screen, step > 0)
                return
            }
            if (!KeyboardFocus.moveFrom(order, Window.activeFocusItem, step > 0)) return
            const reached = Window.activeFocusItem
            if (screen.rowSetOf(reached)) reached.selectAll()
            page.bringIntoView(reached)
            return
        }
        // A Space typed into a field stays there; it never gets this far.
        if (!current || !KeyboardFocus.presses(event.key)) return
        event.accepted = true
        screen.press(current)
    }

    // Shown by a click, the screen takes the keyboard; chosen from the
    // keyboard (the left menu's arrows), it leaves it on the menu.
    Component.onCompleted: {
        const held = Window.activeFocusItem
        if (!held || !held.visualFocus) focusSink.forceActiveFocus()
    }

    // The window's Tab chain comes into the screen here: on to its first
    // control (its last, by Shift+Tab).
    activeFocusOnTab: true
    onActiveFocusChanged: {
        if (activeFocus && KeyboardFocus.moveFrom(screen.focusOrder(), null, !KeyboardFocus.steppingBack()))
            page.bringIntoView(Window.activeFocusItem)
    }

    // Takes the keyboard focus from the fields (the Set buttons, a click on
    // the background).
    FocusScope {
        id: focusSink
        objectName: "focusSink"
    }

    component Label: Text {
        textFormat: Text.PlainText
        font: screen.textFont
        color: screen.textColor
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    }

    // In a small window the blocks scroll; the port check's report keeps at
    // least a few lines of height and comes into view when a check starts.
    Flickable {
        id: page
        objectName: "settingsScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: blocks.height + 40
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Controls.ScrollBar.vertical: Controls.ScrollBar {
            objectName: "settingsScrollBar"
            policy: page.contentHeight > page.height ? Controls.ScrollBar.AlwaysOn : Controls.ScrollBar.AlwaysOff
        }

        // Scrolls the least that shows the whole item (a field the keyboard
        // reached), with a margin.
        function bringIntoView(item) {
            const top = item.mapToItem(page.contentItem, 0, 0).y - 20
            const bottom = top + item.height + 40
            if (top < contentY) contentY = Math.max(0, top)
            else if (bottom > contentY + height) contentY = Math.min(contentHeight - height, bottom - height)
        }

        // Brings the whole report into view (its bottom to the page's).
        function showReport() {
            const bottom = blocks.y + reportBox.y + reportBox.height + 20
            contentY = Math.max(0, Math.min(contentHeight - height, Math.max(contentY, bottom - height)))
        }

        MouseArea {
            width: page.width
            height: page.contentHeight
            onPressed: mouse => { focusSink.forceActiveFocus(); mouse.accepted = false }
        }

        Column {
            id: blocks
            x: 20
            y: 20
            width: page.width - 40
            spacing: 20

            // Automatic refresh: on only after the main window's confirmation.
            Column {
                spacing: 16
                width: parent.width

                Row {
                    spacing: 10
                    height: 36

                    Row {
                        spacing: 20
                        height: parent.height
                        Label { text: AccountStrings.tr("titleAutoRefresh") }
                        SettingsToggleBox {
                            id: autoRefreshBox
                            objectName: "autoRefreshToggle"
                            anchors.verticalCenter: parent.verticalCenter
                            checked: screen.viewModel.isAutoRefresh
                            onTapped: isOn => screen.viewModel.tapAutoRefresh(isOn)
                        }
                    }

                    Row {
                        objectName: "refreshControls"
                        visible: screen.viewModel.isAutoRefresh
                        height: parent.height
                        Label { text: AccountStrings.tr("titleRefreshAfter") + ":"; leftPadding: 20; rightPadding: 10 }
                        SettingsNumberBox {
                            id: refreshAfterField
                            objectName: "refreshAfterField"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 60
                            centred: true
                            text: screen.viewModel.refreshAfter
                            onEdited: text => screen.viewModel.refreshAfter = text
                        }
                        Label { text: AccountStrings.tr("titleSecond"); leftPadding: 10; rightPadding: 20 }
                        Label { text: AccountStrings.tr("titleMaxRefresh") + ":"; rightPadding: 10 }
                        SettingsNumberBox {
                            id: maxRefreshField
                            objectName: "maxRefreshField"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 60
                            centred: true
                            text: screen.viewModel.maxRefresh
                            onEdited: text => screen.viewModel.maxRefresh = text
                        }
                        Item { width: 10; height: 1 }
                        SettingsSetButton {
                            id: saveRefreshButton
                            objectName: "saveRefreshButton"
                            anchors.verticalCenter: parent.verticalCenter
                            focusSink: focusSink
                            onSave: screen.viewModel.saveRefresh()
                        }
                    }
                }

                Row {
                    objectName: "autoRefreshWarning"
                    visible: screen.viewModel.isAutoRefresh
                    spacing: 8
                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        source: "qrc:/Zantaro/Account/icons/ic_warning_v2.svg"
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: AccountStrings.tr("warningAutoRefresh")
                        font.pixelSize: 14
                        color: Qt.rgba(178 / 255, 25 / 255, 51 / 255, 1)
                    }
                }
            }

            // Launch at log-in.
            Row {
                spacing: 20
                height: 36
                Label { text: AccountStrings.tr("autoLaunch") }
                SettingsToggleBox {
                    id: autoLaunchBox
                    objectName: "autoLaunchToggle"
                    anchors.verticalCenter: parent.verticalCenter
                    checked: screen.viewModel.isAutoLaunch
                    onTapped: isOn => screen.viewModel.setAutoLaunch(isOn)
                }
            }

            // Proxy authentication: the user name and password row shows while
            // it is on. The box and the line beside it say what the ports do,
            // which the switch alone does not decide.
            Column {
                spacing: 12
                width: parent.width

                Row {
                    spacing: 20
                    height: 36
                    Label { text: AccountStrings.tr("proxyAuthen") }
                    SettingsToggleBox {
                        id: authBox
                        objectName: "authToggle"
                        anchors.verticalCenter: parent.verticalCenter
                        checked: screen.viewModel.isAuthenProxy
                        stateText: screen.viewModel.authSwitchText
                        onTapped: isOn => screen.viewModel.setAuthenProxy(isOn)
                    }
                }

                // It names the network address the ports serve on, which may
                // make it longer than the page is wide.
                Text {
                    objectName: "authStatus"
                    width: parent.width
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: screen.viewModel.authStatus
                    font.pixelSize: 14
                    // A warning only while the switch is on and asks for nothing yet.
                    color: screen.viewModel.isAuthenProxy && !screen.viewModel.isAuthApplied
                           ? Qt.rgba(178 / 255, 25 / 255, 51 / 255, 1) : ColorAsset.primaryColor
                }

                Row {
                    objectName: "credentialsRow"
                    visible: screen.viewModel.isAuthenProxy
                    spacing: 12
                    bottomPadding: 8
                    SettingsNumberBox {
                        id: usernameField
                        objectName: "usernameField"
                        width: 240
                        placeholder: AccountStrings.login("username")
                        text: screen.viewModel.username
                        onEdited: text => screen.viewModel.username = text
                    }
                    SettingsNumberBox {
                        id: passwordField
                        objectName: "passwordField"
                        width: 240
                        secret: true
                        placeholder: AccountStrings.login("password")
                        text: screen.viewModel.password
                        onEdited: text => screen.viewModel.password = text
                    }
                    Item { width: 8; height: 1 }
                    SettingsSetButton {
                        id: saveAuthButton
                        objectName: "saveAuthButton"
                        focusSink: focusSink
                        onSave: screen.viewModel.saveAuth()
                    }
                }
            }

            // Language: English is the one offered.
            Row {
                spacing: 10
                height: 36
                Label { text: AccountStrings.tr("titleLanguage") }
                SettingsDropDownBox {
                    id: languageBox
                    objectName: "languageBox"
                    width: 120
                    height: 36
                    title: screen.viewModel.languageSeleted.title
                    items: screen.viewModel.listItem
                    itemSeleted: screen.viewModel.languageSeleted.value
                    maxHeight: 100
                    onSelectedItem: item => {
                        screen.viewModel.languageSeleted = item
                        screen.viewModel.saveDropDowns()
                    }
                }
            }

            // The port range.
            Row {
                spacing: 10
                height: 36
                Label { text: AccountStrings.tr("titleBeginPort") + ":" }
                SettingsNumberBox {
                    id: beginPortField
                    objectName: "beginPortField"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 115
                    placeholder: AccountStrings.tr("titleBeginPort")
                    text: screen.viewModel.beginPort
                    onEdited: text => screen.viewModel.beginPort = text
                }
                Label { text: AccountStrings.tr("titlePortNumber") + ":" }
                SettingsNumberBox {
                    id: portNumberField
                    objectName: "portNumberField"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 150
                    placeholder: AccountStrings.tr("titlePortNumber")
                    text: screen.viewModel.portNumber
                    onEdited: text => screen.viewModel.portNumber = text
                }
                SettingsSetButton {
                    id: savePortsButton
                    objectName: "savePortsButton"
                    anchors.verticalCenter: parent.verticalCenter
                    focusSink: focusSink
                    onSave: screen.viewModel.savePorts()
                }
            }

            // The range above is not in force: why, and what to do.
            Text {
                objectName: "rangeRefusal"
                visible: text !== ""
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: screen.viewModel.rangeRefusal
                font.pixelSize: 14
                color: Qt.rgba(178 / 255, 25 / 255, 51 / 255, 1)
            }

            // The duplicate-proxy rule.
            Row {
                spacing: 8
                Label { text: qsTr("No repeat proxy:"); anchors.verticalCenter: undefined; topPadding: 1 }
                Column {
                    spacing: 8

                    // Each option is one control: a press anywhere on it,
                    // or Space or Return on it, picks it. (The ring needs a
                    // parent that does not lay it out as a row's item.)
                    Item {
                        id: keepDuplicatesOption
                        objectName: "keepDuplicatesOption"
                        width: keepRow.width
                        height: keepRow.height
                        Row {
                            id: keepRow
                            spacing: 8
                            Image {
                                source: screen.viewModel.isEnableRemoveDuplicate
                                        ? "qrc:/Zantaro/Account/icons/ic_check_box_v2.svg"
                                        : "qrc:/Zantaro/Account/icons/ic_check_box_active_v2.svg"
                            }
                            Label { text: qsTr("Do not remove duplicate proxies") }
                        }
                        TapHandler { onTapped: screen.viewModel.setEnableRemoveDuplicate(false) }
                        FocusRing { controlRadius: 4 }
                    }

                    Item {
                        id: removeDuplicatesOption
                        objectName: "removeDuplicatesOption"
                        width: removeRow.width
                        height: removeRow.height
                        Row {
                            id: removeRow
                            spacing: 8
                            height: 30
                            Image {
                                anchors.verticalCenter: parent.verticalCenter
                                source: screen.viewModel.isEnableRemoveDuplicate
                                        ? "qrc:/Zantaro/Account/icons/ic_check_box_active_v2.svg"
                                        : "qrc:/Zantaro/Account/icons/ic_check_box_v2.svg"
                            }
                            Label { text: qsTr("Remove duplicate proxies, No duplicate proxies will be acquired within") }
                            SettingsDropDownBox {
                                id: hoursBox
                                objectName: "hoursBox"
                                anchors.verticalCenter: parent.verticalCenter
                                width: 60
                                height: 30
                                z: 1
                                title: screen.viewModel.hoursSelected.title
                                items: screen.viewModel.listItemHours
                                itemSeleted: screen.viewModel.hoursSelected.value
                                maxHeight: 125
                                onSelectedItem: item => {
                                    screen.viewModel.hoursSelected = item
                                    screen.viewModel.saveDropDowns()
                                }
                            }
                            Label { text: qsTr("hours") }
                        }
                        TapHandler { onTapped: screen.viewModel.setEnableRemoveDuplicate(true) }
                        FocusRing { controlRadius: 4 }
                    }
                }
            }

            // The port check's report, the newest line on top: the rest of the
            // page, or enough for a few lines where the page is short.
            Rectangle {
                id: reportBox
                objectName: "portCheckBox"
                width: parent.width
                height: Math.max(140, page.height - 40 - y)
                radius: 8
                color: "transparent"
                border.width: 1.2
                border.color: ColorAsset.borderButtonColor

                Flickable {
                    anchors.fill: parent
                    anchors.margins: 12
                    anchors.leftMargin: 24
                    contentHeight: lines.height
                    clip: true

                    Column {
                        id: lines
                        objectName: "portCheckLines"
                        spacing: 2
                        Repeater {
                            model: screen.viewModel.childPortItems.slice().reverse()
                            Text {
                                textFormat: Text.PlainText
                                required property string modelData
                                text: modelData
                                font: MyFont.font(MyFont.Regular, 13)
                                color: Qt.rgba(17 / 255, 36 / 255, 70 / 255, 1)
                                bottomPadding: 2
                            }
                        }
                    }
                }
            }
        }
    }

    Connections {
        target: screen.viewModel
        function onChildPortItemsChanged() {
            if (screen.viewModel.childPortItems.length > 0) page.showReport()
        }
    }
}
