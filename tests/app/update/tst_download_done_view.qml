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

        function make(success) {
            const card = createTemporaryObject(cardComponent, root, {isSuccess: success})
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
        }

        // The card says, in English, that the update was not installed, and
        // why when the road knows; the reason is shown as plain text and the
        // card grows with it.
        function test_failureSaysWhy() {
            const card = createTemporaryObject(cardComponent, root,
                                               {isSuccess: false, reason: "the <b>download</b> stalled"})
            waitForRendering(card)
            const desc = findChild(card, "failDesc")
            verify(desc.text.indexOf("could not be installed") >= 0, desc.text)
            verify(desc.text.indexOf("Reason: the <b>download</b> stalled") >= 0, desc.text)
            compare(desc.textFormat, Text.PlainText)
            verify(desc.text.indexOf("could not be update") < 0)
            verify(card.height >= 215)
        }
    }
}
