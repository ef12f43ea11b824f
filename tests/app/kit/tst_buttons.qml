// Call-to-action buttons: sizes, enabled and disabled looks, pressed dimming,
// outline, hit area.
import QtQuick
import QtQuick.Layouts
import QtTest
import Zantaro.Kit

Item {
    id: root
    width: 600
    height: 400

    Component {
        id: ctaStyle
        ButtonCTAStyle {
            text: "Forward"
        }
    }

    Component {
        id: infinityInColumn
        ColumnLayout {
            width: 320
            property alias button: infinity
            ButtonCTAInfinityStyle {
                id: infinity
                text: "Sign in"
            }
        }
    }

    Component {
        id: customInColumn
        ColumnLayout {
            width: 280
            property alias button: custom
            ButtonCTACustomStyle {
                id: custom
                text: "Retry"
            }
        }
    }

    SignalSpy {
        id: clicks
        signalName: "clicked"
    }

    TestCase {
        name: "Buttons"
        when: windowShown

        function findNamed(item, name) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.objectName === name)
                    return child
                const deeper = findNamed(child, name)
                if (deeper)
                    return deeper
            }
            return null
        }

        function makeCta(properties) {
            const button = createTemporaryObject(ctaStyle, root, properties || {})
            verify(button)
            clicks.clear()
            clicks.target = button
            return button
        }

        function test_ctaStyleIsItsLabelPlusPadding() {
            const button = makeCta()
            compare(button.width, button.contentItem.implicitWidth + 24)
            compare(button.height, button.contentItem.implicitHeight + 18)
            compare(button.contentItem.x, 12)
            compare(button.contentItem.y, 9)
            compare(button.contentItem.font.family, "Lexend Deca")
        }

        function test_outlineSitsOnTheEdge() {
            const button = makeCta({ borderWidth: 1, borderColor: Qt.rgba(0, 0, 0, 0.1) })
            const outline = findNamed(button, "ctaOutline")
            verify(outline)
            verify(outline.visible)
            compare(outline.x, -0.5)
            compare(outline.y, -0.5)
            compare(outline.width, button.width + 1)
            compare(outline.height, button.height + 1)
            compare(outline.border.width, 1)
            compare(outline.border.color, Qt.rgba(0, 0, 0, 0.1))
            const plain = makeCta()
            verify(!findNamed(plain, "ctaOutline").visible)
        }

        function test_enabledAndDisabledBackgrounds() {
            const button = makeCta({ bgColor: "#3461ff", bgColorDissable: "#d9dce1", foregroundColor: "white" })
            compare(button.background.color, "#3461ff")
            compare(button.contentItem.color, "#ffffff")
            compare(button.background.radius, 8)
            button.enabled = false
            compare(button.background.color, "#d9dce1")
            // The label keeps its colour; foregroundColorDissable is not drawn.
            compare(button.contentItem.color, "#ffffff")
        }

        function test_pressedDimsBackgroundAndLabelButNotTheOutline() {
            const button = makeCta({ borderWidth: 1, borderColor: "black" })
            const outline = findNamed(button, "ctaOutline")
            mousePress(button, button.width / 2, button.height / 2)
            compare(button.background.opacity, 0.8)
            compare(button.contentItem.opacity, 0.8)
            compare(outline.opacity, 1)
            mouseRelease(button, button.width / 2, button.height / 2)
            compare(button.background.opacity, 1)
            compare(button.contentItem.opacity, 1)
            compare(clicks.count, 1)
        }

        function test_disabledButtonIgnoresClicksAndShowsNoPress() {
            const button = makeCta({ enabled: false })
            mousePress(button, button.width / 2, button.height / 2)
            compare(button.background.opacity, 1)
            compare(button.contentItem.opacity, 1)
            mouseRelease(button, button.width / 2, button.height / 2)
            compare(clicks.count, 0)
        }

        function test_clickInThePaddingTriggersTheAction() {
            const button = makeCta()
            mouseClick(button, 3, 3)
            mouseClick(button, button.width - 2, button.height - 2)
            compare(clicks.count, 2)
        }

        function test_customLabelIsDimmedWhilePressed() {
            const button = makeCta()
            const label = Qt.createQmlObject('import QtQuick; Text { text: "Own"; color: "black" }', button)
            button.contentItem = label
            mousePress(button, 4, 4)
            compare(label.opacity, 0.8)
            compare(label.color, "#000000")
            mouseRelease(button, 4, 4)
            compare(label.opacity, 1)
        }

        function test_infinityStyleIsFortyEightHighAndFullWidth() {
            const column = createTemporaryObject(infinityInColumn, root)
            verify(column)
            const button = column.button
            compare(button.height, 48)
            compare(button.width, 320)
            button.font = MyFont.font(MyFont.Bold, 40)
            compare(button.height, 48)
            compare(button.contentItem.width, 320)
            compare(button.contentItem.horizontalAlignment, Text.AlignHCenter)
        }

        function test_customStyleIsFullWidthAndPadded() {
            const column = createTemporaryObject(customInColumn, root)
            verify(column)
            const button = column.button
            compare(button.width, 280)
            compare(button.height, button.contentItem.implicitHeight + 18)
            compare(button.contentItem.width, 280 - 24)
        }
    }
}
