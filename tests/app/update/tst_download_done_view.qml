import QtQuick
import QtTest
import Zantaro.Update

Item {
    id: root
    width: 800
    height: 500

    Component {
        id: cardComponent
        DownloadDoneView {}
    }

    SignalSpy { id: closeSpy; signalName: "tapClose" }
    SignalSpy { id: retrySpy; signalName: "retry" }

    TestCase {
        name: "DownloadDoneView"
        when: windowShown

        function make(success, reason) {
            const card = createTemporaryObject(cardComponent, root, {isSuccess: success, reason: reason || ""})
            closeSpy.clear()
            retrySpy.clear()
            closeSpy.target = card
            retrySpy.target = card
            waitForRendering(card)
            return card
        }

        function test_successIsNarrowWithOnlyTheAcceptView() {
            const card = make(true)
            compare(card.width, 350)
            compare(card.height, 215)
            verify(findChild(card, "upToDate").visible)
            verify(!findChild(card, "failure").visible)
            compare(findChild(card, "popupTitle").text, "You are Up-to-date")
            mouseClick(findChild(card, "confirmButton"))
            compare(closeSpy.count, 1)
            compare(retrySpy.count, 0)
        }

        function test_failureOffersRetryAndTwoWaysToClose() {
            const card = make(false)
            compare(card.width, 590)
            compare(card.height, 215)
            verify(!findChild(card, "upToDate").visible)
            compare(findChild(card, "failTitle").text, "We are so sorry!")
            compare(findChild(card, "retryButton").width, 120)
            compare(findChild(card, "cancelButton").width, 120)
            verify(findChild(card, "retryButton").x < findChild(card, "cancelButton").x)
            mouseClick(findChild(card, "retryButton"))
            compare(retrySpy.count, 1)
            mouseClick(findChild(card, "cancelButton"))
            mouseClick(findChild(card, "closeIcon"))
            compare(closeSpy.count, 2)
            compare(retrySpy.count, 1)
            verify(!findChild(card, "failReason").visible)
        }

        function test_theFailureSaysWhyAsPlainTextWithinTheCard() {
            const reason = "The update's signed version 90 is older than the running build 110. <b>not bold</b>"
            const card = make(false, reason)
            compare(card.height, 215)
            const shown = findChild(card, "failReason")
            verify(shown.visible)
            compare(shown.text, reason)
            compare(shown.textFormat, Text.PlainText)
            // Between the description and the buttons, inside the card.
            const desc = findChild(card, "failDesc")
            const retry = findChild(card, "retryButton")
            verify(shown.mapToItem(card, 0, 0).y >= desc.mapToItem(card, 0, desc.height).y)
            verify(shown.mapToItem(card, 0, shown.height).y <= retry.mapToItem(card, 0, 0).y)
            verify(retry.mapToItem(card, 0, retry.height).y <= card.height)
            mouseClick(retry)
            compare(retrySpy.count, 1)
        }

        // The card's own sentence is English: the update could not be installed.
        function test_theDescriptionIsEnglish() {
            const desc = findChild(make(false), "failDesc")
            verify(desc.text.indexOf("the update could not be installed") >= 0, desc.text)
            verify(desc.text.indexOf("could not be update.") < 0, desc.text)
        }
    }
}
