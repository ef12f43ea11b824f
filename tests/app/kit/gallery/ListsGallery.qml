// The gallery's row of dropdowns, search fields, the sortable table and the
// context menu, each shown open: a searchable selector with its list, a
// table sorted by ping with a selected and a hovered row, and a context menu
// opened by a right click on a row with its child menu out. The window's
// DropdownMenuProvider draws the list.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit
import Zantaro.KitTest

Item {
    id: section

    component Heading: Text {
        font: MyFont.font(MyFont.SemiBold, 15)
        color: ColorAsset.primaryColor
    }

    readonly property var keys: ["ip", "country", "city", "ping", "note"]
    readonly property var countries: [
        { id: "c0", title: "Brazil", value: "BR" },
        { id: "c1", title: "Canada", value: "CA" },
        { id: "c2", title: "Germany", value: "DE" },
        { id: "c3", title: "Japan", value: "JP" },
        { id: "c4", title: "United States", value: "US" },
        { id: "c5", title: "Vietnam", value: "VN" }
    ]
    readonly property var menuEntries: [
        { title: "Forward port to proxy", data: "forward" },
        { title: "Copy IP", data: "copy" },
        { title: "Add to favourites", data: "favourite",
          child: [{ title: "Work", data: "work" }, { title: "Home", data: "home" }] },
        { title: "Request refund", data: "refund" }
    ]

    DemoProxyTable {
        id: proxies
        Component.onCompleted: {
            fillSample(12)
            tapSort(DemoProxyTable.Ping)
            selectedRow = 1
        }
    }

    DemoProxyTable { id: noProxies }

    Component {
        id: textCell
        Text {
            property var column
            property var row
            property int rowIndex
            text: row ? String(row[section.keys[column.column]]) : ""
            font: MyFont.font(MyFont.Regular, 14)
            color: ColorAsset.primaryColor
            elide: Text.ElideRight
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 28

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 480
            Layout.fillWidth: false
            spacing: 10

            Heading { text: "Search fields; a selector's dropdown open, \"an\" typed" }
            RowLayout {
                spacing: 8
                Layout.fillWidth: true

                SearchItemView {
                    id: countryField
                    title: ({ title: "Country", value: "" })
                    isForcus: countryAnchor.isForcus
                    DropDownInputItem {
                        id: countryAnchor
                        anchors.fill: parent
                        items: section.countries
                        maxHeight: 160
                        itemSeleted: "JP"
                    }
                }
                SearchItemView {
                    title: ({ title: "Texas", value: "TX" })
                }
                SearchInputView {
                    text: "203.0.113.7"
                }
            }
            Item {
                Layout.preferredHeight: 170
                Layout.fillWidth: true
            }

            Heading { text: "SortItem: none, sorted up, sorted down, no marks" }
            RowLayout {
                spacing: 20
                SortItem { title: "IP"; Layout.preferredWidth: 80 }
                SortItem { title: "Ping"; isElementSort: true; sortState: SortState.Up; Layout.preferredWidth: 80 }
                SortItem { title: "City"; isElementSort: true; sortState: SortState.Down; Layout.preferredWidth: 80 }
                SortItem { title: "Note"; isHidenSort: true; Layout.preferredWidth: 80 }
            }

            Heading { text: "GTableView without rows" }
            GTableView {
                Layout.preferredWidth: 480
                Layout.preferredHeight: 340
                viewModel: noProxies
                rowItemBuilder: textCell
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: 10

            Heading { text: "GTableView sorted by ping, row 2 selected, row 4 hovered; ContentMenu on row 6 with its child" }
            GTableView {
                id: table
                Layout.fillWidth: true
                Layout.preferredHeight: 600
                viewModel: proxies
                isEnableRightClick: true
                rowItemBuilder: textCell

                ContentMenu {
                    id: contextMenu
                    animated: false
                }
            }
        }
    }

    // Open everything once the page is laid out, as a user's clicks would.
    Timer {
        interval: 30
        running: true
        onTriggered: {
            countryAnchor.anchorState.measure(countryAnchor.windowFrame())
            countryAnchor.anchorState.click()
            countryAnchor.anchorState.text = "an"

            table.listView.forceLayout()
            const row = table.listView.itemAtIndex(5)
            const at = row.mapToItem(null, 260, 20)
            contextMenu.menu = section.menuEntries
            contextMenu.userData = 5
            contextMenu.position = at
            contextMenu.isPresent = true
            hoverChild.start()
            table.isHover = true
            table.indexHover = 3
        }
    }

    Timer {
        id: hoverChild
        interval: 40
        onTriggered: {
            const state = contextMenu.menuState
            state.rowHovered(2, true, Qt.point(state.location.x, state.location.y + 2 * (state.cellHeight + 2)))
        }
    }
}
