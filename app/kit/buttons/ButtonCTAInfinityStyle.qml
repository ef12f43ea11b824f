// A full-width button exactly 48 high with its label centred.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit

CTAButton {
    implicitHeight: 48
    topPadding: 0
    bottomPadding: 0
    leftPadding: 0
    rightPadding: 0
    Layout.fillWidth: true
    Layout.minimumHeight: 48
    Layout.maximumHeight: 48
}
