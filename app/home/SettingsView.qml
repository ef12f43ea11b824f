// Stand-in for the pane's SettingsView until the screen itself arrives.
import QtQuick
import Zantaro.Home

PanePlaceholder {
    objectName: "SettingsView"
    title: HomeStrings.tr("browser")
}
