// The address format picked in the header as a user's hand does it: an
// address other machines can reach opens the local API (which asks no
// password) to the network, so the window says so first and changes nothing
// until the user agrees.
#include "app/e2e/app_window_fixture.h"

#include "shell/settings/app_setting.h"
#include "shell/settings/settings_keys.h"
#include "shell/settings/settings_store.h"

#include "support/listening_sockets.h"
#include "support/network_address_here.h"
#include "support/other_account.h"
#include "support/terminal_lines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTextDocument>

#include <algorithm>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;
namespace settings = shell::settings;

// The rows' titles under `item`, through the visual tree (a list's rows have
// no QObject parent to be found by).
QList<QQuickItem*> titlesUnder(QQuickItem* item) {
    QList<QQuickItem*> found;
    for (auto* child : item->childItems()) {
        if (child->objectName() == QLatin1String("rowTitle")) found << child;
        found << titlesUnder(child);
    }
    return found;
}

class AddressFormat : public AppWindowTest {
protected:
    AddressFormat() = default;
    explicit AddressFormat(testbed::Options service) : AppWindowTest(std::move(service)) {}

    // Opens the header's address menu and clicks the row titled `title`.
    ::testing::AssertionResult pickAddress(const QString& title) {
        if (!hand.click(QStringLiteral("ipFormatField"))) {
            return ::testing::AssertionFailure() << hand.lastError().toStdString();
        }
        auto* list = hand.waitFor(QStringLiteral("dropdownList"), 5s);
        if (!list) return ::testing::AssertionFailure() << "the address menu did not open";
        // The menu unfolds: its rows take clicks once it has settled.
        waitForState([] { return false; }, 600ms);
        for (auto* text : titlesUnder(list)) {
            if (text->property("text").toString() != title) continue;
            if (!hand.click(text->parentItem())) return ::testing::AssertionFailure() << hand.lastError().toStdString();
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the menu offers no " << title.toStdString();
    }

    static bool apiAnswersOn(const QString& address, int64_t port) {
        QTcpSocket socket;
        socket.connectToHost(address, static_cast<quint16>(port));
        return socket.waitForConnected(500);
    }

    // An address of this machine that other machines can reach; empty when
    // it has none.
    static QString networkAddress() {
        QString lan;
        for (const QString& address : shell::AppSetting::localIPv4Addresses()) {
            if (!address.startsWith(QStringLiteral("127."))) lan = address;
        }
        return lan;
    }

    // Picks `lan` in the header and agrees to the warning.
    ::testing::AssertionResult chooseNetworkAddress(const QString& lan) {
        if (auto picked = pickAddress(lan + QStringLiteral(":Random")); !picked) return picked;
        auto* card = hand.waitFor(QStringLiteral("lanFormatPopup"), 5s);
        if (!card) return ::testing::AssertionFailure() << "no warning";
        if (!hand.click(hand.find(QStringLiteral("confirmButton"), card))) {
            return ::testing::AssertionFailure() << hand.lastError().toStdString();
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(AddressFormat, AnAddressOpenToTheNetworkIsTakenOnlyAfterTheWarning) {
    const QString lan = networkAddress();
    if (lan.isEmpty()) GTEST_SKIP() << "this machine has no address beside loopback";
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(apiAnswersOn(QStringLiteral("127.0.0.1"), apiPort));
    const QString loopback = settings::read(settings::ipFormat);

    ASSERT_TRUE(pickAddress(lan + QStringLiteral(":Random")));
    auto* card = hand.waitFor(QStringLiteral("lanFormatPopup"), 5s);
    ASSERT_TRUE(card) << "the window said nothing before opening the local API to the network";
    // It says where everything goes and what stops answering.
    const QString said = hand.find(QStringLiteral("popupDesc"), card)->property("text").toString();
    EXPECT_TRUE(said.contains(QStringLiteral("the local API move to ") + lan)) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("127.0.0.1 stops answering"))) << said.toStdString();
    saveScreenshot(QStringLiteral("lan-format-warning"));
    waitForState([] { return false; }, 1500ms);
    EXPECT_EQ(settings::read(settings::ipFormat), loopback) << "the format changed before the user agreed";
    EXPECT_TRUE(apiAnswersOn(QStringLiteral("127.0.0.1"), apiPort));

    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("cancelButton"), card))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForNoPopup());
    EXPECT_EQ(settings::read(settings::ipFormat), loopback);

    ASSERT_TRUE(pickAddress(lan + QStringLiteral(":Random")));
    card = hand.waitFor(QStringLiteral("lanFormatPopup"), 5s);
    ASSERT_TRUE(card);
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("confirmButton"), card))) << hand.lastError().toStdString();
    EXPECT_EQ(settings::read(settings::ipFormat), lan + QStringLiteral(":%d"));
    EXPECT_TRUE(waitForState([&] { return apiAnswersOn(lan, apiPort); }, 10s)) << "the local API did not move";
    EXPECT_FALSE(apiAnswersOn(QStringLiteral("127.0.0.1"), apiPort)) << "127.0.0.1 still answers, as the card said not";
}

