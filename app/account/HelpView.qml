// The Help tab: the service's FAQ entries as a grid of cards, as many
// columns of at least 255 points as the width holds. It loads once, when it
// is made; a failed load leaves the grid empty.
import QtQuick
import Zantaro.Account

Item {
    id: help
    objectName: "HelpView"

    property HelpViewModel viewModel: HelpViewModel {}
    readonly property int columns: viewModel.columnCount(grid.width)
    readonly property real cardWidth: (grid.width - (columns - 1) * grid.columnSpacing) / columns

    Flickable {
        anchors.fill: parent
        anchors.margins: 10
        contentHeight: grid.height
        clip: true

        Grid {
            id: grid
            objectName: "faqGrid"
            width: parent.width
            columns: help.columns
            columnSpacing: 30
            rowSpacing: 20

            Repeater {
                model: help.viewModel.listFAQ
                HelpComponentView {
                    required property var modelData
                    required property int index
                    width: help.cardWidth
                    model: modelData
                    onLearnMore: help.viewModel.learnMore(index)
                }
            }
        }
    }
}
