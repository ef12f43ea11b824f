// Popup cards: fixed widths, button widths, button actions, the share-code
// field's placeholder, outline and Return key, five-line cut of the accept card.
import QtQuick
import QtTest
import Zantaro.Kit

Item {
    id: root
    width: 800
    height: 700

    readonly property string longText: "A long explanation that keeps going. ".repeat(30)

    Component {
        id: confirmView
        PopupConfirmView {
            title: "The port is not available"
            desc: "Do you want to disable the program currently using this port?"
            titleButton: "Yes"
            titleCancel: "Cancel"
        }
    }

    Component {
        id: acceptView
        PopupAcceptView {
            title: "You are Up-to-date"
            desc: "You are using the latest version."
            titleButton: "Got it"
        }
    }

    Component {
        id: shareCodeView
        PopupShareCodeView {
            title: "Use Share Code"
            placeHolder: "Please enter your Share Code"
        }
    }

    // A caller that owns the text and updates it from the card.
    Component {
        id: shareCodeCaller
        Item {
            property string code: ""
            property alias card: card
            width: 430
            height: 300
            PopupShareCodeView {
                id: card
                title: "Note"
                placeHolder: "Please enter your note"
                shareCodeTxt: parent.code
                onShareCodeTxtChanged: parent.code = shareCodeTxt
            }
        }
    }

    SignalSpy { id: confirmSpy; signalName: "confirm" }
    SignalSpy { id: cancelSpy; signalName: "cancel" }

    TestCase {
        name: "Popups"
        when: windowShown

        // Layouts settle on polish; wait until no item under `item` awaits one.
        function settle(item) {
            for (let round = 0; round < 3; ++round) {
                const pending = [item]
                while (pending.length > 0) {
                    const next = pending.pop()
                    waitForItemPolished(next)
                    for (let i = 0; i < next.children.length; ++i)
                        pending.push(next.children[i])
                }
            }
        }

        function findNamed(item, name) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.objectName === name)
                    return child
                const deeper = findNamed(child, name)
                if (deeper)
                    return deeper
            }
            return null
        }

        function make(component, properties) {
            const card = createTemporaryObject(component, root, properties || {})
            verify(card)
            confirmSpy.clear()
            cancelSpy.clear()
            confirmSpy.target = card
            cancelSpy.target = card.cancel ? card : null
            settle(card)
            return card
        }

        function bottomGap(card, item) {
            return card.height - item.mapToItem(card, 0, item.height).y
        }

        function test_cardWidths_data() {
            return [
                { tag: "confirm", component: confirmView, width: 350 },
                { tag: "accept", component: acceptView, width: 350 },
                { tag: "shareCode", component: shareCodeView, width: 430 }
            ]
        }

        function test_cardWidths(data) {
            const card = make(data.component)
            compare(card.width, data.width)
            compare(card.radius, 8)
            compare(card.color, "#ffffff")
            verify(card.height > 0)
        }

        function test_confirmButtonsShareTheRowEqually() {
            const card = make(confirmView)
            const confirm = findNamed(card, "confirmButton")
            const cancel = findNamed(card, "cancelButton")
            compare(confirm.width, 110)
            compare(cancel.width, 110)
            compare(confirm.mapToItem(card, 0, 0).x, 60)
            compare(bottomGap(card, confirm), 30)
            // Labels of different lengths still share the row equally.
            card.titleButton = "Try again"
            card.titleCancel = "Exit"
            settle(card)
            compare(confirm.width, cancel.width)
        }

        function test_acceptButtonIsEightySixWideAndTouchesTheBottom() {
            const card = make(acceptView, { titleButton: "A much longer acknowledgement" })
            const button = findNamed(card, "confirmButton")
            compare(button.width, 86)
            compare(button.mapToItem(card, 0, 0).x, (350 - 86) / 2)
            compare(bottomGap(card, button), 0)
        }

        function test_shareCodeButtonsAndBox() {
            const card = make(shareCodeView)
            compare(findNamed(card, "confirmButton").width, 110)
            compare(findNamed(card, "cancelButton").width, 110)
            compare(findNamed(card, "confirmButton").text, "Confirm")
            compare(findNamed(card, "cancelButton").text, "Cancel")
            const box = findNamed(card, "inputBox")
            compare(box.width, 382)
            compare(box.height, 48)
        }

        function test_buttonsRunTheirCallbacks_data() {
            return [
                { tag: "confirm view", component: confirmView, button: "confirmButton", spy: "confirm" },
                { tag: "confirm view cancel", component: confirmView, button: "cancelButton", spy: "cancel" },
                { tag: "accept view", component: acceptView, button: "confirmButton", spy: "confirm" },
                { tag: "share code", component: shareCodeView, button: "confirmButton", spy: "confirm" },
                { tag: "share code cancel", component: shareCodeView, button: "cancelButton", spy: "cancel" }
            ]
        }

        function test_buttonsRunTheirCallbacks(data) {
            const card = make(data.component)
            const button = findNamed(card, data.button)
            verify(button.enabled)
            mouseClick(button)
            compare(confirmSpy.count, data.spy === "confirm" ? 1 : 0)
            compare(cancelSpy.count, data.spy === "cancel" ? 1 : 0)
            // The card never closes itself.
            verify(card.visible)
        }

        function test_returnInTheFieldConfirmsOnceWithEmptyText() {
            const caller = createTemporaryObject(shareCodeCaller, root)
            settle(caller)
            confirmSpy.clear()
            confirmSpy.target = caller.card
            const field = findNamed(caller.card, "shareCodeField")
            field.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(confirmSpy.count, 1)
            compare(caller.code, "")
            keyClick(Qt.Key_Enter)
            compare(confirmSpy.count, 2)
        }

        function test_placeholderFollowsTheText() {
            const caller = createTemporaryObject(shareCodeCaller, root)
            settle(caller)
            const placeholder = findNamed(caller.card, "placeholder")
            const field = findNamed(caller.card, "shareCodeField")
            compare(placeholder.opacity, 1)
            compare(placeholder.text, "Please enter your note")
            compare(placeholder.color, Qt.rgba(163 / 255, 165 / 255, 169 / 255, 1))
            field.forceActiveFocus()
            keyClick(Qt.Key_Space)
            compare(caller.code, " ")
            compare(placeholder.opacity, 0)
            keyClick("a")
            compare(caller.code, " a")
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Backspace)
            compare(caller.code, "")
            compare(placeholder.opacity, 1)
            // Text the caller sets shows in the field.
            caller.code = "ABC123"
            compare(field.text, "ABC123")
            compare(placeholder.opacity, 0)
        }

        function test_outlineFollowsTheFocus() {
            const card = make(shareCodeView)
            const outline = findNamed(card, "inputOutline")
            const field = findNamed(card, "shareCodeField")
            compare(outline.border.color, ColorAsset.borderTextFieldColor)
            compare(outline.border.width, 1.2)
            mouseClick(field)
            verify(field.activeFocus)
            compare(outline.border.color, ColorAsset.bgButtonColor)
            root.forceActiveFocus()
            compare(outline.border.color, ColorAsset.borderTextFieldColor)
        }

        function test_acceptViewCutsAtFiveLinesAndConfirmViewNever() {
            const accept = make(acceptView, { title: root.longText, desc: root.longText })
            const acceptTitle = findNamed(accept, "popupTitle")
            const acceptDesc = findNamed(accept, "popupDesc")
            compare(acceptTitle.lineCount, 5)
            verify(acceptTitle.truncated)
            compare(acceptDesc.lineCount, 5)
            verify(acceptDesc.truncated)

            const confirm = make(confirmView, { title: root.longText, desc: root.longText })
            verify(findNamed(confirm, "popupTitle").lineCount > 5)
            verify(!findNamed(confirm, "popupTitle").truncated)
            verify(findNamed(confirm, "popupDesc").lineCount > 5)
        }

        function test_textsUseTheKitStyles() {
            const card = make(confirmView)
            const title = findNamed(card, "popupTitle")
            const desc = findNamed(card, "popupDesc")
            compare(title.font.family, "Lexend Deca")
            compare(title.font.pixelSize, 20)
            compare(title.font.weight, Font.Medium)
            compare(title.color, ColorAsset.primaryColor)
            compare(desc.font.pixelSize, 15)
            compare(desc.horizontalAlignment, Text.AlignHCenter)
            compare(title.mapToItem(card, 0, 0).y, 30)
        }
    }
}
