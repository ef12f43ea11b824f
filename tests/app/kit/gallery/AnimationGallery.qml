// The kit's animated pieces for the gallery page, each caught mid-animation.
// Every piece is started at a set moment after the window's first frame so
// that it is half-way through when kit_gallery grabs the page (`grabAt`, the
// page's grabDelay).
import QtQuick
import QtQuick.Layouts
import Zantaro.Kit

ColumnLayout {
    id: section
    spacing: 8

    property int grabAt: 1200
    property bool started: false

    component Heading: Text {
        font: MyFont.font(MyFont.SemiBold, 15)
        color: ColorAsset.primaryColor
        Layout.topMargin: 6
    }

    component Caption: Text {
        font: MyFont.font(MyFont.Regular, 11)
        color: ColorAsset.titleTableColor
    }

    // Runs `action` `before` ms ahead of the grab.
    component Cue: Timer {
        property int before: 0
        property var action
        interval: Math.max(0, section.grabAt - before)
        onTriggered: action()
    }

    Connections {
        target: section.Window.window
        function onFrameSwapped() {
            if (section.started)
                return
            section.started = true
            for (let i = 0; i < cues.resources.length; ++i)
                cues.resources[i].start()
        }
    }

    Item {
        id: cues
        // Fill times are 1 s: a third, two thirds and all of the way up.
        Cue { before: 420; action: () => loadingThird.isLoading = true }
        Cue { before: 650; action: () => loadingTwoThirds.isLoading = true }
        Cue { before: 1150; action: () => loadingFull.isLoading = true }
        // The ring pulses from 0.2 s after it appears, over 2 s.
        Cue { before: 560; action: () => pulsing.isLoading = true }
        Cue { before: 760; action: () => pulsingLarge.isLoading = true }
        // A change rolls 1.05 s later; the springs take 1.2 to 2.4 s.
        Cue { before: 1300; action: () => counter.value = 1234 }
        // The runner sweeps for 1 s, its head crossing the track in the first
        // third; the check is drawn from about 0.75 s to 0.95 s after a finish.
        Cue { before: 300; action: () => running.progress = 0.5 }
        Cue { before: 850; action: () => finishing.progress = 3 }
        // A page slides in 0.35 s.
        Cue { before: 170; action: () => carousel.index = 1 }
    }

    Heading { text: "LogoLoadingAnimationView: filling" }
    RowLayout {
        spacing: 16
        LogoLoadingAnimationView { id: loadingThird }
        LogoLoadingAnimationView { id: loadingTwoThirds }
        LogoLoadingAnimationView { id: loadingFull }
        LogoLoadingAnimationView {}
        Caption { text: "rising, full, idle" }
    }

    Heading { text: "LogoAutoZoomAnimationView: pulsing" }
    RowLayout {
        spacing: 16
        LogoAutoZoomAnimationView { id: pulsing }
        Item {
            implicitWidth: 96
            implicitHeight: 96
            LogoAutoZoomAnimationView {
                id: pulsingLarge
                scale: 2
                transformOrigin: Item.TopLeft
            }
        }
        LogoAutoZoomAnimationView {}
        Caption { text: "on (1x, 2x), off" }
    }

    Heading { text: "RollingText: 98 rolling to 1234" }
    Rectangle {
        implicitWidth: counterRow.implicitWidth + 32
        implicitHeight: counterRow.implicitHeight + 20
        radius: 8
        color: ColorAsset.bgButtonColor
        RowLayout {
            id: counterRow
            anchors.centerIn: parent
            spacing: 10
            RollingText {
                id: counter
                value: 98
            }
            Text {
                text: "IPs left"
                color: "white"
                font: MyFont.font(MyFont.Regular, 14)
            }
        }
    }

    Heading { text: "TestLoadingView: idle, running, finishing" }
    RowLayout {
        spacing: 12
        TestLoadingView {
            implicitWidth: 100
            implicitHeight: 32
        }
        TestLoadingView {
            id: running
            implicitWidth: 100
            implicitHeight: 32
        }
        TestLoadingView {
            id: finishing
            implicitWidth: 100
            implicitHeight: 32
            progress: 0.5
        }
    }

    Heading { text: "PagingView: sliding from page 1 to 2" }
    PagingView {
        id: carousel
        Layout.preferredWidth: 320
        Layout.preferredHeight: 150
        maxIndex: 3
        Repeater {
            model: [
                { title: "Residential IPs in 190 countries", tint: "#3461ff" },
                { title: "Share code: 5 free IPs", tint: "#33b98c" },
                { title: "Automatic refresh of failed ports", tint: "#f46f1e" },
                { title: "Local API on port 10101", tint: "#a94014" }
            ]
            Rectangle {
                required property var modelData
                color: modelData.tint
                Text {
                    anchors.fill: parent
                    anchors.margins: 16
                    text: modelData.title
                    color: "white"
                    wrapMode: Text.WordWrap
                    verticalAlignment: Text.AlignVCenter
                    font: MyFont.font(MyFont.SemiBold, 18)
                }
            }
        }
    }
}
