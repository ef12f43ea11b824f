// Stand-in for a popup card of the main window whose own card comes later:
// its title and a button that closes it.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit

PopupCard {
    id: card

    property string title
    signal close

    implicitWidth: 360

    Item {
        Layout.preferredHeight: 14
    }

    Text {
        textFormat: Text.PlainText
        Layout.alignment: Qt.AlignHCenter
        text: card.title
        color: ColorAsset.primaryColor
        font: MyFont.font(MyFont.Medium, 16)
    }

    ButtonCTAStyle {
        objectName: "popupClose"
        Layout.alignment: Qt.AlignHCenter
        Layout.bottomMargin: 20
        text: "Close"
        onClicked: card.close()
    }
}
