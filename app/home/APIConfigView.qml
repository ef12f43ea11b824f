// Stand-in for the API configuration screen until it arrives: it carries the
// two actions the main window hands it.
import QtQuick
import Zantaro.Home

PanePlaceholder {
    objectName: "APIConfigView"

    property var viewModel
    signal tapHistory
    signal showLogin

    title: HomeStrings.tr("titleApi")
}
