// The address format picked in the header as a user's hand does it: an
// address other machines can reach opens the local API (which asks no
// password) to the network, so the window says so first and changes nothing
// until the user agrees.
#include "app/e2e/app_window_fixture.h"

#include "port_listeners.h"
#include "shell/settings/app_setting.h"
#include "shell/settings/settings_keys.h"
#include "shell/settings/settings_store.h"

#include "support/listening_sockets.h"
#include "support/network_address_here.h"
#include "support/other_account.h"
#include "support/port_taker.h"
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

// A change of the address format moves the local API in one line, naming
// the address as the header shows it, on the network and back on loopback.
TEST_F(AddressFormat, TheApisMoveIsOneLineWithTheAddressTheUserChose) {
    const NetworkAddressHere network;  // before the launch, which lists the addresses
    const QString lan = networkAddress();
    if (lan.isEmpty()) GTEST_SKIP() << "this machine has no address beside loopback, and none can be made here";
    ASSERT_TRUE(launchSignedIn());
    const TerminalLines terminal;
    const std::string port = std::to_string(apiPort);
    const auto apiLines = [&] {
        std::vector<std::string> found;
        for (const auto& line : terminal.lines()) {
            if (line.find("Start Http at port " + port) != std::string::npos) found.push_back(line);
        }
        return found;
    };

    ASSERT_TRUE(chooseNetworkAddress(lan));
    ASSERT_TRUE(waitForState([&] { return apiAnswersOn(lan, apiPort); }, 10s)) << "the local API did not move";
    ASSERT_TRUE(waitForNoPopup());
    // The window's word with the core a second after the change comes and goes.
    waitForState([] { return false; }, 2500ms);
    const std::string there = "Start Http at port " + port + " on " + lan.toStdString() + ":" + port;
    EXPECT_EQ(apiLines(), std::vector<std::string>{there});

    ASSERT_TRUE(pickAddress(QStringLiteral("127.0.0.1:Random")));
    ASSERT_TRUE(waitForState([&] { return apiAnswersOn(QStringLiteral("127.0.0.1"), apiPort); }, 10s));
    waitForState([] { return false; }, 2500ms);
    EXPECT_EQ(apiLines(), (std::vector<std::string>{there, "Start Http at port " + port + " on 127.0.0.1:" + port}));
}

