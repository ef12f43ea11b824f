// Read-only rich text (styled runs and links) that is exactly as high as its
// laid-out lines at the width it is given, with no margin around the text. It
// can be selected, not edited. A clicked link goes to `openLink(url)` when the
// screen sets that function, otherwise to the desktop's URL handler; a link
// whose target is not a well-formed URL is ignored.
import QtQuick
import Zantaro.Kit

TextEdit {
    id: root

    property var openLink: null

    textFormat: TextEdit.RichText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    textMargin: 0
    color: ColorAsset.primaryColor
    selectionColor: ColorAsset.primaryColor
    font: MyFont.font(MyFont.Regular, 14)

    onLinkActivated: link => {
        const url = LinkUrl.parse(link)
        if (url.toString() === "")
            return
        if (typeof root.openLink === "function")
            root.openLink(url)
        else
            Qt.openUrlExternally(url)
    }

    HoverHandler {
        cursorShape: root.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
}
