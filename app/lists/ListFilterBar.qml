// The filter bar of a list screen: Country, State, City, Zip and ISP
// selectors with their options, the IP field and the "Search" button. Picks
// and clears change only the list's filter (a new or cleared country also
// reloads the options that depend on it); the list is fetched again only by
// "Search" or an event.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit

RowLayout {
    id: bar

    // The list's ProxyFilters.
    property var filters: null

    signal search

    spacing: 12

    component Selector: SearchItemView {
        id: selector
        property var options: []
        signal chosen(var item)
        isForcus: anchor.isForcus
        Layout.preferredWidth: 140
        DropDownInputItem {
            id: anchor
            anchors.fill: parent
            items: selector.options
            maxHeight: 160
            itemSeleted: selector.title ? selector.title.value : ""
            onSelectedItem: item => selector.chosen(item)
        }
    }

    Selector {
        objectName: "countryField"
        title: bar.filters ? bar.filters.itemCountry : null
        options: bar.filters ? bar.filters.listCountry : []
        onChosen: item => bar.filters.selectCountry(item)
        onTapClear: bar.filters.clearCountry()
    }
    Selector {
        objectName: "stateField"
        title: bar.filters ? bar.filters.itemState : null
        options: bar.filters ? bar.filters.listState : []
        onChosen: item => bar.filters.selectState(item)
        onTapClear: bar.filters.clearState()
    }
    Selector {
        objectName: "cityField"
        title: bar.filters ? bar.filters.itemCity : null
        options: bar.filters ? bar.filters.listCity : []
        onChosen: item => bar.filters.selectCity(item)
        onTapClear: bar.filters.clearCity()
    }
    Selector {
        objectName: "zipField"
        title: bar.filters ? bar.filters.itemZip : null
        options: bar.filters ? bar.filters.listZip : []
        onChosen: item => bar.filters.selectZip(item)
        onTapClear: bar.filters.clearZip()
    }
    Selector {
        objectName: "ispField"
        title: bar.filters ? bar.filters.itemISP : null
        options: bar.filters ? bar.filters.listISP : []
        onChosen: item => bar.filters.selectISP(item)
        onTapClear: bar.filters.clearISP()
    }

    SearchInputView {
        objectName: "ipField"
        Layout.preferredWidth: 140
        text: bar.filters ? bar.filters.itemIP : ""
        onTextChanged: if (bar.filters && bar.filters.itemIP !== text) bar.filters.itemIP = text
        onTapClear: bar.filters.itemIP = ""
    }

    Rectangle {
        objectName: "searchButton"
        Layout.preferredWidth: searchRow.implicitWidth + 24
        Layout.preferredHeight: searchRow.implicitHeight + 18
        radius: 8
        color: Qt.rgba(38 / 255, 126 / 255, 236 / 255, 1)

        Row {
            id: searchRow
            anchors.centerIn: parent
            spacing: 6
            TemplateIcon {
                name: "ic_search_v2"
                color: "white"
                width: 16
                height: 16
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                textFormat: Text.PlainText
                text: KitStrings.text("Global", "Search", "Search")
                color: "white"
                font: MyFont.font(MyFont.Regular, 14)
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        MouseArea {
            anchors.fill: parent
            onClicked: bar.search()
        }

        Pressable {
            controlRadius: parent.radius
            onPressed: bar.search()
        }
    }
}
