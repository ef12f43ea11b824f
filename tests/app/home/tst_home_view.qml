// The main window's root view offscreen: the left menu's selection and
// highlight, the pane it selects, the bottom bar signed in and out, the blur
// and input lock under a popup, and the loading overlay.
import QtQuick
import QtTest
import Zantaro.Kit
import Zantaro.Home
import Zantaro.Shell

Item {
    id: root
    width: 1300
    height: 750

    Component {
        id: homeComponent
        DropdownMenuProvider {
            anchors.fill: parent
            property alias home: homeView
            HomeView {
                id: homeView
                anchors.fill: parent
            }
        }
    }

    // The frames the test's window draws.
    Connections {
        id: frames
        property int count: 0
        target: root.Window.window
        function onFrameSwapped() { ++count }
    }

    TestCase {
        id: testCase
        name: "HomeView"
        when: windowShown

        property var provider
        property var home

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
            const found = findNamed(home, name)
            verify(found, "no item named " + name)
            return found
        }

        function sameColor(a, b) {
            return Math.abs(a.r - b.r) < 0.01 && Math.abs(a.g - b.g) < 0.01 && Math.abs(a.b - b.b) < 0.01
                   && Math.abs(a.a - b.a) < 0.01
        }

        function init() {
            homeTest.signOut()
            homeTest.resetStates()
            provider = createTemporaryObject(homeComponent, root)
            home = provider.home
            waitForRendering(home)
        }

        function tapRow(index) {
            const row = named("menuRow" + index)
            mouseClick(row, row.width / 2, row.height / 2)
        }

        function test_menuSelectsThePaneAndMovesTheHighlight() {
            const highlight = named("menuHighlight")
            compare(home.viewModel.selectedItem, HomeMenuItem.ProxyList)
            compare(highlight.y, 6)
            verify(named("ProxyListView"))
            const expected = [
                { type: HomeMenuItem.ProxyList, pane: "ProxyListView", y: 6 },
                { type: HomeMenuItem.TodayList, pane: "TodayListView", y: 88 },
                { type: HomeMenuItem.Favorite, pane: "ProxyFavoriteView", y: 170 },
                { type: HomeMenuItem.Api, pane: "APIConfigView", y: 252 },
                { type: HomeMenuItem.More, pane: "MoreView", y: 334 }
            ]
            for (let i = 4; i >= 0; --i) {
                tapRow(i)
                compare(home.viewModel.selectedItem, expected[i].type)
                verify(findNamed(home, expected[i].pane), expected[i].pane)
                tryCompare(highlight, "y", expected[i].y)
                // Only the selected row is drawn in the selected colour.
                for (let j = 0; j < 5; ++j) {
                    const title = findNamed(named("menuRow" + j), "menuTitle")
                    const want = j === i ? ColorAsset.backgroundColor : Qt.rgba(1, 1, 1, 0.7)
                    tryVerify(() => sameColor(title.color, want), 5000, "row " + j + " after tapping " + i)
                }
            }
            // The same row again changes nothing.
            tapRow(0)
            compare(home.viewModel.selectedItem, HomeMenuItem.ProxyList)
            compare(highlight.y, 6)
        }

        function test_menuRowsAreTheFiveScreensInOrder() {
            const titles = ["Proxy List", "Today list", "Favorites", "API", "More"]
            for (let i = 0; i < 5; ++i)
                compare(findNamed(named("menuRow" + i), "menuTitle").text, titles[i])
            verify(!findNamed(home, "menuRow5"))
        }

        function test_bottomBarShowsOverTheListsOnly() {
            const bar = named("bottomBar")
            const shown = [true, true, true, false, false]
            for (let i = 0; i < 5; ++i) {
                tapRow(i)
                compare(bar.visible, shown[i], "row " + i)
            }
        }

        // Every screen of the screens' table: the pane shows the screen's own
        // view with the view model the table names, the bottom bar follows
        // the table, and the menu has the screen's row with its title
        // exactly when the table gives it one.
        function test_everyScreenOfTheTableShowsWhereTheTableSays() {
            const screens = home.viewModel.screens
            verify(screens.length > 0)
            const pane = named("pane")
            const bar = named("bottomBar")
            let row = 0
            for (const screen of screens) {
                home.viewModel.selectedItem = screen.item
                compare(home.viewModel.selectedScreen.name, screen.name)
                const view = screen.source.substring(screen.source.lastIndexOf("/") + 1).replace(".qml", "")
                tryVerify(() => pane.item !== null && pane.item.objectName === view, 5000, screen.name)
                if (screen.viewModel !== "")
                    verify(pane.item.viewModel === home.viewModel[screen.viewModel], screen.name)
                compare(bar.visible, screen.bottomBar, screen.name)
                if (screen.inMenu) {
                    compare(findNamed(named("menuRow" + row), "menuTitle").text, screen.title)
                    ++row
                }
            }
            verify(!findNamed(home, "menuRow" + row))
            // A number that names no screen shows the proxy list.
            home.viewModel.selectedItem = 99
            compare(home.viewModel.selectedScreen.name, "ProxyList")
            tryVerify(() => pane.item !== null && pane.item.objectName === "ProxyListView")
        }

        function test_portForwardingListNeedsASignInAndRefreshNeverDoes() {
            const forward = named("portForwardListButton")
            const refresh = named("refreshButton")
            verify(!forward.enabled)
            verify(refresh.enabled)
            mouseClick(forward)
            verify(!home.viewModel.isOpen("ForwardedPorts"))

            homeTest.signIn()
            tryVerify(() => forward.enabled)
            mouseClick(forward)
            verify(home.viewModel.isOpen("ForwardedPorts"))
            const forwardList = named("forwardListLoader")
            tryVerify(() => forwardList.item !== null && forwardList.item.visible)
            home.viewModel.setOpen("ForwardedPorts", false)
            tryVerify(() => forwardList.item === null)

            let refreshes = 0
            const counter = name => { if (name === "onRefreshListProxy") refreshes++ }
            AppEvents.posted.connect(counter)
            mouseClick(refresh)
            AppEvents.posted.disconnect(counter)
            compare(refreshes, 1)

            homeTest.signOut()
            tryVerify(() => !forward.enabled)
            verify(refresh.enabled)
        }

        function test_anOpenPopupBlursAndLocksTheContent() {
            const content = named("mainContent")
            compare(content.blurRadius, 0)
            verify(content.enabled)

            home.viewModel.setOpen("AutoRefresh", true)
            compare(content.blurRadius, 10)
            verify(!content.enabled)
            compare(named("contentBlur").drawnBy, "scaled")
            const popup = named("autoRefreshPopup")
            verify(popup.visible)
            // A click on a menu row reaches nothing: the popup's backdrop
            // takes it and closes the popup.
            const row = named("menuRow1")
            mouseClick(row, row.width / 2, row.height / 2)
            compare(home.viewModel.selectedItem, HomeMenuItem.ProxyList)
            verify(!home.viewModel.isOpen("AutoRefresh"))

            home.viewModel.setOpen("AutoRefresh", false)
            compare(content.blurRadius, 0)
            verify(content.enabled)
            tapRow(1)
            compare(home.viewModel.selectedItem, HomeMenuItem.TodayList)

            // Neither the toast nor the refund message blurs anything.
            home.viewModel.showError = true
            home.viewModel.isShowLoadingRefund = true
            compare(content.blurRadius, 0)
            verify(content.enabled)
        }

        // The largest step between two neighbouring pixels of the left menu,
        // in any colour channel, and how many steps pass a quarter of the range.
        function menuSteps(image) {
            let largest = 0
            let sharp = 0
            for (let y = 10; y < 500; y += 2) {
                for (let x = 1; x < 88; ++x) {
                    const a = image.pixel(x - 1, y)
                    const b = image.pixel(x, y)
                    const step = Math.max(Math.abs(a.r - b.r), Math.abs(a.g - b.g), Math.abs(a.b - b.b))
                    largest = Math.max(largest, step)
                    if (step > 0.25) ++sharp
                }
            }
            return { largest: largest, sharp: sharp }
        }

        function test_theContentUnderAPopupIsBlurredSmoothly() {
            GlobalAppStates.isProxyStarted = false
            waitForRendering(home)
            const plain = menuSteps(grabImage(home))
            verify(plain.sharp > 20, "the menu's icons and titles have sharp edges: " + plain.sharp)
            home.viewModel.setOpen("AutoRefresh", true)
            waitForRendering(home)
            wait(300)
            // A Gaussian blur where the renderer runs shaders, else a smooth scale.
            compare(named("contentBlur").drawnBy, root.GraphicsInfo.api === GraphicsInfo.Software ? "scaled" : "gaussian")
            const blurred = menuSteps(grabImage(home))
            // A blur leaves no hard edge; a mosaic of enlarged pixels keeps
            // one at every block's border.
            compare(blurred.sharp, 0, "hard edges under the popup, largest step " + blurred.largest)
            verify(blurred.largest < plain.largest / 2, blurred.largest + " of " + plain.largest)
            home.viewModel.setOpen("AutoRefresh", false)
        }

        function test_theApiScreensActionsOpenNothingOverAnotherPopup() {
            tapRow(3)
            const api = named("APIConfigView")
            home.viewModel.setOpen("Note", true)
            api.tapHistory()
            api.showLogin()
            verify(!home.viewModel.isOpen("ApiHistory"))
            verify(!home.viewModel.isOpen("RequireSignIn"))
            home.viewModel.setOpen("Note", false)
            api.tapHistory()
            verify(home.viewModel.isOpen("ApiHistory"))
        }

        function test_theLoadingOverlayCoversTheWindowAndSwallowsClicks() {
            const overlay = named("loadingOverlay")
            verify(!overlay.visible)
            GlobalAppStates.isShowLoading = true
            tryCompare(overlay, "opacity", 1)
            compare(overlay.width, home.width)
            compare(overlay.height, home.height)
            verify(named("loadingLogo").isLoading)
            tapRow(2)
            compare(home.viewModel.selectedItem, HomeMenuItem.ProxyList)
            GlobalAppStates.isShowLoading = false
            tryCompare(overlay, "visible", false)
            tapRow(2)
            compare(home.viewModel.selectedItem, HomeMenuItem.Favorite)
        }

        function test_theAccountAreaIs220WideAndThePlanCard180() {
            compare(named("accountArea").width, 220)
            compare(named("planView").width, 180)
            compare(named("planCard").width, 180)
            compare(named("centreColumn").width, root.width - 90 - 220)
        }

        // The logo follows the flag; that a forward raises the flag is the
        // window tests' (window.ProxyForwarding).
        function test_theLogoFollowsTheProxyStartedFlag() {
            const logo = named("menuLogo")
            verify(!logo.isLoading)
            GlobalAppStates.isProxyStarted = true
            verify(logo.isLoading)
            GlobalAppStates.isProxyStarted = false
            verify(!logo.isLoading)
        }

        function test_anIdleWindowWithAnUpdateOfferedAndAProxyStartedDrawsNothing() {
            const badge = named("updateBadge")
            const logo = named("menuLogo")
            home.viewModel.isShowUpdateRight = true
            GlobalAppStates.isProxyStarted = true
            // Both pulse for a few cycles, then rest.
            frames.count = 0
            tryVerify(() => badge.scale > 0.55, 2000)
            verify(logo.isPulsing)
            verify(frames.count > 0)
            tryVerify(() => !logo.isPulsing && badge.scale === 0.5, 10000)
            wait(300)
            frames.count = 0
            wait(1500)
            compare(frames.count, 0, "an idle window draws no frame")
            // Offered again, the badge pulses again.
            home.viewModel.isShowUpdateRight = false
            home.viewModel.isShowUpdateRight = true
            tryVerify(() => badge.scale > 0.5, 2000)
            GlobalAppStates.isProxyStarted = false
            home.viewModel.isShowUpdateRight = false
        }

        function test_theHeaderShowsTheChosenFormatAndTheUpdateControlOnlyWhenAsked() {
            compare(named("ipFormatTitle").text, "")
            home.viewModel.saveIpFormat({ id: "a", title: "127.0.0.1:Random", value: "127.0.0.1:%d" })
            compare(named("ipFormatTitle").text, "127.0.0.1:Random")
            compare(named("publicIp").text, "127.0.0.1")
            const update = named("updateControl")
            verify(!update.visible)
            home.viewModel.isShowUpdateRight = true
            verify(update.visible)
            mouseClick(named("updateTapArea"))
            verify(home.viewModel.isOpen("UpdateOffer"))
        }

        function test_theToastShowsTheModelsText() {
            const toast = named("toast")
            verify(!toast.visible)
            home.viewModel.errorMessage = "req_proxy_config_error@status:404|message:Proxy not found"
            home.viewModel.showError = true
            tryCompare(toast, "visible", true)
            compare(toast.message, "Proxy not found")
        }
    }
}