// Back to loopback while another account listens on 127.0.0.1 at the API's
// port (loopback is not the user's while the user is on the network): the
// user's narrower choice stands, the API serves nowhere wider than it (it
// waits for its port, the toast naming the holder), and nothing of the
// application stays on the network address.
TEST_F(AddressFormat, BackToLoopbackWithTheApisPortTakenThereLeavesNothingOnTheNetwork) {
    if (const auto why = otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const NetworkAddressHere network;  // before the launch, which lists the addresses
    const QString lan = networkAddress();
    if (lan.isEmpty()) GTEST_SKIP() << "this machine has no address beside loopback, and none can be made here";
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(chooseNetworkAddress(lan));
    ASSERT_TRUE(waitForState([&] { return apiAnswersOn(lan, apiPort); }, 10s)) << "the local API did not move";
    ListenerOfNobody other(boost::asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(apiPort));
    ASSERT_TRUE(other.listening());
    ASSERT_TRUE(waitForNoPopup());

    ASSERT_TRUE(pickAddress(QStringLiteral("127.0.0.1:Random")));
    ASSERT_TRUE(waitForState([&] { return toastText().contains(QStringLiteral("of another account (nobody)")); }, 10s))
        << "the toast said " << toastText().toStdString();
    EXPECT_TRUE(toastText().contains(QString::number(apiPort))) << toastText().toStdString();
    const auto onTheNetwork = [&] {
        QStringList open;
        for (const auto& endpoint : ownTcpListeners()) {
            if (!endpoint.address().is_loopback()) {
                open << QString::fromStdString(endpoint.address().to_string()) + QLatin1Char(':') +
                            QString::number(endpoint.port());
            }
        }
        return open;
    };
    // A format written back would come a moment after the toast.
    waitForState([&] { return !onTheNetwork().isEmpty(); }, 2s);
    EXPECT_EQ(onTheNetwork(), QStringList{}) << "left open on the network";
    EXPECT_FALSE(apiAnswersOn(lan, apiPort));
    EXPECT_EQ(settings::read(settings::ipFormat), QStringLiteral("127.0.0.1:%d"));
    saveScreenshot(QStringLiteral("api-waits-for-its-loopback-port"));

    // Once the holder goes, the API serves at loopback.
    other.end();
    EXPECT_TRUE(waitForState([&] { return apiAnswersOn(QStringLiteral("127.0.0.1"), apiPort); }, 10s));
    EXPECT_EQ(onTheNetwork(), QStringList{});
}

// Without a login the ports are open to whoever reaches their address: the
// proxy login's line on the settings screen says so for the address chosen,
// at once, on the open screen.
TEST_F(AddressFormat, TheProxyLoginSaysWhoReachesThePortsAtTheAddressChosen) {
    const QString lan = networkAddress();
    if (lan.isEmpty()) GTEST_SKIP() << "this machine has no address beside loopback";
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(openSettings());
    auto* status = hand.find(QStringLiteral("authStatus"));
    ASSERT_TRUE(status);
    const QString thisComputer = QStringLiteral("The ports are open to every program on this computer");
    EXPECT_EQ(status->property("text").toString(), thisComputer);

    ASSERT_TRUE(chooseNetworkAddress(lan));
    const QString network = QStringLiteral(
                                "The ports are open to every device on your network that can reach %1, as to every "
                                "program on this computer")
                                .arg(lan);
    EXPECT_TRUE(waitForState([&] { return status->property("text").toString() == network; }, 5s))
        << status->property("text").toString().toStdString();
    saveScreenshot(QStringLiteral("settings-auth-network"));

    // Switched on without a login, it still says so.
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("toggle"), hand.find(QStringLiteral("authToggle")))))
        << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState(
        [&] {
            return status->property("text").toString() ==
                   QStringLiteral("Not on until a user name and password are set: the ports are open to every device "
                                  "on your network that can reach %1, as to every program on this computer")
                       .arg(lan);
        },
        5s))
        << status->property("text").toString().toStdString();

    ASSERT_TRUE(pickAddress(QStringLiteral("127.0.0.1:Random")));
    EXPECT_TRUE(waitForState(
        [&] {
            return status->property("text").toString() ==
                   QStringLiteral("Not on until a user name and password are set: the ports are open to every "
                                  "program on this computer");
        },
        5s))
        << status->property("text").toString().toStdString();
}