// While the format names a network address the API's port keeps its
// loopback pair, bound and refusing: another account binding and listening
// in a loop on 127.0.0.1 and ::1 of the port never gets either, and back on
// loopback the API serves there at once, with nothing of the application
// left on the network.
TEST_F(AddressFormat, ATripToTheNetworkAndBackFindsTheApisLoopbackPortTheUsers) {
    if (const auto why = otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const NetworkAddressHere network;  // before the launch, which lists the addresses
    const QString lan = networkAddress();
    if (lan.isEmpty()) GTEST_SKIP() << "this machine has no address beside loopback, and none can be made here";
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(chooseNetworkAddress(lan));
    ASSERT_TRUE(waitForState([&] { return apiAnswersOn(lan, apiPort); }, 10s)) << "the local API did not move";
    std::vector<boost::asio::ip::tcp::endpoint> loopback{
        {boost::asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(apiPort)}};
    if (hasIpv6Loopback()) loopback.emplace_back(boost::asio::ip::make_address("::1"), apiPort);
    PortTakerOfNobody taker(loopback, PortTakerOfNobody::Way::Grab);
    ASSERT_TRUE(taker.running());
    ASSERT_TRUE(taker.waitRounds(10));
    ASSERT_TRUE(waitForNoPopup());

    ASSERT_TRUE(pickAddress(QStringLiteral("127.0.0.1:Random")));
    EXPECT_TRUE(waitForState([&] { return apiAnswersOn(QStringLiteral("127.0.0.1"), apiPort); }, 10s));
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
    EXPECT_TRUE(waitForState([&] { return onTheNetwork().isEmpty(); }, 5s)) << onTheNetwork().join(' ').toStdString();
    EXPECT_EQ(settings::read(settings::ipFormat), QStringLiteral("127.0.0.1:%d"));
    ASSERT_TRUE(taker.waitRounds(10));
    for (size_t i = 0; i < loopback.size(); ++i) {
        EXPECT_FALSE(taker.listened(i)) << "another account listened at " << loopback[i];
    }
}

// A move to a network address where another account listens on two of
// three forwards' ports leaves those two waiting, and the window says so
// where the user looks, in the toast a start gives forwards that wait,
// their holder named.
TEST_F(AddressFormat, AMoveThatLeavesForwardsWaitingSaysSoInAToast) {
    if (const auto why = otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const NetworkAddressHere network;  // before the launch, which lists the addresses
    const QString lan = networkAddress();
    if (lan.isEmpty()) GTEST_SKIP() << "this machine has no address beside loopback, and none can be made here";
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(waitForNoPopup());
    ASSERT_TRUE(pickFromRowMenu(1, 0));  // "Forward all"
    ASSERT_TRUE(waitForState([&] { return savedForwardCount() == static_cast<size_t>(kPortCount); }, 30s));
    ASSERT_TRUE(waitForIdle());
    const int64_t first = portStart + 1;
    const auto there = boost::asio::ip::make_address(lan.toStdString());
    ListenerOfNobody atFirst(there, static_cast<uint16_t>(first));
    ListenerOfNobody atSecond(there, static_cast<uint16_t>(first + 1));
    ASSERT_TRUE(atFirst.listening() && atSecond.listening());
    // The start's toasts are gone: the next one is the move's.
    ASSERT_TRUE(waitForState([&] { return toastText().isEmpty(); }, 25s)) << toastText().toStdString();

    ASSERT_TRUE(chooseNetworkAddress(lan));
    const auto heldBy = [](int64_t port, const ListenerOfNobody& holder) {
        return QStringLiteral("%1 (held by %2 (pid %3) of another account (nobody))")
            .arg(port)
            .arg(QString::fromStdString(net::programName(holder.pid())))
            .arg(holder.pid());
    };
    const QString said = QStringLiteral(
                             "Saved forwards wait for their ports: %1; %2. Each comes back once its port "
                             "is free.")
                             .arg(heldBy(first, atFirst), heldBy(first + 1, atSecond));
    auto* toast = window->findChild<QQuickItem*>(QStringLiteral("toast"));
    ASSERT_TRUE(toast);
    EXPECT_TRUE(waitForState([&] { return toastText() == said && toast->property("shown").toBool(); }, 10s))
        << "the toast said " << toastText().toStdString();
    waitForState([&] { return toast->opacity() == 1; }, 1s);
    EXPECT_EQ(toast->opacity(), 1) << "the toast is not shown";
    saveScreenshot(QStringLiteral("format-move-leaves-forwards-waiting"));
    EXPECT_EQ(settings::read(settings::ipFormat), lan + QStringLiteral(":%d"));
}

// A port of the range that the move could not have at its new address
// (another account listens there) stays where it was and is "Unavailable"
// in the forwarded-ports popup, not free to forward. Once the other account
// lets go, the retry tick moves it, and the popup open before shows it
// "Free" by itself: the core tells the window, and nothing the user does
// asks again.
TEST_F(AddressFormat, APortAMoveLeftBehindShowsFreeInTheOpenPopupOnceItHasMoved) {
    if (const auto why = otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const NetworkAddressHere network;  // before the launch, which lists the addresses
    const QString lan = networkAddress();
    if (lan.isEmpty()) GTEST_SKIP() << "this machine has no address beside loopback, and none can be made here";
    ASSERT_TRUE(launchSignedIn());
    const int64_t left = portStart + 1;
    auto there = std::make_unique<ListenerOfNobody>(boost::asio::ip::make_address(lan.toStdString()),
                                                    static_cast<uint16_t>(left));
    ASSERT_TRUE(there->listening());

    ASSERT_TRUE(chooseNetworkAddress(lan));
    ASSERT_TRUE(waitForState([&] { return settings::read(settings::ipFormat) == lan + QStringLiteral(":%d"); }, 5s));
    ASSERT_TRUE(waitForNoPopup());
    ASSERT_TRUE(hand.click(QStringLiteral("portForwardListButton"))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("forwardTable"), 5s)) << "the popup did not open";
    const QString unavailable = QStringLiteral("%1:Unavailable").arg(left);
    const QString free = QStringLiteral("%1:Free").arg(left);
    ASSERT_TRUE(waitForState([&] { return forwardRows().contains(unavailable); }, 10s))
        << forwardRows().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(forwardRows().contains(QStringLiteral("%1:Free").arg(portStart)))
        << forwardRows().join(QLatin1Char(' ')).toStdString();

    there.reset();
    EXPECT_TRUE(waitForState([&] { return forwardRows().contains(free); }, 20s))
        << "the popup still shows " << forwardRows().join(QLatin1Char(' ')).toStdString();
    saveScreenshot(QStringLiteral("port-left-behind-moved"));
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

// The guide's "200 port_status" sample, in Text and in JSON, written as the
// local API's real reply at the address format in force: each entry's
// address as the reply writes it (":<port>" on loopback, host and port at
// a network address), a port of the range, the same keys.
class PortStatusSample : public AddressFormat {
protected:
    // The local API's reply to `line` at `host`.
    QString reply(const QString& host, const QString& line) {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("20"),
                                            QStringLiteral("http://%1:%2/api/%3").arg(host).arg(apiPort).arg(line)});
        waitForState([&] { return curl.state() == QProcess::NotRunning; }, 25s);
        return QString::fromUtf8(curl.readAllStandardOutput());
    }

    // An entry's form: its address with the port taken out, and whether the
    // port is one of the range.
    QString addressForm(const QString& address) const {
        const auto colon = address.lastIndexOf(QLatin1Char(':'));
        const qint64 port = address.mid(colon + 1).toLongLong();
        EXPECT_TRUE(port >= portStart && port < portStart + kPortCount) << address.toStdString();
        return address.left(colon) + QStringLiteral(":<port>");
    }

    QStringList textForms(const QString& text) const {
        static const QRegularExpression textLine(QStringLiteral("^(.*):(\\d+) (online|offline)$"));
        QStringList forms;
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const auto match = textLine.match(line);
            EXPECT_TRUE(match.hasMatch()) << line.toStdString();
            forms << addressForm(match.captured(1) + QLatin1Char(':') + match.captured(2)) + QLatin1Char(' ') +
                         match.captured(3);
        }
        return forms;
    }

    QStringList jsonForms(const QJsonObject& reply) const {
        QStringList forms;
        for (const auto& value : reply.value(QStringLiteral("data")).toArray()) {
            const QJsonObject entry = value.toObject();
            forms << addressForm(entry.value(QStringLiteral("address")).toString()) + QLatin1Char(' ') +
                         entry.keys().join(QLatin1Char(','));
        }
        return forms;
    }

    // The real replies' forms at `host`, once both forwards answer there
    // with an address written `written` (":" or "<host>:").
    struct Real {
        QString textForm;
        QString jsonForm;
    };
    ::testing::AssertionResult realForms(const QString& host, const QString& written, Real& real) {
        QString text;
        if (!waitForState(
                [&] {
                    text = reply(host, QStringLiteral("port_status"));
                    return textForms(text) == QStringList{written + QStringLiteral("<port> online"),
                                                         written + QStringLiteral("<port> online")};
                },
                20s)) {
            return ::testing::AssertionFailure() << "the real reply at " << host.toStdString() << ": "
                                                 << text.toStdString();
        }
        real.textForm = written + QStringLiteral("<port> online");
        const QJsonObject json =
            QJsonDocument::fromJson(reply(host, QStringLiteral("port_status?t=2")).toUtf8()).object();
        const QStringList forms = jsonForms(json);
        if (forms.size() != 2 || forms[0] != forms[1] || !forms[0].startsWith(written + QStringLiteral("<port> "))) {
            return ::testing::AssertionFailure() << QJsonDocument(json).toJson().toStdString();
        }
        real.jsonForm = forms[0];
        return ::testing::AssertionSuccess();
    }

    // Opens "200 port_status" on the API screen; its panel.
    QQuickItem* openSample() {
        if (!openScreen(QStringLiteral("Api"))) return nullptr;
        QQuickItem* code = nullptr;
        for (int i = 0; auto* button = hand.find(QStringLiteral("responseCode%1").arg(i)); ++i) {
            if (button->property("text").toString() == QStringLiteral("200 port_status")) code = button;
        }
        EXPECT_TRUE(code) << "no \"200 port_status\" among the response codes";
        if (!code || !hand.click(code)) return nullptr;
        auto* panel = hand.find(QStringLiteral("responsePanel"));
        if (!panel || !waitForState([&] { return panel->y() == 0; }, 3s)) return nullptr;
        return panel;
    }

    // The Text form as the open panel shows it now.
    QStringList shownTextForms(QQuickItem* panel) {
        auto* text = hand.find(QStringLiteral("sampleText"), panel);
        return text ? textForms(text->property("text").toString()) : QStringList{};
    }

    // Shows the Text form; every line is the real reply's form, offline or not.
    void expectTextShownAs(QQuickItem* panel, const Real& real) {
        ASSERT_TRUE(hand.click(hand.find(QStringLiteral("formatText"), panel))) << hand.lastError().toStdString();
        ASSERT_TRUE(hand.waitFor(QStringLiteral("sampleText"), 3s, panel));
        const QStringList shown = shownTextForms(panel);
        ASSERT_FALSE(shown.isEmpty());
        const QString offline = QString(real.textForm).replace(QLatin1String(" online"), QLatin1String(" offline"));
        for (const QString& form : shown) EXPECT_TRUE(form == real.textForm || form == offline) << form.toStdString();
    }

    // Shows the JSON form; every entry is the real reply's form.
    void expectJsonShownAs(QQuickItem* panel, const Real& real) {
        ASSERT_TRUE(hand.click(hand.find(QStringLiteral("formatJson"), panel))) << hand.lastError().toStdString();
        auto* json = hand.waitFor(QStringLiteral("sampleJson"), 3s, panel);
        ASSERT_TRUE(json);
        QTextDocument drawn;
        drawn.setHtml(json->property("text").toString());
        // Its indents are drawn with no-break spaces.
        const QString shownText = drawn.toPlainText().replace(QChar(0x00A0), QLatin1Char(' '));
        QJsonParseError error;
        const QJsonObject shown = QJsonDocument::fromJson(shownText.toUtf8(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << shownText.toStdString();
        const QStringList forms = jsonForms(shown);
        ASSERT_FALSE(forms.isEmpty());
        for (const QString& form : forms) EXPECT_EQ(form, real.jsonForm);
    }
};

// On loopback, the default of a fresh install.
TEST_F(PortStatusSample, IsWrittenAsTheRealReplyAtTheDefaultAddress) {
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(callLocalApi(QStringLiteral("proxy?num=2&t=2")).contains("Success"));
    ASSERT_TRUE(waitForIdle());
    Real real;
    ASSERT_TRUE(realForms(QStringLiteral("127.0.0.1"), QStringLiteral(":"), real));
    auto* panel = openSample();
    ASSERT_TRUE(panel) << "the sample did not come up";
    expectTextShownAs(panel, real);
    expectJsonShownAs(panel, real);
    saveScreenshot(QStringLiteral("api-port-status-sample-loopback"));
}

// At a network address; the sample open when the address changes follows
// it without being pressed again.
TEST_F(PortStatusSample, IsWrittenAsTheRealReplyAtTheAddressChosenAndFollowsTheChange) {
    const QString lan = networkAddress();
    if (lan.isEmpty()) GTEST_SKIP() << "this machine has no address beside loopback";
    ASSERT_TRUE(launchSignedIn());
    ASSERT_TRUE(callLocalApi(QStringLiteral("proxy?num=2&t=2")).contains("Success"));
    ASSERT_TRUE(waitForIdle());
    auto* panel = openSample();
    ASSERT_TRUE(panel) << "the sample did not come up";
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("formatText"), panel))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("sampleText"), 3s, panel));

    ASSERT_TRUE(chooseNetworkAddress(lan));
    ASSERT_TRUE(waitForState([&] { return apiAnswersOn(lan, apiPort); }, 10s)) << "the local API did not move";
    ASSERT_TRUE(waitForIdle());
    Real real;
    ASSERT_TRUE(realForms(lan, lan + QLatin1Char(':'), real));
    // The open sample, not pressed again.
    QStringList shown;
    EXPECT_TRUE(waitForState(
        [&] {
            shown = shownTextForms(panel);
            return !shown.isEmpty() && shown.first().startsWith(lan + QLatin1Char(':'));
        },
        5s))
        << "the open sample kept its address: " << shown.join(QStringLiteral(" | ")).toStdString();
    expectTextShownAs(panel, real);
    saveScreenshot(QStringLiteral("api-port-status-sample-text"));
    expectJsonShownAs(panel, real);
    saveScreenshot(QStringLiteral("api-port-status-sample-json"));
}

}  // namespace
}  // namespace zantaro::test
