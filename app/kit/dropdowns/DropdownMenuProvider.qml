// The window's dropdown overlay, one per window, at its root. It draws the
// list of whichever menu an anchor opened, just below that anchor and above
// everything else in the window, so no screen clips it.
//
// Either wrap the window's content in it:
//     DropdownMenuProvider { anchors.fill: parent; MainScreen { anchors.fill: parent } }
// or put it last in the window, filling it, above the content:
//     DropdownMenuProvider { anchors.fill: parent }
// Either way it must fill the window: anchors publish window coordinates.
// The window also forwards its mouse-downs to TapAnyWhere.post(), which is
// how a press elsewhere closes the open list. Escape closes it, picking
// nothing, wherever the keyboard is.
import QtQuick
import Zantaro.Kit

Item {
    id: provider

    default property alias content: contentLayer.data
    readonly property alias overlayState: overlay
    // Set false to show and hide the list without its slide (tests, gallery).
    property bool animated: true
    // Something drawn in front of the list hears Escape first.
    property bool escapeTakenInFront: false

    property string _lastColumnId

    DropdownOverlayState {
        id: overlay
    }

    // Only while a list is open, so no two parts of the window claim the key.
    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: DropdownMenuViewModel.hasSelection && !provider.escapeTakenInFront
        onActivated: DropdownMenuViewModel.closeMenu()
    }

    Connections {
        target: TapAnyWhere
        function onPosted() {
            overlay.tapAnyWhere()
        }
    }

    Item {
        id: contentLayer
        anchors.fill: parent
    }

    // The list column: under the anchor, as wide as it, clipped to its height.
    Item {
        id: column
        objectName: "dropdownColumn"

        readonly property rect frame: overlay.columnFrame
        readonly property point origin: provider.mapToItem(null, 0, 0)

        visible: overlay.hasCurrent
        z: 1000
        x: frame.x - origin.x
        y: frame.y - origin.y
        width: frame.width
        height: frame.height
        clip: true

        Behavior on x {
            enabled: provider.animated && overlay.listShown
            NumberAnimation { duration: 250; easing.type: Easing.OutQuad }
        }
        Behavior on width {
            enabled: provider.animated && overlay.listShown
            NumberAnimation { duration: 250; easing.type: Easing.OutQuad }
        }

        HoverHandler {
            onHoveredChanged: overlay.isHover = hovered
        }

        CustomDropdownMenu {
            id: panel
            objectName: "dropdownMenu"
            width: column.width
            // It ends under its last row; the rest of the column, at least
            // 10 points, is an unpainted strip that lets clicks through to
            // the screen beneath.
            height: Math.max(0, Math.min(implicitHeight, column.height - 10))
            model: overlay.rows
            highlightedRow: overlay.highlightedRow
            // Hidden: 100 points higher and transparent; shown: in place,
            // sliding down and fading in.
            y: -100
            opacity: 0
            onPicked: row => overlay.pick(row)

            ParallelAnimation {
                id: showAnimation
                NumberAnimation { target: panel; property: "y"; to: 0; duration: 250; easing.type: Easing.OutQuad }
                NumberAnimation { target: panel; property: "opacity"; to: 1; duration: 250; easing.type: Easing.OutQuad }
            }
        }
    }

    Connections {
        target: overlay
        // Another menu, or the same one opened again, gets a fresh column
        // scrolled to the top; a list that follows its anchor keeps its place.
        function onCurrentChanged() {
            if (provider._lastColumnId !== overlay.currentId) {
                provider._lastColumnId = overlay.currentId
                panel.scrollToTop()
            }
        }
        // Hiding is immediate; showing slides in unless animations are off.
        function onListShownChanged() {
            showAnimation.stop()
            if (overlay.listShown && provider.animated) {
                showAnimation.restart()
            } else {
                panel.y = overlay.listShown ? 0 : -100
                panel.opacity = overlay.listShown ? 1 : 0
            }
        }
    }
}
