// The More pane offscreen: it opens on Settings with the indicator under its
// tab; Help slides the indicator, recolours the tabs and shows the FAQ grid
// from the testbed; every switch to Help builds a new Help tab. On the
// settings screen, the automatic-refresh toggle asks for confirmation and a
// refused proxy authentication leaves its switch off.
import QtQuick
import QtTest
import Zantaro.Kit
import Zantaro.Account
import Zantaro.Shell

Item {
    id: root
    width: 1100
    height: 750

    Component {
        id: paneComponent
        DropdownMenuProvider {
            anchors.fill: parent
            property alias pane: moreView
            MoreView {
                id: moreView
                anchors.fill: parent
            }
        }
    }

    SignalSpy {
        id: posted
        target: AppEvents
        signalName: "posted"
    }

    TestCase {
        id: testCase
        name: "MoreView"
        when: windowShown

        property var provider
        property var pane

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
            const found = findNamed(pane, name)
            verify(found, "no item named " + name)
            return found
        }

        function sameColor(a, b) {
            return Math.abs(a.r - b.r) < 0.01 && Math.abs(a.g - b.g) < 0.01 && Math.abs(a.b - b.b) < 0.01
                   && Math.abs(a.a - b.a) < 0.01
        }

        function postsNamed(name) {
            let count = 0
            for (let i = 0; i < posted.count; ++i) if (posted.signalArguments[i][0] === name) ++count
            return count
        }

        function init() {
            provider = createTemporaryObject(paneComponent, root)
            verify(provider)
            pane = provider.pane
            waitForRendering(pane)
            posted.clear()
        }

        function test_opensOnSettingsWithTheIndicatorUnderItsTab() {
            const settingsTab = named("settingsTab")
            const indicator = named("indicator")
            compare(pane.content.item.objectName, "SettingsView")
            tryCompare(indicator, "x", settingsTab.x)
            compare(indicator.width, settingsTab.width)
            verify(indicator.width > 0)
            compare(indicator.height, 1)
            verify(sameColor(indicator.color, ColorAsset.bgButtonColor))
            const underline = named("underline")
            verify(sameColor(underline.color, Qt.rgba(0, 0, 0, 0.1)))
            compare(underline.width, pane.content.width)
            verify(sameColor(findNamed(settingsTab, "title").color, ColorAsset.bgButtonColor))
            verify(sameColor(findNamed(named("helpTab"), "title").color, ColorAsset.titleTableColor))
        }

        function test_helpSlidesTheIndicatorAndShowsTheFaqGrid() {
            const helpTab = named("helpTab")
            const indicator = named("indicator")
            mouseClick(helpTab)
            compare(pane.content.item.objectName, "HelpView")
            tryCompare(indicator, "x", helpTab.x)
            compare(indicator.width, helpTab.width)
            verify(sameColor(findNamed(helpTab, "title").color, ColorAsset.bgButtonColor))
            verify(sameColor(findNamed(named("settingsTab"), "title").color, ColorAsset.titleTableColor))

            const grid = findNamed(pane.content.item, "faqGrid")
            verify(grid)
            tryVerify(() => pane.content.item.viewModel.listFAQ.length === 4, 10000)
            compare(pane.content.item.columns, 3)  // 1060 points wide
            mouseClick(named("settingsTab"))
            compare(pane.content.item.objectName, "SettingsView")
        }

        function test_everySwitchToHelpBuildsANewHelpTab() {
            mouseClick(named("helpTab"))
            const first = pane.content.item.viewModel
            mouseClick(named("settingsTab"))
            mouseClick(named("helpTab"))
            verify(pane.content.item.viewModel !== first, "the Help tab was kept")
        }

        function test_theAutoRefreshToggleAsksForConfirmation() {
            const settings = pane.content.item
            const box = findNamed(settings, "autoRefreshToggle")
            const controls = findNamed(settings, "refreshControls")
            verify(!controls.visible)
            mouseClick(box.toggle)
            compare(box.checked, false)
            compare(box.toggle.isOn, false)
            compare(postsNamed("onEnableAutoRefresh"), 1)
            verify(!controls.visible)

            AppEvents.post("enableAutoRefresh", {})
            compare(box.checked, true)
            verify(controls.visible)
            verify(findNamed(settings, "autoRefreshWarning").visible)

            mouseClick(box.toggle)
            compare(box.checked, false)
            compare(postsNamed("onEnableAutoRefresh"), 1)
            verify(!controls.visible)
        }

        function test_authenticationShowsItsRowOnlyWhileOn() {
            const settings = pane.content.item
            const box = findNamed(settings, "authToggle")
            const row = findNamed(settings, "credentialsRow")
            verify(!row.visible)
            mouseClick(box.toggle)
            compare(box.toggle.isOn, true)
            compare(settings.viewModel.isAuthenProxy, true)
            verify(row.visible)
            compare(postsNamed("needShowAlert"), 0)
            wait(Qt.styleHints.mouseDoubleClickInterval + 50)  // a new click, not a double click
            mouseClick(box.toggle)
            compare(settings.viewModel.isAuthenProxy, false)
            verify(!row.visible)
        }

        function test_aFocusedFieldShowsTheActiveBorder() {
            const settings = pane.content.item
            const field = findNamed(settings, "beginPortField")
            const other = findNamed(settings, "portNumberField")
            mouseClick(field)
            verify(field.editing)
            verify(sameColor(findNamed(field, "border").border.color, ColorAsset.bgButtonColor))
            verify(sameColor(findNamed(other, "border").border.color, ColorAsset.borderButtonColor))
            mouseClick(findNamed(settings, "savePortsButton"))
            verify(!field.editing)
            verify(sameColor(findNamed(field, "border").border.color, ColorAsset.borderButtonColor))
        }
    }
}