// A few hundred forwards, each with a proxy of its own.
class ManyForwardsMoving : public AddressFormat {
protected:
    static constexpr int kPorts = 200;
    ManyForwardsMoving() : AddressFormat(catalogueFor(kPorts)) {}
};

// A new address format moves every forward: the terminal gets one line for
// the change, with its count, in words; the line per port waits for
// ZANTARO_DEBUG_LOG.
TEST_F(ManyForwardsMoving, AnAddressFormatChangeIsOneLineWithItsCount) {
    const QString lan = networkAddress();
    if (lan.isEmpty()) GTEST_SKIP() << "this machine has no address beside loopback";
    ASSERT_TRUE(useRangeOf(kPorts));
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(forwardThroughLocalApi(kPorts));
    ASSERT_TRUE(waitForIdle());

    TerminalLines terminal;
    ASSERT_TRUE(chooseNetworkAddress(lan));
    const std::string moved = "Ports " + std::to_string(portStart) + "-" + std::to_string(portStart + kPorts - 1) +
                              " at " + lan.toStdString() + ":<port>; " + std::to_string(kPorts) +
                              " forwards moved there";
    ASSERT_TRUE(waitForState(
        [&] {
            const auto lines = terminal.lines();
            return std::find(lines.begin(), lines.end(), moved) != lines.end();
        },
        30s))
        << "no line says the forwards moved";
    ASSERT_TRUE(waitForState([&] { return apiAnswersOn(lan, apiPort); }, 10s)) << "the local API did not move";
    ASSERT_TRUE(waitForIdle());
    // The local API's own move has its lines.
    const auto lines = terminal.since(0, {"Start Http at port " + std::to_string(apiPort)});
    std::string shown;
    for (const auto& line : lines) shown += "\n  " + line;
    EXPECT_EQ(lines, std::vector<std::string>{moved}) << shown;
    EXPECT_TRUE(apiAnswersOn(lan, portStart + kPorts - 1)) << "the last forward did not move";
}

