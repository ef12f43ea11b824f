import QtQuick
import QtTest
import Zantaro.Shell
import Zantaro.Update

Item {
    id: root
    width: 800
    height: 500

    Component {
        id: popupComponent
        DownloadProcessView {}
    }

    SignalSpy { id: doneSpy; signalName: "downloadDone" }
    SignalSpy { id: failSpy; signalName: "downloadFail" }
    SignalSpy { id: cancelSpy; signalName: "cancelled" }

    TestCase {
        name: "DownloadProcessView"
        when: windowShown

        function make() {
            const popup = createTemporaryObject(popupComponent, root)
            for (const spy of [doneSpy, failSpy, cancelSpy]) {
                spy.clear()
                spy.target = popup
            }
            waitForRendering(popup)
            return popup
        }

        function test_layoutBeforeAnyProgress() {
            const popup = make()
            compare(popup.width, 588)
            compare(popup.height, 215)
            compare(findChild(popup, "title").text, "Update Zantaro version ")
            compare(findChild(popup, "desc").text, "Update the latest version for better performance")
            compare(findChild(popup, "status").text, "downloading")
            compare(findChild(popup, "percent").text, "0%")
            compare(findChild(popup, "progressTrack").width, 392)
            verify(!findChild(popup, "progressFill").visible)
        }

        function test_cancelReportsOnceAndAbandonsTheUpdate() {
            const popup = make()
            mouseClick(findChild(popup, "cancelButton"))
            compare(cancelSpy.count, 1)
            // The start that follows finds the update abandoned: no failure is reported.
            wait(800)
            compare(failSpy.count, 0)
        }

        function test_notificationsReachTheWindowEachTime() {
            const popup = make()
            AppEvents.post("downloadFail", {})
            AppEvents.post("downloadFail", {})
            compare(failSpy.count, 2)
            AppEvents.post("downloadDone", {})
            compare(doneSpy.count, 1)
        }

        function test_anUpdateWithoutAnOfferedVersionFails() {
            const popup = make()
            // Half a second after it shows, the model starts and finds no version to take.
            failSpy.wait(3000)
            compare(findChild(popup, "title").text, "Update Zantaro version 1.0.0")
        }
    }
}
