// The bar under the list screens: "Port Forwarding List" (signed in only)
// opens the forwarded-ports popup, "Refresh" asks the lists to reload.
import QtQuick
import Zantaro.Kit
import Zantaro.Home

Item {
    id: bar

    property bool signedIn: false

    signal openForwardList
    signal refresh

    height: 78

    Image {
        anchors.fill: parent
        source: "icons/l_effect.svg"
        fillMode: Image.Stretch
    }

    Row {
        anchors.centerIn: parent
        spacing: 8

        ButtonCTAStyle {
            objectName: "portForwardListButton"
            text: HomeStrings.tr("portForwardList")
            enabled: bar.signedIn
            bgColor: ColorAsset.bgButtonColor
            // Signed out it is drawn disabled, fainter than Refresh beside it.
            bgColorDissable: Qt.rgba(0x1D / 255, 0x1E / 255, 0x1F / 255, 0.04)
            foregroundColor: enabled ? "white" : ColorAsset.colorA3A5A9
            radius: 8
            onClicked: bar.openForwardList()
        }

        ButtonCTAStyle {
            objectName: "refreshButton"
            text: HomeStrings.tr("titleRefresh")
            bgColor: Qt.rgba(0x1D / 255, 0x1E / 255, 0x1F / 255, 0.08)
            bgColorDissable: Qt.rgba(0x1D / 255, 0x1E / 255, 0x1F / 255, 0.18)
            foregroundColor: enabled ? ColorAsset.primaryColor : "white"
            radius: 8
            onClicked: bar.refresh()
        }
    }
}
