// The service's promotions as swipeable banners, 180 points wide: 220 high
// with one page (no dots), 240 with several. A tap on a banner opens its
// target in the browser; banners and targets are web links only (the model
// leaves the others empty), so a page without one keeps its placeholder or
// ignores taps. A promotion without contents is an empty page. With the
// keyboard the page shown is one stop, pressed by Return or Space, and the
// dots the next ones.
import QtQuick
import Zantaro.Kit
import Zantaro.Shell

Item {
    id: slider

    property int index: 0
    // {banner, target, empty} per page.
    property var promotions: []

    width: 180
    implicitHeight: promotions.length === 0 ? 0 : promotions.length === 1 ? 220 : 240

    // The keyboard's one stop for the promotions, before the dots: the page
    // shown, with its ring round the frame (the frame clips the pages, and
    // a ring on a banner would be lost in its colours).
    Pressable {
        objectName: "promotionKeys"
        visible: slider.promotions.length > 0
        anchors.fill: undefined
        width: pager.pageWidth
        height: pager.pageHeight
        z: 1
        controlRadius: 8
        onPressed: {
            const target = slider.promotions[pager.index] ? slider.promotions[pager.index].target : ""
            if (target && target.toString() !== "") WebPages.open(target)
        }
    }

    PagingView {
        id: pager
        objectName: "promotionPager"
        visible: slider.promotions.length > 0
        anchors.fill: parent
        maxIndex: Math.max(slider.promotions.length - 1, 0)
        index: slider.index
        onIndexChanged: slider.index = index
        cornerColor: ColorAsset.bgHeader

        Repeater {
            model: slider.promotions
            delegate: Item {
                id: page
                required property var modelData
                required property int index
                objectName: "promotionPage" + index
                readonly property url target: modelData.target || ""
                width: pager.pageWidth
                height: pager.pageHeight

                Image {
                    objectName: "promotionPlaceholder"
                    anchors.fill: parent
                    source: "icons/bg_placeholder.svg"
                    visible: !page.modelData.empty && banner.status !== Image.Ready
                    opacity: 0.6
                }
                Image {
                    id: banner
                    objectName: "promotionBanner"
                    anchors.fill: parent
                    source: page.modelData.banner || ""
                    fillMode: Image.Stretch
                    smooth: true
                    asynchronous: true
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: if (page.target.toString() !== "") WebPages.open(page.target)
                }
            }
        }
    }
}
