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
    }
}
