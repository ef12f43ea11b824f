import QtQuick
import QtTest
import Zantaro.Update

Item {
    id: root
    width: 800
    height: 500

    Component {
        id: dialogComponent
        ForceUpdateView {}
    }

    SignalSpy { id: closeSpy; signalName: "tapClose" }
    SignalSpy { id: downloadSpy; signalName: "tapDownload" }

    TestCase {
        name: "ForceUpdateView"
        when: windowShown

        function find(dialog, name) {
            const item = findChild(dialog, name)
            verify(item, name)
            return item
        }

        function make(forced) {
            const dialog = createTemporaryObject(dialogComponent, root, {isForce: forced})
            closeSpy.clear()
            downloadSpy.clear()
            closeSpy.target = dialog
            downloadSpy.target = dialog
            waitForRendering(dialog)
            return dialog
        }

        function test_sizeAndTextsWithoutAVersionRecord() {
            const dialog = make(false)
            compare(dialog.width, 590)
            compare(dialog.height, 340)
            compare(find(dialog, "title").text, "New version 1.0.0")
            compare(find(dialog, "changeLogRows").count, 1)
            compare(find(dialog, "skipText").text, "Skip this version")
            compare(find(dialog, "installLaterButton").text, "Install on Next Launch")
            compare(find(dialog, "updateNowButton").text, "Update Now")
            compare(find(dialog, "header").height, 52)
        }

        function test_optionalEveryControlAnswersOnce() {
            const dialog = make(false)
            verify(find(dialog, "closeIcon").visible)
            mouseClick(find(dialog, "closeIcon"))
            compare(closeSpy.count, 1)
            mouseClick(find(dialog, "skipText"), 4, 8)  // in its left inset
            compare(closeSpy.count, 2)
            mouseClick(find(dialog, "installLaterButton"))
            compare(closeSpy.count, 3)
            compare(downloadSpy.count, 0)
            mouseClick(find(dialog, "updateNowButton"))
            compare(downloadSpy.count, 1)
            compare(closeSpy.count, 3)
            compare(find(dialog, "skipText").opacity, 1)
        }

        function test_forcedOnlyUpdateNowActs() {
            const dialog = make(true)
            verify(!find(dialog, "closeIcon").visible)
            compare(find(dialog, "skipText").opacity, 0.5)
            fuzzyCompare(find(dialog, "installLaterButton").contentItem.color.a, 0.5, 0.01)
            mouseClick(find(dialog, "skipText"))
            mouseClick(find(dialog, "installLaterButton"))
            compare(closeSpy.count, 0)
            mouseClick(find(dialog, "updateNowButton"))
            compare(downloadSpy.count, 1)
        }
    }
}
