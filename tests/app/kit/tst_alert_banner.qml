// The alert banner's look per type and its height as the message wraps.
import QtQuick
import QtQuick.Layouts
import QtTest
import Zantaro.Kit

Item {
    id: root
    width: 600
    height: 400

    Component {
        id: banner
        AppAlertView {
            width: 300
            message: "Apply setting success"
        }
    }

    TestCase {
        name: "AlertBanner"
        when: windowShown

        // Layouts settle on polish; wait until no item under `item` awaits one.
        function settle(item) {
            for (let round = 0; round < 3; ++round) {
                const pending = [item]
                while (pending.length > 0) {
                    const next = pending.pop()
                    waitForItemPolished(next)
                    for (let i = 0; i < next.children.length; ++i)
                        pending.push(next.children[i])
                }
            }
        }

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

        function test_lookPerType_data() {
            const success = Qt.rgba(0.2, 185 / 255, 140 / 255, 1)
            return [
                { tag: "success", type: AppAlertType.Success, color: success, icon: "ic_check_v2.svg" },
                { tag: "error", type: AppAlertType.Error, color: ColorAsset.errorColor, icon: "ic_warning.svg" },
                { tag: "info", type: AppAlertType.Info, color: ColorAsset.bgButtonColor, icon: "ic_info.svg" },
                { tag: "warning", type: AppAlertType.Warning, color: ColorAsset.errorColor, icon: "ic_warning.svg" }
            ]
        }

        function test_lookPerType(data) {
            const alert = createTemporaryObject(banner, root, { type: data.type })
            settle(alert)
            verify(alert)
            compare(alert.color, data.color)
            compare(alert.radius, 0)
            const icon = findNamed(alert, "alertIcon")
            verify(String(icon.source).endsWith("/" + data.icon))
            tryCompare(icon, "status", Image.Ready)
            // Drawn at its own size.
            compare(icon.width, 18)
            compare(icon.height, 18)
            const message = findNamed(alert, "alertMessage")
            compare(message.text, "Apply setting success")
            compare(message.color, "#ffffff")
        }

        function test_aServiceMessageWithMarkupIsShownAsText() {
            const markup = "<b>No</b><br><i>way</i>"
            const alert = createTemporaryObject(banner, root, { type: AppAlertType.Error, message: markup })
            settle(alert)
            const message = findNamed(alert, "alertMessage")
            compare(message.textFormat, Text.PlainText)
            compare(message.lineCount, 1, "a <br> in the message broke the line")
        }

        function test_paddingAroundOneLine() {
            const alert = createTemporaryObject(banner, root, { type: AppAlertType.Success })
            settle(alert)
            const icon = findNamed(alert, "alertIcon")
            const message = findNamed(alert, "alertMessage")
            compare(message.lineCount, 1)
            compare(alert.height, Math.max(icon.height, message.height) + 20)
            compare(icon.mapToItem(alert, 0, 0).x, 12)
            compare(message.mapToItem(alert, 0, 0).x, 12 + icon.width + 8)
            // The message starts at the leading edge; the row ends 12 before the trailing one.
            compare(message.mapToItem(alert, message.width, 0).x, alert.width - 12)
        }

        function test_longMessageWrapsAndTheBannerGrows() {
            const alert = createTemporaryObject(banner, root, { type: AppAlertType.Error })
            settle(alert)
            const oneLine = alert.height
            alert.message = "The API port is already in use. Please change to another port and try again"
            settle(alert)
            const message = findNamed(alert, "alertMessage")
            verify(message.lineCount > 1)
            compare(alert.height, message.height + 20)
            verify(alert.height > oneLine)
            // The icon stays centred against the text.
            const icon = findNamed(alert, "alertIcon")
            const iconCentre = icon.mapToItem(alert, 0, icon.height / 2).y
            const textCentre = message.mapToItem(alert, 0, message.height / 2).y
            fuzzyCompare(iconCentre, textCentre, 1)
        }

        function test_takesTheWidthItIsOffered() {
            const alert = createTemporaryObject(banner, root, { width: 520 })
            settle(alert)
            compare(alert.width, 520)
        }
    }
}
