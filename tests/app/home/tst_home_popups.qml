// The main window's popup layer and the account area's slider offscreen:
// each popup opens and closes through its flag, slots stack, backdrops close
// what they may, each card's buttons reach the model, and the slider shows
// one, two or no promotions.
import QtQuick
import QtTest
import Zantaro.Kit
import Zantaro.Shell
import Zantaro.Home

Item {
    id: root
    width: 1200
    height: 750

    Component {
        id: layerComponent
        HomePopupLayer {
            anchors.fill: parent
            model: HomeViewModel {}
        }
    }

    Component {
        id: sliderComponent
        SliderView {}
    }

    TestCase {
        id: testCase
        name: "HomePopups"
        when: windowShown

        property var popups
        property var m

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
            const found = findNamed(popups, name)
            verify(found, "no item named " + name)
            return found
        }

        // Visible itself and through every parent up to the layer.
        function shown(item) {
            for (let it = item; it && it !== root; it = it.parent) {
                if (!it.visible) return false
            }
            return true
        }

        function tapCorner(backdropName) {
            const backdrop = named(backdropName)
            mouseClick(backdrop, 5, 5)
        }

        function init() {
            homeTest.resetStates()
            popups = createTemporaryObject(layerComponent, root)
            m = popups.model
            waitForRendering(popups)
        }

        function test_eachPopupOpensAndClosesThroughItsFlag_data() {
            return [
                { tag: "sign-out", flag: "isShowPopupLogout", card: "signOutPopup" },
                { tag: "sign-in required", flag: "isShowRequireLogin", card: "requireSignInPopup" },
                { tag: "share code", flag: "showPopupShareCode", card: "shareCodePopup" },
                { tag: "note", flag: "showEditNote", card: "notePopup" },
                { tag: "auto refresh", flag: "showConfirmAutoRefresh", card: "autoRefreshPopup" },
                { tag: "busy port", flag: "showConfirmKillPort", card: "busyPortPopup" },
                { tag: "refund", flag: "isShowLoadingRefund", card: "refundMessage" },
                { tag: "sign-in", flag: "isShowLogin", card: "loginView" },
                // The update flags open the update road's own cards, which
                // this layer does not draw in the window: window.UpdatePopups.
            ]
        }

        function test_eachPopupOpensAndClosesThroughItsFlag(data) {
            const hidden = () => { const card = findNamed(popups, data.card); return !card || !shown(card) }
            verify(hidden())
            m[data.flag] = true
            verify(shown(named(data.card)))
            m[data.flag] = false
            verify(hidden())
        }

        function test_theEnvironmentCheckAndSettingsFailureOpenThroughTheirStates() {
            m.checkAppAvailable = AppAvailableState.Error
            const env = named("environmentPopup")
            verify(shown(env))
            compare(findNamed(env, "environmentTitle").text, "Environment Check Failed")
            compare(env.width, 460)
            compare(env.height, 200)
            mouseClick(findNamed(env, "environmentClose"))
            compare(m.checkAppAvailable, AppAvailableState.None)

            m.checkAppAvailable = AppAvailableState.Success
            compare(findNamed(named("environmentPopup"), "environmentTitle").text, "Environment Checked")
            mouseClick(findNamed(named("environmentPopup"), "environmentCloseIcon"))
            compare(m.checkAppAvailable, AppAvailableState.None)

            GlobalAppStates.onOpenAppError = true
            GlobalAppStates.onAppReady = false
            verify(shown(named("settingsFailurePopup")))
            // No tap outside leaves it.
            tapCorner("slot3Backdrop")
            verify(GlobalAppStates.onOpenAppError)
            verify(shown(named("settingsFailurePopup")))
            GlobalAppStates.onAppReady = true
            verify(!shown(named("settingsFailurePopup")))
        }

        function test_slotsChainAndStack() {
            m.isShowLogin = true
            m.isShowRequireLogin = true
            verify(!shown(named("requireSignInPopup")))
            verify(!shown(named("slot1Backdrop")))  // the sign-in card brings none
            m.isShowLogin = false
            verify(shown(named("requireSignInPopup")))

            m.showPopupShareCode = true
            m.showEditNote = true
            verify(shown(named("shareCodePopup")))
            verify(!shown(named("notePopup")))
            m.showPopupShareCode = false
            verify(shown(named("notePopup")))

            // The busy port lies above the inputs.
            m.showConfirmKillPort = true
            verify(shown(named("busyPortPopup")))
            verify(named("slot5").z >= named("slot4").z)
            const order = popups.children
            let at4 = -1, at5 = -1
            for (let i = 0; i < order.length; ++i) {
                if (order[i].objectName === "slot4") at4 = i
                if (order[i].objectName === "slot5") at5 = i
            }
            verify(at5 > at4)
        }

        function test_backdropTapsClose_data() {
            return [
                { tag: "sign-out", flag: "isShowPopupLogout", backdrop: "slot1Backdrop" },
                { tag: "sign-in required", flag: "isShowRequireLogin", backdrop: "slot1Backdrop" },
                { tag: "note", flag: "showEditNote", backdrop: "slot4Backdrop" },
                { tag: "share code", flag: "showPopupShareCode", backdrop: "slot4Backdrop" },
                { tag: "auto refresh", flag: "showConfirmAutoRefresh", backdrop: "slot4Backdrop" },
                { tag: "busy port", flag: "showConfirmKillPort", backdrop: "slot5Backdrop" },
                { tag: "update done", flag: "isShowUpdateDone", backdrop: "slot7Backdrop" },
            ]
        }

        function test_backdropTapsClose(data) {
            m[data.flag] = true
            tapCorner(data.backdrop)
            verify(!m[data.flag])
        }

        // Cancel takes every card away; the main button does what the
        // card says (the model's rules decide which stays up).
        function test_eachCardsButtonsReachTheModel_data() {
            return [
                { tag: "sign-out", flag: "isShowPopupLogout", card: "signOutPopup", confirmStays: false },
                { tag: "sign-in required", flag: "isShowRequireLogin", card: "requireSignInPopup", confirmStays: false },
                { tag: "share code", flag: "showPopupShareCode", card: "shareCodePopup", confirmStays: true },
                { tag: "note", flag: "showEditNote", card: "notePopup", confirmStays: true },
                { tag: "auto refresh", flag: "showConfirmAutoRefresh", card: "autoRefreshPopup", confirmStays: false },
                // No port to free: "Yes" has nothing to end.
                { tag: "busy port", flag: "showConfirmKillPort", card: "busyPortPopup", confirmStays: false },
            ]
        }

        function test_eachCardsButtonsReachTheModel(data) {
            m[data.flag] = true
            waitForRendering(popups)
            mouseClick(findNamed(named(data.card), "cancelButton"))
            verify(!m[data.flag])

            m[data.flag] = true
            waitForRendering(popups)
            mouseClick(findNamed(named(data.card), "confirmButton"))
            compare(m[data.flag], data.confirmStays)
            m[data.flag] = false
            m.isShowLogin = false
        }

        function test_theSettingsFailuresTryAgainWaitsBehindTheLoadingOverlay() {
            GlobalAppStates.onOpenAppError = true
            GlobalAppStates.onAppReady = false
            const card = named("settingsFailurePopup")
            waitForRendering(popups)
            mouseClick(findNamed(card, "confirmButton"))
            verify(!GlobalAppStates.onOpenAppError)
            verify(GlobalAppStates.isShowLoading)
            verify(!shown(card))
            GlobalAppStates.isShowLoading = false
        }

        function test_theUpdateStandInsCloseAsTheRoadSays() {
            m.isShowUpdateProcess = true
            waitForRendering(popups)
            mouseClick(findNamed(named("popup_isShowUpdateProcess"), "popupClose"))
            verify(!m.isShowUpdateProcess)
            verify(m.showDownloadFail)
            compare(named("popup_showDownloadFail").title, "Update failed")
            m.isShowForceUpdate = true
            mouseClick(findNamed(named("popup_showDownloadFail"), "popupClose"))
            verify(m.showDownloadFail)
            m.isShowForceUpdate = false
            mouseClick(findNamed(named("popup_showDownloadFail"), "popupClose"))
            verify(!m.showDownloadFail)
        }

        function test_theForwardedPortsCloseOnlyByTheirIcon() {
            m.isShowForward = true
            tapCorner("slot1Backdrop")
            verify(m.isShowForward)
            m.isShowForward = false
        }

        function test_aMandatoryUpdateIgnoresTapsOutside() {
            m.isShowForceUpdate = true
            m.isShowUpdate = true
            tapCorner("slot7Backdrop")
            verify(m.isShowUpdate)
            m.isShowUpdate = false
            m.showDownloadFail = true
            tapCorner("slot7Backdrop")
            verify(m.showDownloadFail)
            m.isShowForceUpdate = false
            tapCorner("slot7Backdrop")
            verify(!m.showDownloadFail)

            m.isShowUpdateProcess = true
            compare(named("slot7Backdrop").color, Qt.rgba(0, 0, 0, 0.5))
            tapCorner("slot7Backdrop")
            verify(m.isShowUpdateProcess)
        }

        function test_requireSignInSwapsForTheSignInCard() {
            m.isShowRequireLogin = true
            const popup = named("requireSignInPopup")
            popup.confirm()
            verify(!m.isShowRequireLogin)
            verify(m.isShowLogin)
            tryVerify(() => { const card = findNamed(popups, "loginView"); return card && shown(card) })
        }

        function test_theSliderShowsOneTwoOrNoPromotions() {
            const none = createTemporaryObject(sliderComponent, root, { promotions: [] })
            compare(none.implicitHeight, 0)
            verify(!findNamed(none, "promotionPager").visible)

            const page = { banner: "", target: "" }
            const one = createTemporaryObject(sliderComponent, root, { promotions: [page] })
            one.height = one.implicitHeight
            compare(one.width, 180)
            compare(one.implicitHeight, 220)
            verify(!findNamed(one, "pageControl"))
            verify(findNamed(one, "promotionPage0"))

            const two = createTemporaryObject(sliderComponent, root,
                                              { promotions: [page, { banner: "", target: "", empty: true }] })
            two.height = two.implicitHeight
            compare(two.implicitHeight, 240)
            verify(findNamed(two, "pageControl"))
            verify(findNamed(two, "promotionPage1"))
            // A page without a banner link keeps the placeholder; one without
            // contents draws nothing.
            verify(findNamed(findNamed(two, "promotionPage0"), "promotionPlaceholder").visible)
            verify(!findNamed(findNamed(two, "promotionPage1"), "promotionPlaceholder").visible)
            waitForRendering(two)
            // Dragging left from the first page shows the second.
            const pager = findNamed(two, "promotionPager")
            mouseDrag(pager, 150, 100, -120, 0)
            tryCompare(two, "index", 1)
        }
    }
}
