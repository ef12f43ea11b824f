// The API history sheet offscreen: the empty state, the status pills'
// colours and missing fields, "Clear" asking first, and a row's detail.
import QtQuick
import QtTest
import Zantaro.Kit
import Zantaro.Api

Item {
    id: root
    width: 1000
    height: 700

    Component {
        id: sheetComponent
        ApiHistoryView {}
    }

    TestCase {
        name: "ApiHistoryView"
        when: windowShown

        property var sheet

        function findAll(item, name, found) {
            if (item.objectName === name && item.visible) found.push(item)
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) findAll(kids[i], name, found)
            return found
        }
        function named(name) {
            const found = findAll(sheet, name, [])
            verify(found.length > 0, "no item named " + name)
            return found[0]
        }
        function sameColor(a, b) {
            return Math.abs(a.r - b.r) < 0.01 && Math.abs(a.g - b.g) < 0.01 && Math.abs(a.b - b.b) < 0.01
                   && Math.abs(a.a - b.a) < 0.01
        }
        function tint(c, alpha) { return Qt.rgba(c.r, c.g, c.b, alpha) }

        function show(log) {
            apiTest.reset()
            apiTest.writeHistory(log)
            sheet = createTemporaryObject(sheetComponent, root)
            tryCompare(sheet.viewModel, "isLoading", false)
            waitForRendering(sheet)
        }

        function line(status, proxies) {
            const response = status === null ? "" : ',"response":{"status_code":' + status + '}'
            return '{"request_time":0,"request":{"url":"/api/proxy?num=1","method":"GET"}' + response
                    + ',"proxies":' + proxies + '}\n'
        }

        function test_anEmptyLogShowsTheEmptyState() {
            show("")
            compare(sheet.viewModel.count, 0)
            verify(named("emptyState").visible)
            compare(named("emptyTitle").text, "No requests yet")
            verify(named("emptyDesc").text.indexOf("search") < 0, named("emptyDesc").text)
        }

        function test_whileTheLogIsReadItShowsItsLoadingState() {
            apiTest.reset()
            apiTest.writeHistory(line(200, "null"))
            // The log is read off the interface thread: just made, it reads.
            sheet = createTemporaryObject(sheetComponent, root)
            verify(sheet.viewModel.isLoading)
            verify(named("historyLoading").visible)
            compare(findAll(sheet, "emptyState", []).length, 0, "the empty state shows while the log is read")
            tryCompare(sheet.viewModel, "isLoading", false)
            compare(findAll(sheet, "historyLoading", []).length, 0)
            compare(sheet.viewModel.count, 1)
        }

        function test_pillsAreGreenForOkAndOrangeOtherwise() {
            show(line(200, "null") + line(400, "null") + line(null, "null"))
            const pills = findAll(sheet, "statusPill", [])
            compare(pills.length, 3)
            const texts = findAll(sheet, "statusText", [])
            compare(texts.map(t => t.text), ["200", "400", "\u2014"])
            verify(sameColor(pills[0].color, tint(ColorAsset.bgButtonColor, 0.1)))
            verify(sameColor(texts[0].color, ColorAsset.primaryColor))
            for (let i = 1; i < 3; ++i) {
                verify(sameColor(pills[i].color, tint(ColorAsset.colorF46F1E, 0.1)))
                verify(sameColor(texts[i].color, ColorAsset.colorA94014))
            }
            // No proxies, no detail.
            compare(findAll(sheet, "detailButton", []).length, 0)
        }

        function test_clearAsksFirst() {
            show(line(200, "null"))
            mouseClick(named("clearButton"))
            verify(named("confirmClear").visible)
            mouseClick(named("cancelButton"))
            compare(findAll(sheet, "confirmClear", []).length, 0)
            compare(apiTest.coreCalls("CleanHistory"), 0)
            mouseClick(named("clearButton"))
            mouseClick(named("confirmButton"))
            compare(findAll(sheet, "confirmClear", []).length, 0)
            tryVerify(() => apiTest.coreCalls("CleanHistory") === 1, 5000)
        }

        // The visible texts that show `markup`; each must draw it as it is.
        function textsShowing(item, markup, found) {
            if (item.visible && item.textFormat !== undefined && String(item.text).indexOf(markup) >= 0)
                found.push(item)
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) textsShowing(kids[i], markup, found)
            return found
        }
        function verifyShownPlain(markup, count) {
            const texts = textsShowing(sheet, markup, [])
            compare(texts.length, count, "texts showing " + markup)
            for (const text of texts) {
                compare(text.textFormat, Text.PlainText)
                compare(text.lineCount, 1, "a <br> in the string broke the line")
            }
        }

        function test_markupInTheLogIsShownAsText() {
            const markup = "<b>x</b><br>y"
            show('{"request_time":0,"request":{"url":"/api/proxy?n=' + markup + '","method":"<i>GET</i>"},'
                 + '"proxies":[{"region":"' + markup + '","city":"' + markup + '","publicIp":"' + markup
                 + '","proxyId":"p-1"}]}\n')
            verifyShownPlain("/api/proxy?n=" + markup, 1)
            verifyShownPlain("<i>GET</i>", 1)
            mouseClick(named("detailButton"))
            waitForRendering(sheet)
            verifyShownPlain(markup, 4)
        }

        function test_aRowWithProxiesOpensItsDetail() {
            show(line(200, '[{"region":"Texas","city":"Austin","publicIp":"203.0.113.9","proxyId":"p-1"},'
                       + '{"region":"Ohio","proxyId":"p-2"}]'))
            mouseClick(named("detailButton"))
            verify(sheet.viewModel.isShowDetail)
            const detail = named("apiHistoryDetail")
            // Its title is cased as the history's own.
            compare(named("detailTitle").text, "API Proxy Detail")
            compare(sheet.viewModel.detail.count, 2)
            compare(sheet.viewModel.detail.item(1).publicIp, "\u2014")
            mouseClick(named("detailClose"))
            verify(!sheet.viewModel.isShowDetail)
        }
    }
}
