// Stand-in for the account area at the right of the main window (sign-in or
// avatar menu, plan, remaining IPs, promotions) until it arrives; it carries
// the four actions the main window hands it.
import QtQuick
import Zantaro.Kit
import Zantaro.App

Item {
    id: account
    objectName: "HomeRightItemView"

    signal tapSignIn
    signal tapLogout
    signal tapUpdate
    signal tapShareCode

    Column {
        anchors.top: parent.top
        anchors.topMargin: 80
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12

        ButtonCTAStyle {
            objectName: "accountSignIn"
            visible: !GlobalAppStates.isLogin
            text: "Sign In"
            onClicked: account.tapSignIn()
        }
        ButtonCTAStyle {
            objectName: "accountShareCode"
            visible: GlobalAppStates.isLogin
            text: "Share Code"
            onClicked: account.tapShareCode()
        }
        ButtonCTAStyle {
            objectName: "accountLogout"
            visible: GlobalAppStates.isLogin
            text: "Sign Out"
            bgColor: ColorAsset.colorA3A5A9
            onClicked: account.tapLogout()
        }
    }
}
