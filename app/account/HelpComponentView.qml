// One FAQ card: the entry's icon (or the help mark when it names none), its
// title, its description and "Learn more", which opens its page.
import QtQuick
import Zantaro.Kit
import Zantaro.Account

Rectangle {
    id: card

    // A card map of HelpViewModel.listFAQ.
    property var model: ({})

    signal learnMore

    height: 258
    radius: 10
    color: Qt.rgba(0.95, 0.96, 0.98, 1)
    clip: true

    Column {
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        spacing: 0

        Item { width: 1; height: 24 }
        Image {
            objectName: "icon"
            width: 32
            height: 32
            sourceSize: Qt.size(64, 64)
            fillMode: Image.Stretch
            // An icon that is not a web address leaves the square empty.
            source: card.model.hasIcon ? card.model.icon : "qrc:/Zantaro/Account/icons/ic_help_question.svg"
        }
        Item { width: 1; height: 18 }
        Text {
            objectName: "title"
            textFormat: Text.PlainText
            width: parent.width
            text: card.model.name
            wrapMode: Text.Wrap
            font: MyFont.font(MyFont.Medium, 16)
            color: ColorAsset.primaryColor
        }
        Item { width: 1; height: 20 }
        Text {
            objectName: "description"
            textFormat: Text.PlainText
            width: parent.width
            height: Math.min(implicitHeight, card.height - y - 20 - 24 - 36)
            text: card.model.description
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            font: MyFont.font(MyFont.Regular, 13.5)
            color: ColorAsset.titleTableColor
        }
        Item { width: 1; height: 20 }
        ButtonCTAStyle {
            objectName: "learnMore"
            text: qsTr("Learn more")
            font: MyFont.font(MyFont.Regular, 14)
            bgColor: "white"
            bgColorDissable: Qt.rgba(0.11, 0.12, 0.12, 0.18)
            foregroundColor: ColorAsset.primaryColor
            foregroundColorDissable: "white"
            radius: 8
            borderWidth: 0
            borderColor: "white"
            onClicked: card.learnMore()
        }
    }
}