// The guide's "200 port_status" sample at a network address, in Text and in
// JSON, written as the local API's real reply there is: each entry's address
// in the format chosen (host and port), a port of the range, the same keys.
TEST_F(AddressFormat, ThePortStatusSampleIsWrittenAsTheRealReplyAtTheAddressChosen) {
    const QString lan = networkAddress();
    if (lan.isEmpty()) GTEST_SKIP() << "this machine has no address beside loopback";
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(callLocalApi(QStringLiteral("proxy?num=2&t=2")).contains("Success"));
    ASSERT_TRUE(chooseNetworkAddress(lan));
    ASSERT_TRUE(waitForState([&] { return apiAnswersOn(lan, apiPort); }, 10s)) << "the local API did not move";
    ASSERT_TRUE(waitForIdle());
    const auto reply = [&](const QString& line) {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("20"),
                                            QStringLiteral("http://%1:%2/api/%3").arg(lan).arg(apiPort).arg(line)});
        waitForState([&] { return curl.state() == QProcess::NotRunning; }, 25s);
        return QString::fromUtf8(curl.readAllStandardOutput());
    };
    // The real replies, once both forwards moved to the new address.
    QString realText;
    ASSERT_TRUE(waitForState(
        [&] {
            realText = reply(QStringLiteral("port_status"));
            return realText.count(lan + QLatin1Char(':')) == 2;
        },
        20s))
        << realText.toStdString();
    const QJsonObject realJson = QJsonDocument::fromJson(reply(QStringLiteral("port_status?t=2")).toUtf8()).object();
    ASSERT_EQ(realJson.value(QStringLiteral("data")).toArray().size(), 2)
        << QJsonDocument(realJson).toJson().toStdString();

    // An entry's form: its address with the port taken out, and whether the
    // port is one of the range.
    const auto inRange = [&](const QString& port) {
        return port.toLongLong() >= portStart && port.toLongLong() < portStart + kPortCount;
    };
    const QRegularExpression textLine(QStringLiteral("^(.*):(\\d+) (online|offline)$"));
    const auto addressForm = [&](const QString& address) {
        const auto colon = address.lastIndexOf(QLatin1Char(':'));
        EXPECT_TRUE(inRange(address.mid(colon + 1))) << address.toStdString();
        return address.left(colon) + QStringLiteral(":<port>");
    };
    const auto textForms = [&](const QString& text) {
        QStringList forms;
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const auto match = textLine.match(line);
            EXPECT_TRUE(match.hasMatch()) << line.toStdString();
            forms << addressForm(match.captured(1) + QLatin1Char(':') + match.captured(2)) + QLatin1Char(' ') +
                         match.captured(3);
        }
        return forms;
    };
    const auto jsonForms = [&](const QJsonObject& reply) {
        QStringList forms;
        for (const auto& value : reply.value(QStringLiteral("data")).toArray()) {
            const QJsonObject entry = value.toObject();
            forms << addressForm(entry.value(QStringLiteral("address")).toString()) + QLatin1Char(' ') +
                         entry.keys().join(QLatin1Char(','));
        }
        return forms;
    };
    const QString realForm = lan + QStringLiteral(":<port> online");
    ASSERT_EQ(textForms(realText), (QStringList{realForm, realForm}));

    // "200 port_status" on the API screen, in Text and in JSON.
    ASSERT_TRUE(openScreen(QStringLiteral("Api")));
    QQuickItem* code = nullptr;
    for (int i = 0; auto* button = hand.find(QStringLiteral("responseCode%1").arg(i)); ++i) {
        if (button->property("text").toString() == QStringLiteral("200 port_status")) code = button;
    }
    ASSERT_TRUE(code) << "no \"200 port_status\" among the response codes";
    ASSERT_TRUE(hand.click(code)) << hand.lastError().toStdString();
    auto* panel = hand.find(QStringLiteral("responsePanel"));
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitForState([&] { return panel->y() == 0; }, 3s)) << "the sample did not come up";

    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("formatText"), panel))) << hand.lastError().toStdString();
    auto* text = hand.waitFor(QStringLiteral("sampleText"), 3s, panel);
    ASSERT_TRUE(text);
    const QStringList shownText = textForms(text->property("text").toString());
    ASSERT_FALSE(shownText.isEmpty());
    for (const QString& form : shownText) {
        EXPECT_TRUE(form == realForm || form == lan + QStringLiteral(":<port> offline")) << form.toStdString();
    }
    saveScreenshot(QStringLiteral("api-port-status-sample-text"));

    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("formatJson"), panel))) << hand.lastError().toStdString();
    auto* json = hand.waitFor(QStringLiteral("sampleJson"), 3s, panel);
    ASSERT_TRUE(json);
    QTextDocument drawn;
    drawn.setHtml(json->property("text").toString());
    // Its indents are drawn with no-break spaces.
    const QString shownJsonText = drawn.toPlainText().replace(QChar(0x00A0), QLatin1Char(' '));
    QJsonParseError error;
    const QJsonObject shownJson = QJsonDocument::fromJson(shownJsonText.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << shownJsonText.toStdString();
    const QString realJsonForm = jsonForms(realJson).first();
    EXPECT_EQ(jsonForms(realJson), (QStringList{realJsonForm, realJsonForm}));
    const QStringList shownJsonForms = jsonForms(shownJson);
    ASSERT_FALSE(shownJsonForms.isEmpty());
    for (const QString& form : shownJsonForms) EXPECT_EQ(form, realJsonForm);
    saveScreenshot(QStringLiteral("api-port-status-sample-json"));
}

}  // namespace
}  // namespace zantaro::test
