// Read-only rich text (styled runs and links) that is exactly as high as its
// laid-out lines at the width it is given, with no margin around the text. It
// can be selected, not edited. A clicked link goes to `openLink(url)` when the
// screen sets that function, otherwise where every link of the application
// goes (LinkUrl.open: its web pages, which name the address when no browser
// could be started); a link whose target is not a well-formed URL is ignored.
//
// `lineLimit` (0: none) keeps the text within that many lines at the current
// width; `truncationMode` says where the last line shows the cut: at its end
// (Text.ElideRight, the default), its start (Text.ElideLeft), its middle
// (Text.ElideMiddle), or nowhere (Text.ElideNone: the extra lines only go).
// The text the caller gives is kept and cut again when the width changes; a
// caller's binding on `text` keeps working.
import QtQuick
import Zantaro.Kit

TextEdit {
    id: root

    property var openLink: null
    property int lineLimit: 0
    property int truncationMode: Text.ElideRight

    // The caller's text, before any cut; known once the item is complete
    // (initial values arrive without a change signal).
    property string _given: ""
    property bool _ready: false
    property bool _cutting: false

    textFormat: TextEdit.RichText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    textMargin: 0
    color: ColorAsset.primaryColor
    selectionColor: ColorAsset.primaryColor
    font: MyFont.font(MyFont.Regular, 14)

    function _cut() {
        if (!root._ready || root._cutting)
            return
        root._cutting = true
        TextTruncation.show(root, root._given, root.lineLimit, root.truncationMode)
        root._cutting = false
    }

    Component.onCompleted: {
        root._given = root.text
        root._ready = true
        if (root.lineLimit > 0)
            root._cut()
    }
    onTextChanged: {
        if (!root._ready || root._cutting)
            return
        root._given = root.text
        if (root.lineLimit > 0)
            root._cut()
    }
    onWidthChanged: if (root.lineLimit > 0) root._cut()
    onLineLimitChanged: root._cut()
    onTruncationModeChanged: if (root.lineLimit > 0) root._cut()

    onLinkActivated: link => {
        const url = LinkUrl.parse(link)
        if (url.toString() === "")
            return
        if (typeof root.openLink === "function")
            root.openLink(url)
        else
            LinkUrl.open(url)
    }

    HoverHandler {
        cursorShape: root.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
}
