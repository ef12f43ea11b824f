// The main window's popup layer and the account area's slider offscreen:
// every card of the popups' table is drawn, each popup opens and closes
// through the model's state, slots stack, backdrops close what they may,
// each card's buttons reach the model, and the slider shows one, two or no
// promotions.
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
                { tag: "sign-out", card: "SignOut", item: "signOutPopup" },
                { tag: "sign-in required", card: "RequireSignIn", item: "requireSignInPopup" },
                { tag: "share code", card: "ShareCode", item: "shareCodePopup" },
                { tag: "note", card: "Note", item: "notePopup" },
                { tag: "auto refresh", card: "AutoRefresh", item: "autoRefreshPopup" },
                { tag: "busy port", card: "BusyPort", item: "busyPortPopup" },
                { tag: "refund", notice: "isShowLoadingRefund", item: "refundMessage" },
                { tag: "sign-in", card: "SignIn", item: "loginView" },
                // The update flags open the update road's own cards, which
                // this layer does not draw in the window: window.UpdatePopups.
            ]
        }

        // A card opens and closes through the model's popup state; the
        // refund message, a notice, through its own property.
        function show(data, on) {
            if (data.card) m.setOpen(data.card, on)
            else m[data.notice] = on
        }

        function test_eachPopupOpensAndClosesThroughItsFlag(data) {
            const hidden = () => { const item = findNamed(popups, data.item); return !item || !shown(item) }
            verify(hidden())
            show(data, true)
            verify(shown(named(data.item)))
            show(data, false)
            verify(hidden())
        }

        // Every card of the popups' table, open alone, is drawn by the item
        // that names it; a mark draws nothing.
        function test_everyCardOfTheTableIsDrawn() {
            const cards = homeTest.popupCards()
            verify(cards.length > 0)
            for (const entry of cards) {
                m.setOpen(entry.name, true)
                verify(m.isOpen(entry.name), entry.name)
                waitForRendering(popups)
                const drawn = drawnCards(popups).filter(item => item.card === entry.card)
                compare(drawn.length, entry.drawn ? 1 : 0, entry.name + ": " + drawn.map(item => String(item)).join(", "))
                m.setOpen(entry.name, false)
                compare(drawnCards(popups).length, 0, entry.name + " closed")
            }
        }

        // The items under the layer that draw a card now (a backdrop names
        // the card it lies under, and draws none).
        function drawnCards(item) {
            let found = []
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) {
                const kid = kids[i]
                if (kid.card !== undefined && kid.card !== HomePopup.None && shown(kid) && kid.active !== false
                        && !kid.objectName.endsWith("Backdrop"))
                    found.push(kid)
                found = found.concat(drawnCards(kid))
            }
            return found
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
            m.setOpen("SignIn", true)
            m.setOpen("RequireSignIn", true)
            verify(!shown(named("requireSignInPopup")))
            verify(!shown(named("slot1Backdrop")))  // the sign-in card brings none
            m.setOpen("SignIn", false)
            verify(shown(named("requireSignInPopup")))

            m.setOpen("ShareCode", true)
            m.setOpen("Note", true)
            verify(shown(named("shareCodePopup")))
            verify(!shown(named("notePopup")))
            m.setOpen("ShareCode", false)
            verify(shown(named("notePopup")))

            // The busy port lies above the inputs.
            m.setOpen("BusyPort", true)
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
                { tag: "sign-out", card: "SignOut", backdrop: "slot1Backdrop" },
                { tag: "sign-in required", card: "RequireSignIn", backdrop: "slot1Backdrop" },
                { tag: "note", card: "Note", backdrop: "slot4Backdrop" },
                { tag: "share code", card: "ShareCode", backdrop: "slot4Backdrop" },
                { tag: "auto refresh", card: "AutoRefresh", backdrop: "slot4Backdrop" },
                { tag: "busy port", card: "BusyPort", backdrop: "slot5Backdrop" },
                { tag: "update done", card: "UpdateDone", backdrop: "slot7Backdrop" },
            ]
        }

        function test_backdropTapsClose(data) {
            m.setOpen(data.card, true)
            tapCorner(data.backdrop)
            verify(!m.isOpen(data.card))
        }

        // Cancel takes every card away; the main button does what the
        // card says (the model's rules decide which stays up).
        function test_eachCardsButtonsReachTheModel_data() {
            return [
                { tag: "sign-out", card: "SignOut", item: "signOutPopup", confirmStays: false },
                { tag: "sign-in required", card: "RequireSignIn", item: "requireSignInPopup", confirmStays: false },
                { tag: "share code", card: "ShareCode", item: "shareCodePopup", confirmStays: true },
                { tag: "note", card: "Note", item: "notePopup", confirmStays: true },
                { tag: "auto refresh", card: "AutoRefresh", item: "autoRefreshPopup", confirmStays: false },
                // No port to free: "Yes" has nothing to end.
                { tag: "busy port", card: "BusyPort", item: "busyPortPopup", confirmStays: false },
            ]
        }

        function test_eachCardsButtonsReachTheModel(data) {
            m.setOpen(data.card, true)
            waitForRendering(popups)
            mouseClick(findNamed(named(data.item), "cancelButton"))
            verify(!m.isOpen(data.card))

            m.setOpen(data.card, true)
            waitForRendering(popups)
            mouseClick(findNamed(named(data.item), "confirmButton"))
            compare(m.isOpen(data.card), data.confirmStays)
            m.setOpen(data.card, false)
            m.setOpen("SignIn", false)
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
            m.setOpen("UpdateProgress", true)
            waitForRendering(popups)
            mouseClick(findNamed(named("popup_UpdateProgress"), "popupClose"))
            verify(!m.isOpen("UpdateProgress"))
            verify(m.isOpen("DownloadFailed"))
            compare(named("popup_DownloadFailed").title, "Update failed")
            m.setOpen("ForcedUpdate", true)
            mouseClick(findNamed(named("popup_DownloadFailed"), "popupClose"))
            verify(m.isOpen("DownloadFailed"))
            m.setOpen("ForcedUpdate", false)
            mouseClick(findNamed(named("popup_DownloadFailed"), "popupClose"))
            verify(!m.isOpen("DownloadFailed"))
        }

        function test_theForwardedPortsCloseOnlyByTheirIcon() {
            m.setOpen("ForwardedPorts", true)
            tapCorner("slot1Backdrop")
            verify(m.isOpen("ForwardedPorts"))
            m.setOpen("ForwardedPorts", false)
        }

        function test_aMandatoryUpdateIgnoresTapsOutside() {
            m.setOpen("ForcedUpdate", true)
            m.setOpen("UpdateOffer", true)
            tapCorner("slot7Backdrop")
            verify(m.isOpen("UpdateOffer"))
            m.setOpen("UpdateOffer", false)
            m.setOpen("DownloadFailed", true)
            tapCorner("slot7Backdrop")
            verify(m.isOpen("DownloadFailed"))
            m.setOpen("ForcedUpdate", false)
            tapCorner("slot7Backdrop")
            verify(!m.isOpen("DownloadFailed"))

            m.setOpen("UpdateProgress", true)
            compare(named("slot7Backdrop").color, Qt.rgba(0, 0, 0, 0.5))
            tapCorner("slot7Backdrop")
            verify(m.isOpen("UpdateProgress"))
        }

        function test_requireSignInSwapsForTheSignInCard() {
            m.setOpen("RequireSignIn", true)
            const popup = named("requireSignInPopup")
            popup.confirm()
            verify(!m.isOpen("RequireSignIn"))
            verify(m.isOpen("SignIn"))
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
