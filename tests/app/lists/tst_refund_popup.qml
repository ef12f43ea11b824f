// The refund card: colours, icon and text per outcome, the fixed texts for an
// empty message, and its size whatever the message.
import QtQuick
import QtTest
import Zantaro.Kit
import Zantaro.Lists

Item {
    id: root
    width: 600
    height: 200

    Component {
        id: cardComponent
        PopupLoadingRefundView {}
    }

    TestCase {
        name: "PopupLoadingRefundView"
        when: windowShown

        function findNamed(item, name) {
            if (!item) return null
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findNamed(item.children[i], name)
                if (found) return found
            }
            return null
        }

        function sameColor(a, b) {
            return Math.abs(a.r - b.r) < 0.01 && Math.abs(a.g - b.g) < 0.01 && Math.abs(a.b - b.b) < 0.01
        }

        function test_eachOutcomeShowsItsCard_data() {
            const green = Qt.rgba(51 / 255, 185 / 255, 140 / 255, 1)
            const pink = Qt.rgba(249 / 255, 228 / 255, 234 / 255, 1)
            const red = Qt.rgba(178 / 255, 25 / 255, 51 / 255, 1)
            return [
                { tag: "success, no message", state: 2, message: "", background: green, color: Qt.rgba(1, 1, 1, 1),
                  icon: "ic_check_v2", text: "IP was returned in your package, please check again!" },
                { tag: "success with a message", state: 2, message: "Done!", background: green, color: Qt.rgba(1, 1, 1, 1),
                  icon: "ic_check_v2", text: "Done!" },
                { tag: "fail with a message", state: 3, message: "Too late", background: pink, color: red,
                  icon: "ic_refund_fail", text: "Too late" },
                { tag: "fail, no message", state: 3, message: "", background: pink, color: red,
                  icon: "ic_refund_fail", text: "An unknown error refund ip, please check again!" },
                { tag: "none", state: 0, message: "", background: green, color: red,
                  icon: "", text: "An unknown error refund ip, please check again!" }
            ]
        }

        function test_eachOutcomeShowsItsCard(data) {
            const popup = createTemporaryObject(cardComponent, root, { refundState: data.state, message: data.message })
            const card = findNamed(popup, "refundCard")
            const text = findNamed(popup, "refundText")
            const icon = findNamed(popup, "refundIcon")
            verify(sameColor(card.color, data.background))
            verify(sameColor(text.color, data.color))
            compare(text.text, data.text)
            compare(icon.visible, data.icon !== "")
            if (data.icon !== "") verify(icon.source.toString().indexOf(data.icon) >= 0)
        }

        function test_aServiceMessageWithMarkupIsShownAsText() {
            const markup = "<b>No</b><br>refund"
            const popup = createTemporaryObject(cardComponent, root, { refundState: 3, message: markup })
            const text = findNamed(popup, "refundText")
            compare(text.text, markup)
            compare(text.textFormat, Text.PlainText)
            compare(text.lineCount, 1, "a <br> in the message broke the line")
        }

        function test_aLongMessageKeepsTheCardsSize() {
            const longMessage = "The service could not take this IP back because the refund window has closed. ".repeat(4)
            const popup = createTemporaryObject(cardComponent, root, { refundState: 3, message: longMessage })
            const card = findNamed(popup, "refundCard")
            compare(card.width, 300)
            compare(card.height, 75)
            compare(popup.implicitWidth, 550)
            compare(popup.implicitHeight, 115)
            compare(card.x, 20)
            compare(card.y, 20)
        }
    }
}
