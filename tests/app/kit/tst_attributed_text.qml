// Attributed text: height of its laid-out lines, re-wrapping, read-only but
// selectable, and where link clicks go.
import QtQuick
import QtTest
import Zantaro.Kit

Item {
    id: root
    width: 600
    height: 400

    Component {
        id: attributed
        AttributedText {
            width: 300
        }
    }

    Component {
        id: singleLine
        AttributedText {}
    }

    Component {
        id: boundText
        Item {
            id: host
            property string message: ""
            property alias view: limited
            width: 200
            height: 200
            AttributedText {
                id: limited
                width: 200
                lineLimit: 2
                text: host.message
            }
        }
    }

    readonly property string longText: "START each request line <b>appears</b> in the history with its time, "
        + "its answer, its duration and the address of the program that sent it END"

    TestCase {
        name: "AttributedText"
        when: windowShown

        // Clicks the middle of `fragment` in the text's plain form.
        function clickText(item, fragment) {
            const plain = item.getText(0, item.length)
            const at = plain.indexOf(fragment)
            verify(at >= 0, fragment)
            const first = item.positionToRectangle(at)
            const last = item.positionToRectangle(at + fragment.length - 1)
            mouseClick(item, (first.x + last.x + last.width) / 2, first.y + first.height / 2)
        }

        function plainOf(item) {
            return item.getText(0, item.length)
        }

        function test_aLineLimitKeepsThatManyLinesCutWhereTheModeSays() {
            const modes = [
                { mode: Text.ElideRight, check: plain => plain.startsWith("START") && plain.endsWith("\u2026") },
                { mode: Text.ElideLeft, check: plain => plain.startsWith("START") && plain.endsWith("END")
                      && plain.indexOf("\u2026") > 0 },
                { mode: Text.ElideMiddle, check: plain => plain.startsWith("START") && plain.endsWith("END")
                      && plain.indexOf("\u2026") > 0 },
                { mode: Text.ElideNone, check: plain => plain.startsWith("START") && plain.indexOf("\u2026") < 0
                      && !plain.endsWith("END") }
            ]
            for (const c of modes) {
                const text = createTemporaryObject(attributed, root, {
                    width: 200, lineLimit: 2, truncationMode: c.mode, text: root.longText
                })
                compare(text.lineCount, 2, "mode " + c.mode)
                verify(c.check(plainOf(text)), "mode " + c.mode + ": " + plainOf(text))
                // The styled run survives the cut.
                verify(text.text.indexOf("font-weight") >= 0 || text.text.indexOf("<b>") >= 0, text.text)
            }
            const unlimited = createTemporaryObject(attributed, root, { width: 200, text: root.longText })
            verify(unlimited.lineCount > 2)
            verify(plainOf(unlimited).indexOf("\u2026") < 0)
        }

        function test_aLimitedTextFollowsTheCallersBindingAndItsWidth() {
            const host = createTemporaryObject(boundText, root)
            const view = host.view
            host.message = root.longText
            compare(view.lineCount, 2)
            verify(plainOf(view).endsWith("\u2026"))
            host.message = "Short"
            compare(plainOf(view), "Short")
            host.message = root.longText
            compare(view.lineCount, 2)
            // Wide enough for the whole text: nothing is cut.
            view.width = 2000
            verify(plainOf(view).endsWith("END"), plainOf(view))
            compare(view.lineCount, 1)
            view.lineLimit = 0
            view.width = 120
            verify(view.lineCount > 2)
        }

        function test_twoLinesAreExactlyTwoLinesHigh() {
            const one = createTemporaryObject(singleLine, root, { text: "Word" })
            const lineHeight = one.height
            verify(lineHeight > 0)
            const text = createTemporaryObject(attributed, root, {
                text: "Forward a proxy to a port and use it<br>from any program on this machine."
            })
            compare(text.lineCount, 2)
            compare(text.height, text.contentHeight)
            fuzzyCompare(text.height, 2 * lineHeight, 1)
            // No inset or padding around the text.
            const firstChar = text.positionToRectangle(0)
            compare(firstChar.x, 0)
            compare(firstChar.y, 0)
        }

        function test_narrowingReWrapsAndGrows() {
            const text = createTemporaryObject(attributed, root, {
                text: "Each request line <b>appears</b> in the history with its time, its answer and its duration."
            })
            const wide = text.height
            const wideLines = text.lineCount
            text.width = 120
            verify(text.lineCount > wideLines)
            verify(text.height > wide)
            compare(text.height, text.contentHeight)
        }

        function test_readOnlyButSelectable() {
            const text = createTemporaryObject(attributed, root, { text: "Port <i>60001</i> is free" })
            verify(text.readOnly)
            text.forceActiveFocus()
            keyClick("x")
            compare(text.getText(0, text.length), "Port 60001 is free")
            mousePress(text, 1, 5)
            mouseMove(text, 80, 5)
            mouseRelease(text, 80, 5)
            verify(text.selectedText.length > 0)
        }

        function test_linkGoesToOpenLink() {
            const opened = []
            const text = createTemporaryObject(attributed, root, {
                text: "Read <a href=\"https://example.com/guide\">the guide</a> first.",
                openLink: url => opened.push(String(url))
            })
            desktopUrls.clear()
            clickText(text, "the guide")
            compare(opened, ["https://example.com/guide"])
            compare(desktopUrls.opened.length, 0)
        }

        function test_linkThatIsNoUrlIsNotHandled() {
            const opened = []
            const text = createTemporaryObject(attributed, root, {
                text: "Read <a href=\"not a url\">this</a>.",
                openLink: url => opened.push(String(url))
            })
            desktopUrls.clear()
            clickText(text, "this")
            compare(opened.length, 0)
            compare(desktopUrls.opened.length, 0)
        }

        function test_withoutOpenLinkTheDesktopOpensIt() {
            const text = createTemporaryObject(attributed, root, {
                text: "See <a href=\"https://example.com/faq\">the FAQ</a>."
            })
            desktopUrls.clear()
            clickText(text, "the FAQ")
            compare(desktopUrls.opened, ["https://example.com/faq"])
        }

        // The application installs its opener (its web pages): links go
        // there, never past it to the desktop.
        function test_withoutOpenLinkTheApplicationsOpenerOpensIt() {
            const text = createTemporaryObject(attributed, root, {
                text: "See <a href=\"https://example.com/faq\">the FAQ</a>."
            })
            desktopUrls.clear()
            linkOpener.clear()
            linkOpener.install()
            clickText(text, "the FAQ")
            linkOpener.uninstall()
            compare(linkOpener.opened, ["https://example.com/faq"])
            compare(desktopUrls.opened.length, 0)
        }
    }
}
