// The selector field of a filter row: the chosen row's title (the placeholder
// row's title in grey while its value is an empty string), then a down arrow,
// or a clear control once it holds a value. `isForcus` is the flag of the
// selector's dropdown anchor; while it is set the title hides, because the
// searchable anchor lays its own text field over the selector, the arrow
// turns up and the outline takes the button colour. Put the anchor inside:
//     SearchItemView { title: vm.country; isForcus: anchor.isForcus
//                      onTapClear: vm.clearCountry()
//                      DropDownInputItem { id: anchor; anchors.fill: parent; ... } }
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit

SearchFieldFrame {
    id: root

    // {id, title, value}: the chosen row, or the placeholder row.
    property var title: ({ title: "", value: "" })
    property bool isForcus: false
    // The animated copy of isForcus that the look follows.
    property bool forcusState: false

    // A non-empty string holds a value, an empty one is the placeholder; a
    // value of any other kind counts as held.
    readonly property bool holdsValue: {
        const value = title ? title.value : undefined
        if (value === undefined || value === null)
            return false
        return typeof value === "string" ? value.length > 0 : true
    }

    focused: forcusState
    showsClear: holdsValue
    animateFocus: _animate

    property bool _animate: false

    Component.onCompleted: {
        forcusState = isForcus
        _animate = true
    }
    onIsForcusChanged: forcusState = isForcus

    content: [
        Text {
            objectName: "selectorTitle"
            textFormat: Text.PlainText
            anchors.fill: parent
            leftPadding: 12
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            text: root.title ? root.title.title : ""
            font: MyFont.font(MyFont.Regular, 14)
            color: !root.holdsValue && !root.forcusState ? ColorAsset.colorA3A5A9 : ColorAsset.primaryColor
            opacity: root.isForcus ? 0 : 1
        },
        TemplateIcon {
            objectName: "selectorArrow"
            visible: !root.holdsValue
            name: "ic_arrow_down"
            color: root.forcusState ? ColorAsset.primaryColor : ColorAsset.colorA3A5A9
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            rotation: root.forcusState ? -180 : 0
            Behavior on rotation {
                enabled: root._animate
                NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
            }
        }
    ]
}
