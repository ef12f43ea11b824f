// A full-width button padded like ButtonCTAStyle, without an outline.
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit

CTAButton {
    Layout.fillWidth: true
}
