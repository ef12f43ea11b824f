// The API configuration screen offscreen: its guarded actions signed out
// (only a sign-in request, nothing done) and signed in, the actions open to
// everyone (Tips, the clear controls, the sample replies), the port field's
// placeholder, and the guide's examples and sample panel.
import QtQuick
import QtTest
import Zantaro.Kit
import Zantaro.Api
import Zantaro.Shell

Item {
    id: root
    width: 1100
    height: 720

    Component {
        id: screenComponent
        DropdownMenuProvider {
            anchors.fill: parent
            property alias screen: apiScreen
            APIConfigView {
                id: apiScreen
                anchors.fill: parent
                viewModel: apiModel
            }
        }
    }

    SignalSpy { id: loginRequests; signalName: "showLogin" }
    SignalSpy { id: historyRequests; signalName: "tapHistory" }

    TestCase {
        name: "APIConfigView"
        when: windowShown

        property var provider
        property var screen
        property var opened: []

        function findNamed(item, name) {
            if (!item) return null
            if (item.objectName === name) return item
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) {
                const found = findNamed(kids[i], name)
                if (found) return found
            }
            return null
        }

        function named(name) {
            const found = findNamed(screen, name)
            verify(found, "no item named " + name)
            return found
        }

        function countNamed(item, name) {
            let count = item.objectName === name ? 1 : 0
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) count += countNamed(kids[i], name)
            return count
        }

        function init() {
            apiTest.reset()
            apiTest.signOut()
            tryCompare(apiModel, "isCopied", false, 5000)
            apiModel.isShowFullApi = false
            provider = createTemporaryObject(screenComponent, root)
            screen = provider.screen
            opened = []
            screen.openUrl = url => opened.push(url)
            loginRequests.target = screen
            historyRequests.target = screen
            loginRequests.clear()
            historyRequests.clear()
            tryVerify(() => apiModel.apiResponseDoc.length > 0)
            waitForRendering(screen)
        }

        function test_signedOutTheGuardedActionsOnlyAskForASignIn() {
            mouseClick(named("copyButton"))
            mouseClick(named("historyButton"))
            mouseClick(named("restartButton"))
            compare(loginRequests.count, 3)
            compare(historyRequests.count, 0)
            verify(!apiModel.isCopied)
            verify(!GlobalAppStates.isShowLoading)
            compare(apiTest.coreCalls("StopHTTP"), 0)

            // A choice in a picker leaves the filter as it was.
            const anchor = named("anchorCountry")
            const before = apiModel.itemCountry.title
            anchor.selectedItem({ id: "x", title: "US", value: "US" })
            compare(apiModel.itemCountry.title, before)
            compare(loginRequests.count, 4)

            // The port field never keeps the caret.
            const field = named("portField")
            mouseClick(field)
            compare(loginRequests.count, 5)
            verify(!field.activeFocus)
        }

        function test_signedOutTipsTheSamplesAndClearingStillWork() {
            mouseClick(named("tipsButton"))
            compare(opened.length, 1)
            verify(String(opened[0]).startsWith("https://"))
            verify(String(opened[0]).endsWith("/help-center/api-guide"))

            mouseClick(named("responseCode0"))
            verify(apiModel.isShowFullApi)
            tryCompare(named("responsePanel"), "y", 0)
            verify(named("sampleJson").visible)

            apiModel.clearCountry()
            compare(loginRequests.count, 0)
        }

        function test_signedInTheActionsRun() {
            apiTest.signIn()
            mouseClick(named("copyButton"))
            verify(apiModel.isCopied)
            mouseClick(named("historyButton"))
            compare(historyRequests.count, 1)
            mouseClick(named("restartButton"))
            verify(GlobalAppStates.isShowLoading)
            // The API serves on until the new port is had: nothing stops it first.
            compare(apiTest.coreCalls("StopHTTP"), 0)
            tryCompare(GlobalAppStates, "isShowLoading", false, 5000)
            compare(apiTest.coreCalls("StartHTTP"), 1)
            compare(loginRequests.count, 0)
            const field = named("portField")
            mouseClick(field)
            verify(field.activeFocus)
        }

        function test_thePlaceholderShowsOnlyOverAnEmptyField() {
            const placeholder = named("portPlaceholder")
            compare(placeholder.opacity, 0)
            apiModel.onPortTextChanged("")
            compare(named("portField").text, "")
            compare(placeholder.opacity, 1)
            apiModel.onPortTextChanged("10101")
        }

        function test_theGuideShowsSeventeenExamplesAndTheSampleInBothForms() {
            compare(countNamed(screen, "exampleLine"), 17)
            const panel = named("responsePanel")
            verify(panel.y > 0)
            // The guide takes the box's room; the bar of sample replies keeps its own height.
            verify(panel.height > 250, "the guide card is " + panel.height + " high")
            verify(!named("responseCode1").selected)
            mouseClick(named("responseCode1"))
            tryCompare(panel, "y", 0)
            // Only the chosen sample's button is marked.
            verify(named("responseCode1").selected)
            verify(!named("responseCode0").selected)
            verify(named("sampleJson").text.indexOf("public_ip") >= 0)
            mouseClick(named("formatText"))
            compare(apiModel.contentTypeResponse, APIConfigViewModel.Text)
            verify(named("sampleText").visible)
            verify(named("sampleText").text.indexOf("online") >= 0)
            mouseClick(named("closeHandle"))
            verify(!apiModel.isShowFullApi)
            apiModel.contentTypeResponse = APIConfigViewModel.Json
        }
    }
}
