// A row of equally sized pages shown one at a time in a rounded frame, paged
// by dragging, with page dots underneath. A release turns at most one page
// (a flick counts where it would have ended) and wraps around at both ends.
// The caller owns the page: it may assign or bind `index` (the row slides
// there) and hears turns through onIndexChanged; a swipe keeps the caller's
// binding, so a bound page goes on following its source; so does a dot
// pressed from the keyboard. Pages are the view's children, in order; each is
// sized to the page area and clipped to it. Taps on a page keep working: the
// drag only takes over once it has moved 10 points.
//
// Qt Quick cannot clip to a rounded shape without a shader, so the frame's
// corners are covered in `cornerColor`: set it to the colour behind the view.
import QtQuick
import Zantaro.Kit

Item {
    id: view

    property alias index: current.value
    property int maxIndex: 0
    default property alias pages: pageRow.data
    // Where the page row sits while a drag is in progress.
    property real offset: 0
    property bool dragging: false
    property color cornerColor: ColorAsset.backgroundColor
    readonly property real pageWidth: area.width
    readonly property real pageHeight: area.height

    implicitWidth: 320
    implicitHeight: 160

    readonly property var _easeInOut: [0.42, 0, 0.58, 1, 1, 1]
    readonly property var _easeOut: [0, 0, 0.58, 1, 1, 1]

    Item {
        id: area
        objectName: "pageArea"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: Math.max(0, view.height - dots.height - 8)
        clip: true

        PageIndex {
            id: current
        }

        Row {
            id: pageRow
            objectName: "pageRow"
            spacing: 0
            height: area.height
            x: view.dragging ? PageTurn.dragXFor(view.offset, view.maxIndex, area.width)
                             : PageTurn.restXFor(view.index, area.width)

            Behavior on x {
                enabled: !view.dragging
                NumberAnimation {
                    id: slide
                    duration: 350
                    easing.type: Easing.Bezier
                    easing.bezierCurve: view._easeInOut
                    onRunningChanged: if (!running) slide.easing.bezierCurve = view._easeInOut
                }
            }

            onChildrenChanged: view._framePages()
        }

        DragHandler {
            id: drag
            target: null
            dragThreshold: 10
            yAxis.enabled: false
            property real lastTranslation: 0
            property real lastVelocity: 0

            onTranslationChanged: {
                if (!active)
                    return
                lastTranslation = translation.x
                lastVelocity = centroid.velocity.x
                view.dragging = true
                view.offset = PageTurn.dragOffsetFor(translation.x, view.index, area.width)
            }
            onActiveChanged: {
                if (active) {
                    lastTranslation = 0
                    lastVelocity = 0
                    return
                }
                if (!view.dragging)
                    return
                const predicted = PageTurn.predictedEndFor(lastTranslation, lastVelocity)
                const turned = PageTurn.targetFor(view.index, view.maxIndex, predicted, area.width)
                // Settle from where the finger left the row: leave the drag
                // first, then aim at the new page.
                slide.easing.bezierCurve = view._easeOut
                view.dragging = false
                current.turnTo(turned)
            }
        }

        CornerCover {
            anchors.fill: parent
            radius: 8
            color: view.cornerColor
        }
    }

    Loader {
        id: dots
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        sourceComponent: view.maxIndex >= 1 ? pageControl : spacer
    }

    Component {
        id: pageControl
        PageControl {
            objectName: "pageControl"
            index: view.index
            maxIndex: view.maxIndex
            onPicked: (page) => current.turnTo(page)
        }
    }

    Component {
        id: spacer
        Item {
            objectName: "dotsSpacer"
            implicitHeight: 12
        }
    }

    function _framePages() {
        for (let i = 0; i < pageRow.children.length; ++i) {
            const page = pageRow.children[i]
            if (page instanceof Repeater)
                continue
            page.width = Qt.binding(() => area.width)
            page.height = Qt.binding(() => area.height)
            page.clip = true
        }
    }
}
