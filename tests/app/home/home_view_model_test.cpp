// The main window's model without a window: its first state, what counts as
// an open popup, choosing and offering the address formats (with the local
// API's restart on the manual clock, over the recording fake core), the
// toast's text, and the notifications it answers.
#include "app/home/home_fixture.h"

#include "home/home_types.h"
#include "home/toast_text.h"
#include "support/log_text_cases.h"

#include "shell/core_link/core_call_queue.h"
#include "shell/core_link/packet_type.h"
#include "shell/core_link/socket_packet_handler.h"
#include "shell/settings/app_setting.h"
#include "shell/settings/settings_store.h"
#include "shell/state/global_app_states.h"
#include "shell/state/local_api_service.h"
#include "shell/state/szantaro_state.h"
#include "shell/window/clean_exit.h"

#include <QTimer>
#include <QUuid>

namespace zantaro::home {
namespace {

using test::FakeCore;
using test::HomeTest;
using namespace std::chrono_literals;

QVariantMap rowFor(const QString& format) {
    return {{QStringLiteral("id"), QStringLiteral("row")},
            {QStringLiteral("title"), QStringLiteral("row")},
            {QStringLiteral("value"), format}};
}

QString valueOf(const QVariant& row) {
    return row.toMap().value(QStringLiteral("value")).toString();
}

// --- first state and popups

TEST_F(HomeTest, ANewModelShowsTheProxyListWithNoPopupAndLoopbackOffered) {
    EXPECT_EQ(model->selectedItem(), HomeMenuItem::proxyList);
    EXPECT_EQ(model->portKillSelect, -1);
    EXPECT_EQ(model->checkAppAvailable(), AppAvailableState::none);
    EXPECT_FALSE(model->selectedIp.isValid());
    EXPECT_FALSE(model->showError);
    EXPECT_EQ(model->errorType, static_cast<int>(kit::AppAlertType::Error));
    ASSERT_EQ(model->listIps.size(), 1);
    const auto row = model->listIps.front().toMap();
    EXPECT_EQ(row.value("title").toString(), QStringLiteral("127.0.0.1:Random"));
    EXPECT_EQ(row.value("value").toString(), QStringLiteral("127.0.0.1:%d"));
    EXPECT_FALSE(QUuid::fromString(row.value("id").toString()).isNull());
    EXPECT_FALSE(model->isShowAnyPopup());
    for (const PopupCard& row : kPopupCards) EXPECT_FALSE(model->isOpen(row.card)) << cardName(row.card).toStdString();
    for (const char* name : {"selectedScreen", "accountSlot", "inputSlot", "updateSlot", "busyPortShown",
                             "isShowUpdateRight", "shareCodeTxt"}) {
        EXPECT_TRUE(model->property(name).isValid()) << name;
    }
    EXPECT_TRUE(model->viewModelProxyList() && model->viewModelFavorite() && model->viewModelTodayList() &&
                model->viewModelApi());
}

// Each card, opened by its name as QML and the update road name it, covers
// the window; the forced-update mark and the notices do not.
TEST_F(HomeTest, EveryCardAloneOpensAPopupAndTheOthersDoNot) {
    for (const PopupCard& row : kPopupCards) {
        const QString name = cardName(row.card);
        SCOPED_TRACE(name.toStdString());
        const bool counts = row.slot != PopupSlot::Mark;
        model->setOpen(name, true);
        EXPECT_TRUE(model->isOpen(name));
        EXPECT_EQ(model->isShowAnyPopup(), counts);
        EXPECT_EQ(model->property("anyPopupShown").toBool(), counts);
        model->setOpen(name, false);
        EXPECT_FALSE(model->isOpen(name));
        EXPECT_FALSE(model->isShowAnyPopup());
    }
    for (const char* notice : {"isShowUpdateRight", "showError", "isShowLoadingRefund"}) {
        ASSERT_TRUE(model->setProperty(notice, true)) << notice;
        EXPECT_FALSE(model->isShowAnyPopup()) << notice;
        model->setProperty(notice, false);
    }
    for (int state : {AppAvailableState::error, AppAvailableState::success}) {
        model->setCheckAppAvailable(state);
        EXPECT_TRUE(model->isShowAnyPopup()) << state;
        EXPECT_EQ(model->checkAppAvailable(), state);
    }
    model->setCheckAppAvailable(static_cast<int>(AppAvailableState::none));
    EXPECT_FALSE(model->isOpen(Popup::Environment));

    // The settings failure counts only until the application is ready.
    auto& states = shell::GlobalAppStates::shared();
    states.setOnOpenAppError(true);
    EXPECT_TRUE(model->isShowAnyPopup());
    states.setOnAppReady(true);
    EXPECT_FALSE(model->isShowAnyPopup());
}

// A change of one concern tells only its own signal, so the bindings that
// read the others are left alone.
TEST_F(HomeTest, EachConcernChangesAlone) {
    const std::pair<const char*, void (HomeViewModel::*)()> concerns[] = {
        {"selection", &HomeViewModel::selectionChanged}, {"popups", &HomeViewModel::popupsChanged},
        {"address", &HomeViewModel::addressChanged},     {"toast", &HomeViewModel::toastChanged},
        {"refund", &HomeViewModel::refundChanged},       {"texts", &HomeViewModel::popupTextsChanged},
        {"sign-in", &HomeViewModel::signInChanged},      {"badge", &HomeViewModel::updateBadgeChanged},
    };
    QStringList heard;
    for (const auto& [name, signal] : concerns) {
        QObject::connect(model.get(), signal, model.get(),
                         [&heard, name = name] { heard << QString::fromLatin1(name); });
    }
    const auto after = [&](auto change) {
        heard.clear();
        change();
        heard.removeDuplicates();
        return heard;
    };
    using L = QStringList;
    EXPECT_EQ(after([&] { model->setSelectedItem(HomeMenuItem::todayList); }), L{"selection"});
    EXPECT_EQ(after([&] { model->openPopup(Popup::SignOut); }), L{"popups"});
    EXPECT_EQ(after([&] { model->setCheckAppAvailable(AppAvailableState::error); }), L{"popups"});
    EXPECT_EQ(after([&] { model->setProperty("selectedIp", model->listIps.front()); }), L{"address"});
    EXPECT_EQ(after([&] { model->presentToast(QStringLiteral("hello"), 0); }), L{"toast"});
    EXPECT_EQ(after([&] { model->setProperty("showError", false); }), L{"toast"});
    EXPECT_EQ(after([&] { model->setProperty("messageRefund", QStringLiteral("refunded")); }), L{"refund"});
    EXPECT_EQ(after([&] { model->setProperty("textNote", QStringLiteral("note")); }), L{"texts"});
    EXPECT_EQ(after([&] { model->setProperty("shareCodeTxt", QStringLiteral("code")); }), L{"texts"});
    EXPECT_EQ(after([&] { model->signInMayHaveChanged(); }), L{"sign-in"});
    EXPECT_EQ(after([&] { model->setProperty("isShowUpdateRight", true); }), L{"badge"});
    // A write that changes nothing tells nobody.
    EXPECT_EQ(after([&] { model->setSelectedItem(HomeMenuItem::todayList); }), L{});
}

// The popup layer reports presses; the model moves as the popup rules say
// (the rules' own table is popup_moves_test), carries out what a move asks,
// and never shows the window bare in the middle of a move.
TEST_F(HomeTest, ThePopupLayersPressesMoveTheModel) {
    model->openPopup(Popup::SignOut);
    EXPECT_TRUE(model->isOpen(Popup::SignOut));
    model->openPopup(Popup::ApiHistory);  // nothing opens over a popup
    EXPECT_FALSE(model->isOpen(Popup::ApiHistory));
    model->tapBesidePopup(Popup::SignOut);
    EXPECT_FALSE(model->isShowAnyPopup());

    // The sign-in request gives way to the sign-in card with a popup up at
    // every step.
    model->openPopup(Popup::RequireSignIn);
    std::vector<bool> covered;
    auto watch = QObject::connect(model.get(), &HomeViewModel::popupsChanged,
                                  [&] { covered.push_back(model->property("anyPopupShown").toBool()); });
    model->confirmPopup(Popup::RequireSignIn);
    QObject::disconnect(watch);
    EXPECT_EQ(model->accountSlot(), Popup::SignIn);
    EXPECT_FALSE(model->isOpen(Popup::RequireSignIn));
    ASSERT_FALSE(covered.empty());
    EXPECT_EQ(std::count(covered.begin(), covered.end(), false), 0);
    model->closePopup(Popup::SignIn);

    // Numbers that name no card, or a card not up, change nothing.
    model->setOpen(Popup::Note, true);
    for (int card : {-1, 0, 999, int(Popup::SignOut)}) {
        model->closePopup(card);
        model->confirmPopup(card);
        model->tapBesidePopup(card);
    }
    EXPECT_EQ(model->inputSlot(), Popup::Note);
    EXPECT_TRUE(events.named(shell::notification::onLogout).empty());

    // "Try again" after a settings failure: the loading overlay, and the
    // start-up's request once more.
    model->closePopup(Popup::Note);
    auto& states = shell::GlobalAppStates::shared();
    states.setOnOpenAppError(true);
    EXPECT_TRUE(model->property("settingsFailureShown").toBool());
    EXPECT_TRUE(model->isShowAnyPopup());
    model->confirmPopup(Popup::SettingsFailure);
    EXPECT_FALSE(states.onOpenAppError());
    EXPECT_TRUE(states.isShowLoading());
    EXPECT_FALSE(model->property("settingsFailureShown").toBool());
    EXPECT_EQ(events.named(shell::notification::onRefreshPlanError).size(), 1u);
    states.setIsShowLoading(false);

    // Sign-out confirmed: the card goes and the account is signed out.
    saveDemoSignIn();
    model->openPopup(Popup::SignOut);
    model->confirmPopup(Popup::SignOut);
    EXPECT_FALSE(model->isOpen(Popup::SignOut));
    EXPECT_TRUE(test::waitUntil([&] { return !events.named(shell::notification::onLogout).empty(); }));
    EXPECT_FALSE(model->isSignedIn());
}

// --- the address format

TEST_F(HomeTest, ChoosingAFormatSignedOutStoresAndAppliesItButNeverTouchesTheApi) {
    model->saveIpFormat(rowFor(QStringLiteral("192.168.1.5:%d")));
    shell::waitForCoreOrder();
    clock.advanceMs(5000);
    shell::waitForCoreOrder();
    EXPECT_EQ(shell::settings::read(shell::settings::ipFormat), QStringLiteral("192.168.1.5:%d"));
    EXPECT_EQ(valueOf(model->selectedIp), QStringLiteral("192.168.1.5:%d"));
    ASSERT_EQ(callCount("SetSetting"), 1u);
    EXPECT_EQ(FakeCore::instance().callsTo("SetSetting")[0].texts[0].text, "192.168.1.5:%d");
    EXPECT_EQ(events.named(QStringLiteral("onChangeLocalIP")).size(), 1u);
    EXPECT_EQ(callCount("StopHTTP"), 0u);
    EXPECT_EQ(callCount("StartHTTP"), 0u);

    // A row without a text value stores the loopback format.
    QVariantMap odd = rowFor({});
    odd["value"] = 42;
    model->saveIpFormat(odd);
    EXPECT_EQ(shell::settings::read(shell::settings::ipFormat), QStringLiteral("127.0.0.1:%d"));
}

// The API screen only shows where the API serves: whichever screen is shown,
// a new format moves the API once, through the one local API service.
TEST_F(HomeTest, ChoosingAFormatWithTheApiScreenShownMovesTheApiOnce) {
    saveDemoSignIn();
    model->setSelectedItem(static_cast<int>(HomeMenuItem::api));
    model->viewModelApi()->appear();
    model->saveIpFormat(rowFor(QStringLiteral("192.168.1.5:%d")));
    clock.advanceMs(5000);
    shell::waitForCoreOrder();
    EXPECT_EQ(callCount("SetSetting"), 1u);
    EXPECT_EQ(events.named(QStringLiteral("onChangeLocalIP")).size(), 1u);
    EXPECT_EQ(callCount("StopHTTP"), 0u);
    EXPECT_EQ(callCount("StartHTTP"), 1u);
    EXPECT_EQ(model->viewModelApi()->urlApiDemo2(),
              QStringLiteral("http://192.168.1.5:%1/api/").arg(shell::settings::read(shell::settings::httpPort)));
}

// With the API screen shown, a format the API cannot start on gives way to
// the one that served, for the forwards and the API alike, with one report.
// The API cannot serve at the format chosen (another account holds its port
// there): the user's choice stands for the forwards and the API alike, and
// the API screen and one toast say that the API waits, and for whom.
TEST_F(HomeTest, AFormatTheApiCannotServeAtStandsAndTheApiScreenAndOneToastSayWhy) {
    saveDemoSignIn();
    shell::settings::write(shell::settings::ipFormat, QStringLiteral("192.168.1.5:%d"));
    shell::settings::write(shell::settings::httpPort, 10555);
    shell::AppDataManager::shared().lastIPS = {QStringLiteral("127.0.0.1"), QStringLiteral("192.168.1.5")};
    model->loadIpFormats();
    model->setSelectedItem(static_cast<int>(HomeMenuItem::api));
    model->viewModelApi()->appear();
    FakeCore::instance().setResult("StartHTTP", 0);
    FakeCore::instance().setHttpState(
        R"j({"port":0,"address":"","waits":10555,"why":"listen tcp 127.0.0.1:10555: Address already in use )j"
        R"j((held by python3 (pid 7) of another account (nobody))"})j");

    model->saveIpFormat(model->listIps[0]);
    clock.advanceMs(3000);
    shell::waitForCoreOrder();
    ASSERT_TRUE(test::waitUntil([&] { return !toasts().empty(); }));
    test::spin(50ms);
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_EQ(toasts()[0].message,
              QStringLiteral("The local API does not serve: it waits for port 10555, and starts there once it is "
                             "free; or choose another port on the API screen. Port 10555 can not be used: address "
                             "already in use (held by python3 (pid 7) of another account (nobody))"));
    EXPECT_EQ(model->viewModelApi()->apiState(), toasts()[0].message);
    EXPECT_EQ(shell::settings::read(shell::settings::ipFormat), QStringLiteral("127.0.0.1:%d"));
    EXPECT_EQ(valueOf(model->selectedIp), QStringLiteral("127.0.0.1:%d"));
    // Handed to the core once, never written back.
    const auto calls = coreCallsWithout({"IsIntanceRuning", "CheckFreePort", "GetListForward"});
    EXPECT_EQ(calls, (std::vector<std::string>{"SetSetting", "StartHTTP"}));
    EXPECT_TRUE(model->viewModelApi()->urlApiDemo2().startsWith(QStringLiteral("http://127.0.0.1:")));
}

// A wait of the local API that the core reported before the window came up
// (at start-up, while another program held the API's port) is said as the
// window's model comes up: its toast was posted with no window to show it.
TEST_F(HomeTest, AWaitOfTheLocalApiReportedBeforeTheWindowIsSaidAsTheWindowComesUp) {
    model.reset();
    shell::SZantaroCore::HttpState waiting;
    waiting.waits = 10555;
    waiting.asked = 10555;
    waiting.why = QStringLiteral(
        "listen tcp 127.0.0.1:10555: Address already in use; held by python3 (pid 7) of another account (nobody)");
    waiting.version = 1;
    shell::LocalApiService::shared().follow(waiting);
    ASSERT_FALSE(shell::LocalApiService::shared().notServing().isEmpty());

    model = std::make_unique<home::HomeViewModel>(clock);
    EXPECT_TRUE(model->showError);
    EXPECT_EQ(model->errorMessage, shell::LocalApiService::shared().notServing());
}

// The core moves the API with the forwards; a second later the service asks
// it to serve on the same port, which tells whether it does.
TEST_F(HomeTest, ChoosingAFormatSignedInStopsNothingAndStartsTheApiASecondLaterOnTheSamePort) {
    saveDemoSignIn();
    shell::settings::write(shell::settings::httpPort, 10555);
    model->saveIpFormat(rowFor(QStringLiteral("192.168.1.5:%d")));
    shell::waitForCoreOrder();
    // The settings hand-over also rebuilds the port table: its probes are not the point here.
    EXPECT_EQ(coreCallsWithout({"IsIntanceRuning", "CheckFreePort", "GetListForward"}),
              (std::vector<std::string>{"SetSetting"}));
    EXPECT_EQ(events.named(QStringLiteral("onChangeLocalIP")).size(), 1u);

    clock.advanceMs(999);
    shell::waitForCoreOrder();
    EXPECT_EQ(callCount("StartHTTP"), 0u);
    clock.advanceMs(1);
    shell::waitForCoreOrder();
    ASSERT_EQ(callCount("StartHTTP"), 1u);
    EXPECT_EQ(FakeCore::instance().callsTo("StartHTTP")[0].numbers, std::vector<int64_t>{10555});
    test::spin(50ms);
    EXPECT_TRUE(toasts().empty());
    EXPECT_EQ(shell::settings::read(shell::settings::ipFormat), QStringLiteral("192.168.1.5:%d"));
}

TEST_F(HomeTest, SigningOutBeforeTheRestartKeepsTheApiStopped) {
    saveDemoSignIn();
    model->saveIpFormat(rowFor(QStringLiteral("192.168.1.5:%d")));
    shell::AppDataManager::shared().setAccessToken(std::nullopt);
    shell::AppDataManager::shared().setRefreshToken(std::nullopt);
    clock.advanceMs(1000);
    shell::waitForCoreOrder();
    EXPECT_EQ(callCount("StartHTTP"), 0u);
}

// A format other machines can reach moves the unauthenticated local API onto
// the network: the user is told so first, and nothing changes before they
// agree. A loopback format needs no word.
TEST_F(HomeTest, AFormatOpenToTheNetworkIsSavedOnlyAfterTheWarning) {
    saveDemoSignIn();
    shell::settings::write(shell::settings::ipFormat, QStringLiteral("127.0.0.1:%d"));
    const QVariantMap lan = rowFor(QStringLiteral("192.168.1.5:%d"));

    model->chooseIpFormat(lan);
    EXPECT_TRUE(model->isOpen(Popup::LanFormat));
    EXPECT_TRUE(model->isShowAnyPopup());
    EXPECT_EQ(model->inputSlot(), Popup::LanFormat);
    EXPECT_EQ(model->lanAddress(), QStringLiteral("192.168.1.5"));
    // It says what "Open" does: everything moves there and loopback goes quiet.
    const qint64 apiPort = shell::LocalApiService::shared().lastGoodPort();
    EXPECT_EQ(model->lanWarning(),
              QStringLiteral("Every forwarded port, the ports kept for forwarding and the local API move to "
                             "192.168.1.5, on the same ports: devices on your network can reach them, and "
                             "127.0.0.1 stops answering until you choose 127.0.0.1 again (scripts then call the "
                             "local API at http://192.168.1.5:%1). The local API asks for no password: any device "
                             "that can reach 192.168.1.5 can use it and your account's proxies.")
                  .arg(apiPort));
    clock.advanceMs(3000);
    shell::waitForCoreOrder();
    EXPECT_EQ(shell::settings::read(shell::settings::ipFormat), QStringLiteral("127.0.0.1:%d"));
    EXPECT_EQ(callCount("SetSetting"), 0u);
    EXPECT_EQ(callCount("StopHTTP"), 0u);

    model->closePopup(Popup::LanFormat);
    EXPECT_FALSE(model->isOpen(Popup::LanFormat));
    clock.advanceMs(3000);
    shell::waitForCoreOrder();
    EXPECT_EQ(shell::settings::read(shell::settings::ipFormat), QStringLiteral("127.0.0.1:%d"));
    EXPECT_EQ(callCount("SetSetting"), 0u);

    model->chooseIpFormat(lan);
    model->confirmPopup(Popup::LanFormat);
    EXPECT_FALSE(model->isOpen(Popup::LanFormat));
    EXPECT_EQ(shell::settings::read(shell::settings::ipFormat), QStringLiteral("192.168.1.5:%d"));
    clock.advanceMs(1000);
    shell::waitForCoreOrder();
    EXPECT_EQ(callCount("SetSetting"), 1u);
    EXPECT_EQ(callCount("StartHTTP"), 1u);

    // Back to loopback: at once, without a word.
    model->chooseIpFormat(rowFor(QStringLiteral("127.0.0.1:%d")));
    EXPECT_FALSE(model->isOpen(Popup::LanFormat));
    EXPECT_EQ(shell::settings::read(shell::settings::ipFormat), QStringLiteral("127.0.0.1:%d"));
    for (const char* format : {"127.0.0.1:%d", "127.0.1.1:%d", "localhost:%d"}) {
        EXPECT_TRUE(shell::AppSetting::isLoopbackFormat(QString::fromLatin1(format))) << format;
    }
    for (const char* format : {"192.168.1.5:%d", "0.0.0.0:%d", ":%d", "10.0.0.127:%d", ""}) {
        EXPECT_FALSE(shell::AppSetting::isLoopbackFormat(QString::fromLatin1(format))) << format;
    }
}

TEST_F(HomeTest, OfferedFormatsAreTheMachinesAddressesWithTheSavedOneChosenByEquality) {
    struct Case {
        const char* name;
        QStringList addresses;
        QString saved;
        int chosen;  // index into the offered rows, -1 for none
    };
    const Case cases[] = {
        {"LAN address saved", {"127.0.0.1", "192.168.1.5"}, "192.168.1.5:%d", 1},
        {"nothing saved", {"127.0.0.1", "192.168.1.5"}, "", 0},
        {"loopback missing", {"192.168.1.5"}, "", -1},
        {"a longer address is no match", {"10.0.0.1", "10.0.0.12"}, "10.0.0.12:%d", 1},
        {"a prefix is no match", {"10.0.0.12"}, "10.0.0.1:%d", -1},
        {"no addresses", {}, "127.0.0.1:%d", -1},
    };
    for (const auto& c : cases) {
        shell::settings::write(shell::settings::ipFormat, c.saved);
        shell::AppDataManager::shared().lastIPS = c.addresses;
        model->loadIpFormats();
        ASSERT_EQ(model->listIps.size(), c.addresses.size()) << c.name;
        for (int i = 0; i < c.addresses.size(); ++i) {
            const auto row = model->listIps[i].toMap();
            EXPECT_EQ(row.value("title").toString(), c.addresses[i] + ":Random") << c.name;
            EXPECT_EQ(row.value("value").toString(), c.addresses[i] + ":%d") << c.name;
        }
        if (c.chosen < 0) {
            EXPECT_FALSE(model->selectedIp.isValid()) << c.name;
        } else {
            EXPECT_EQ(model->selectedIp, model->listIps[c.chosen]) << c.name;
        }
    }
}

// --- the toast

TEST(ToastText, ShowsTheServicesTextOrTheCoresReasonNeverTheRecord) {
    struct Case {
        const char* message;
        const char* shown;
    };
    const char* apology = "Oops, something went wrong. Please try again later!";
    const Case cases[] = {
        {"req_proxy_config_error@status:404|message:Proxy not found", "Proxy not found"},
        {"req_proxy_config_error@status:500|message:", apology},
        {"req_proxy_config_error", apology},
        {"req_proxy_config_error@timeout", apology},
        {"req_proxy_config_error@status:abc|message:x", apology},
        {"Port 60001 unavailable", "Port 60001 unavailable"},
        {"", ""},
        // The kind is the core's name in front, not a word met anywhere;
        // any other kind of the core's shows its reason, never the record.
        {"bind_port_error@listen tcp 127.0.0.1:60403: req_proxy_config_error",
         "Port 60403 can not be used: req_proxy_config_error"},
        // A socket the core could not have is said in words, never as the
        // socket library's record.
        {"bind_port_error@listen tcp 127.0.0.1:60001: Address already in use; held by python3 (pid 7) of another "
         "account (nobody)",
         "Port 60001 can not be used: held by python3 (pid 7) of another account (nobody)"},
        {"bind_port_error@listen tcp [::1]:60002: Address already in use",
         "Port 60002 can not be used: address already in use"},
        {"bind_port_error@no port range is held: A range of 1999 ports needs 3998 more open files",
         "No port range is held: A range of 1999 ports needs 3998 more open files"},
        {"port_waiting_error@port 60001 is kept for a saved forward", "Port 60001 is kept for a saved forward"},
        {"create_proxy_error@", apology},
        {"Forwarding failed: req_proxy_config_error", "Forwarding failed: req_proxy_config_error"},
        {"req_proxy_config_error@status:403|message:Port 60401: status:404|message:x",
         "Port 60401: status:404|message:x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toastText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown)) << c.message;
    }
}

// The table of outside bytes every log answers to, as a toast shows it: in a
// message of ours and as the service's refusal of a proxy, with its controls
// and invisible characters written as the logs write them.
TEST(ToastText, OutsideTextShowsAsTheLogsWriteIt) {
    for (const auto& c : test::logTextCases()) {
        SCOPED_TRACE(c.name);
        const QString said = QString::fromStdString("Could not refresh: " + c.outside);
        const QString refused = QString::fromStdString("req_proxy_config_error@status:400|message:" + c.outside);
        if (test::isUtf8(c.outside)) {
            const QString written = QString::fromStdString(c.written);
            EXPECT_EQ(toastText(said), QStringLiteral("Could not refresh: ") + written);
            EXPECT_EQ(toastText(refused), written);
        } else {
            // Bytes that are not UTF-8 came in as U+FFFD, which shows.
            EXPECT_TRUE(toastText(refused).contains(QChar(0xfffd))) << toastText(refused).toStdString();
        }
    }
}

// The service's words that would paint the rest and reverse "evil" show what
// they hold, in the order they came; right-to-left words are isolated, so
// they reorder nothing around them.
TEST(ToastText, TheServicesWordsKeepTheirOrder) {
    const QString refused = QStringLiteral("req_proxy_config_error@status:400|message:");
    const QString words = QString::fromUtf8("Bad \x1b[31mRED\x1b]0;title\x07 \xc2\x9b" "2J \xe2\x80\xae" "evil");
    EXPECT_EQ(toastText(refused + words),
              QStringLiteral("Bad \\u{001B}[31mRED\\u{001B}]0;title\\u{0007} \\u{009B}2J \\u{202E}evil"));
    const QString hebrew = QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 60001");
    EXPECT_EQ(toastText(refused + hebrew), QChar(0x2068) + hebrew + QChar(0x2069));
    EXPECT_EQ(toastText(QStringLiteral("Port refused: ") + hebrew),
              QChar(0x2068) + QStringLiteral("Port refused: ") + hebrew + QChar(0x2069));
}

TEST(ToastText, ALongerTextStaysAsLongAsItTakesToReadUpToTwentySeconds) {
    using namespace std::chrono_literals;
    const struct {
        int characters;
        std::chrono::milliseconds shown;
    } cases[] = {{0, 5s}, {20, 5s}, {60, 5s}, {61, 5066ms}, {150, 11s}, {285, 20s}, {2000, 20s}};
    for (const auto& c : cases) {
        EXPECT_EQ(toastLifetime(QString(c.characters, QLatin1Char('x'))).count(), c.shown.count()) << c.characters;
    }
}

// A forward of many ports that fewer ports took says which and why: it stays
// until it has been read.
TEST_F(HomeTest, ALongToastStaysUntilItHasBeenRead) {
    const QString said = QStringLiteral(
        "Forwarded 9 of 16 ports; in use by other programs: 61001, 61002, 61003 and 4 more; refused: 61010 (no "
        "proxy); the service had only 9 proxies for the request");
    shell::showToast(said, kit::AppAlertType::Error);
    const qint64 lifetime = toastLifetime(said).count();
    ASSERT_GT(lifetime, 10000);
    clock.advanceMs(lifetime - 1);
    EXPECT_TRUE(model->showError);
    clock.advanceMs(1);
    EXPECT_FALSE(model->showError);
}

// Waits of different subjects are said together, each on its line; a
// message of a subject replaces only that subject's (a wait's end, the wait),
// one without a subject replaces them all; nothing stays once the toast went.
TEST_F(HomeTest, AToastSaysTheWaitsOfEachSubjectTogether) {
    const auto error = kit::AppAlertType::Error;
    const QString api = QString::fromLatin1(shell::toast_subject::localApi);
    const QString forwards = QString::fromLatin1(shell::toast_subject::waitingForwards);
    shell::showToast(QStringLiteral("The API waits"), error, api);
    shell::showToast(QStringLiteral("The forwards wait"), error, forwards);
    EXPECT_EQ(model->toastText(), QStringLiteral("The API waits\nThe forwards wait"));
    shell::showToast(QStringLiteral("The forwards are back"), kit::AppAlertType::Success, forwards);
    EXPECT_EQ(model->toastText(), QStringLiteral("The API waits\nThe forwards are back"));
    EXPECT_EQ(model->errorType, static_cast<int>(error)) << "an error still shows";
    shell::showToast(QStringLiteral("The API serves"), kit::AppAlertType::Success, api);
    EXPECT_EQ(model->toastText(), QStringLiteral("The forwards are back\nThe API serves"));
    EXPECT_EQ(model->errorType, static_cast<int>(kit::AppAlertType::Success));
    shell::showToast(QStringLiteral("Saved"), kit::AppAlertType::Success);
    EXPECT_EQ(model->toastText(), QStringLiteral("Saved"));

    model->showError = false;  // a tap elsewhere sent it away
    shell::showToast(QStringLiteral("The API waits"), error, api);
    EXPECT_EQ(model->toastText(), QStringLiteral("The API waits"));
}

TEST_F(HomeTest, AToastShowsItsKindAndTextAndGoesFiveSecondsAfterTheLatest) {
    shell::showToast(QStringLiteral("req_proxy_config_error@status:404|message:Proxy not found"),
                     kit::AppAlertType::Error);
    EXPECT_TRUE(model->showError);
    EXPECT_EQ(model->toastText(), QStringLiteral("Proxy not found"));
    clock.advanceMs(3000);
    shell::showToast(QStringLiteral("Saved"), kit::AppAlertType::Success);
    EXPECT_EQ(model->errorType, static_cast<int>(kit::AppAlertType::Success));
    EXPECT_EQ(model->toastText(), QStringLiteral("Saved"));
    clock.advanceMs(4999);
    EXPECT_TRUE(model->showError);
    clock.advanceMs(1);
    EXPECT_FALSE(model->showError);

    // Anything under "msg" that is no toast shows nothing.
    post(shell::notification::needShowAlert, {{"msg", QStringLiteral("not a toast")}});
    EXPECT_FALSE(model->showError);
}

// --- notifications

TEST_F(HomeTest, NotificationsOpenTheirPopups) {
    struct Case {
        const char* name;
        Popup card;
    };
    const Case cases[] = {
        {"needLogin", Popup::RequireSignIn},
        {"onShowUpdateDone", Popup::UpdateDone},
        {"onEnableAutoRefresh", Popup::AutoRefresh},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(model->isOpen(c.card)) << c.name;
        post(c.name);
        EXPECT_TRUE(model->isOpen(c.card)) << c.name;
    }
}

TEST_F(HomeTest, AnUpdateOpensThePopupOnlyWhileAllowedAndAForcedOneAlways) {
    auto& states = shell::GlobalAppStates::shared();
    states.setIsShowPopupUpdate(false);
    post(shell::notification::onShowUpdate);
    EXPECT_TRUE(model->isShowUpdateRight);
    EXPECT_FALSE(model->isOpen(Popup::UpdateOffer));

    states.setIsShowPopupUpdate(true);
    post(shell::notification::onShowUpdate);
    EXPECT_TRUE(model->isOpen(Popup::UpdateOffer));
    EXPECT_FALSE(states.isShowPopupUpdate());
    EXPECT_FALSE(model->isOpen(Popup::ForcedUpdate));

    model->setOpen(Popup::UpdateOffer, false);
    post(shell::notification::isShowForceUpdate);
    EXPECT_TRUE(model->isOpen(Popup::UpdateOffer));
    EXPECT_TRUE(model->isOpen(Popup::ForcedUpdate));
}

TEST_F(HomeTest, ABusyPortNoticeOpensTheConfirmationOnlyForAValidPort) {
    struct Case {
        const char* name;
        QVariant port;
        qint64 selected;  // -1: nothing opens
    };
    const Case cases[] = {
        {"an integer port", QVariant(qint64(60001)), 60001},
        {"an int", QVariant(int(60002)), 60002},
        {"the port as text", QVariant(QStringLiteral("60001")), -1},
        {"a fraction", QVariant(60001.5), -1},
        {"zero", QVariant(0), -1},
        {"past 65535", QVariant(qint64(70000)), -1},
        {"missing", QVariant(), -1},
    };
    for (const auto& c : cases) {
        model->setOpen(Popup::BusyPort, false);
        model->portKillSelect = -1;
        QVariantMap info;
        if (c.port.isValid()) info["portKill"] = c.port;
        post(shell::notification::onConfirmKillPort, info);
        EXPECT_EQ(model->isOpen(Popup::BusyPort), c.selected != -1) << c.name;
        EXPECT_EQ(model->portKillSelect, c.selected) << c.name;
    }
}

TEST_F(HomeTest, ARefundMessageStaysItsFullTimeEvenWhenAnotherFollows) {
    post(shell::notification::onRefundDone, {{"proxyId", "p1"}, {"message", QStringLiteral("Refund requested")}});
    EXPECT_TRUE(model->isShowLoadingRefund);
    EXPECT_EQ(model->messageRefund, QStringLiteral("Refund requested"));
    clock.advanceMs(3000);
    post(shell::notification::onRefundFail, {{"proxyId", "p2"}, {"message", QStringLiteral("Refund refused")}});
    EXPECT_EQ(model->messageRefund, QStringLiteral("Refund refused"));
    clock.advanceMs(3999);
    EXPECT_TRUE(model->isShowLoadingRefund);
    clock.advanceMs(1);
    EXPECT_FALSE(model->isShowLoadingRefund);
    EXPECT_TRUE(model->messageRefund.isEmpty());

    // Without a message the popup still comes, with the text it had.
    model->set(&HomeViewModel::messageRefund, QStringLiteral("earlier"), &HomeViewModel::refundChanged);
    post(shell::notification::onRefundFail, {{"message", 7}});
    EXPECT_TRUE(model->isShowLoadingRefund);
    EXPECT_EQ(model->messageRefund, QStringLiteral("earlier"));
}

TEST_F(HomeTest, ANoteRequestOpensTheNotePopupWithTheProxysNote) {
    models::ProxyModel proxy;
    proxy.id = "px-7";
    proxy.note = "office";
    post(shell::notification::onShowEditNote, {{"proxyModel", QVariant::fromValue(proxy)}});
    EXPECT_TRUE(model->isOpen(Popup::Note));
    EXPECT_EQ(model->textNote, QStringLiteral("office"));
    ASSERT_TRUE(model->proxySelect);
    EXPECT_EQ(model->proxySelect->id, std::optional<std::string>("px-7"));

    model->setOpen(Popup::Note, false);
    post(shell::notification::onShowEditNote, {{"proxyModel", QStringLiteral("px-8")}});
    EXPECT_FALSE(model->isOpen(Popup::Note));
}

TEST_F(HomeTest, ARefreshOfTheProxyListMarksItForReloadOnlyWhenItIsOffScreen) {
    post(shell::notification::onRefreshProxy, {{"anything", 1}});
    EXPECT_FALSE(model->viewModelProxyList()->onReloadList());
    model->setSelectedItem(static_cast<int>(HomeMenuItem::favorite));
    post(shell::notification::onRefreshProxy);
    EXPECT_TRUE(model->viewModelProxyList()->onReloadList());
}

TEST_F(HomeTest, NewLocalAddressesAreOfferedAtOnce) {
    shell::AppDataManager::shared().lastIPS = {QStringLiteral("127.0.0.1"), QStringLiteral("10.1.2.3")};
    post(shell::notification::onUpdateListIp);
    ASSERT_EQ(model->listIps.size(), 2);
    EXPECT_EQ(valueOf(model->selectedIp), QStringLiteral("127.0.0.1:%d"));
}

TEST_F(HomeTest, ConfirmingAutomaticRefreshClosesTheConfirmationAndAsksTheSettings) {
    model->setOpen(Popup::AutoRefresh, true);
    model->confirmPopup(Popup::AutoRefresh);
    EXPECT_FALSE(model->isOpen(Popup::AutoRefresh));
    EXPECT_EQ(events.named(QStringLiteral("enableAutoRefresh")).size(), 1u);
}

// "Yes" pressed before the lookup has named the program leaves the card open
// (saying it is still looking); nothing is ended.
TEST_F(HomeTest, YesBeforeTheHolderIsKnownKeepsTheCardOpen) {
    post(shell::notification::onConfirmKillPort, {{QStringLiteral("portKill"), QVariant::fromValue<qint64>(60007)}});
    ASSERT_TRUE(model->isOpen(Popup::BusyPort));
    ASSERT_TRUE(model->busyPort()->working());
    model->confirmPopup(Popup::BusyPort);
    EXPECT_TRUE(model->isOpen(Popup::BusyPort));
    EXPECT_TRUE(model->busyPort()->holderText().contains(QStringLiteral("Looking up")));
    EXPECT_TRUE(toasts().empty());
}

// "OK" on a port no program listens on (the system holds it for a while):
// the card closes, the port is looked at again at once, and the forward that
// asked for it hears so (it goes on now, or once the port is free).
TEST_F(HomeTest, OkOnAPortTheSystemHoldsLooksAtThePortAgainForTheWaitingForward) {
    FakeCore::instance().setResult("GetPIDByPort", 0);
    std::vector<std::pair<qint64, QString>> freed;
    QObject receiver;
    QObject::connect(&shell::SZantaroState::shared(), &shell::SZantaroState::portFreed, &receiver,
                     [&](qint64 port, const QString& requestId) { freed.emplace_back(port, requestId); });
    post(shell::notification::onConfirmKillPort,
         {{QStringLiteral("portKill"), QVariant::fromValue<qint64>(60007)}, {QStringLiteral("requestId"), "r1"}});
    ASSERT_TRUE(test::waitUntil([&] { return !model->busyPort()->working(); }));
    ASSERT_EQ(model->busyPort()->offer(), BusyPortModel::Offer::waitForPort);
    const size_t probes = FakeCore::instance().callsTo("CheckFreePort").size();
    model->confirmPopup(Popup::BusyPort);
    EXPECT_FALSE(model->isOpen(Popup::BusyPort));
    ASSERT_TRUE(test::waitUntil([&] { return freed.size() == 1; }));
    EXPECT_EQ(freed[0], std::make_pair(qint64(60007), QStringLiteral("r1")));
    EXPECT_GT(FakeCore::instance().callsTo("CheckFreePort").size(), probes);
    EXPECT_TRUE(FakeCore::instance().callsTo("KillPort").empty());
}

// "Replace" on a port kept for a saved forward: the card closes and that
// forward ends in the core; the forward that asked for the port hears so.
TEST_F(HomeTest, ReplaceOnAKeptPortEndsTheSavedForward) {
    FakeCore::instance().setWaitingForwards(R"j([{"index":60004,"proxy_id":"S1","holder":""}])j");
    bool rebuilt = false;
    shell::SZantaroState::shared().checkPorts([&] { rebuilt = true; });
    ASSERT_TRUE(test::waitUntil([&] { return rebuilt; }));
    std::vector<std::pair<qint64, QString>> ended;
    QObject receiver;
    QObject::connect(&shell::SZantaroState::shared(), &shell::SZantaroState::waitingForwardEnded, &receiver,
                     [&](qint64 port, const QString& requestId) { ended.emplace_back(port, requestId); });
    post(shell::notification::onConfirmKillPort,
         {{QStringLiteral("portKill"), QVariant::fromValue<qint64>(60004)}, {QStringLiteral("requestId"), "r2"}});
    ASSERT_EQ(model->busyPort()->offer(), BusyPortModel::Offer::replaceWaiting);
    EXPECT_TRUE(model->busyPort()->holderText().contains(QStringLiteral("held by another program")));
    model->confirmPopup(Popup::BusyPort);
    EXPECT_FALSE(model->isOpen(Popup::BusyPort));
    ASSERT_TRUE(test::waitUntil([&] { return ended.size() == 1; }));
    EXPECT_EQ(ended[0], std::make_pair(qint64(60004), QStringLiteral("r2")));
    ASSERT_FALSE(FakeCore::instance().callsTo("KillInstance").empty());
    EXPECT_EQ(FakeCore::instance().callsTo("KillInstance").back().numbers[0], 60004);
    EXPECT_TRUE(FakeCore::instance().callsTo("KillPort").empty());
}

// A forced offer that arrives while an update downloads waits (the update
// host brings it back should that update not end in an install).
TEST_F(HomeTest, AForcedOfferDuringADownloadIsRemembered) {
    model->setOpen(Popup::UpdateProgress, true);
    post(shell::notification::isShowForceUpdate);
    EXPECT_FALSE(model->isOpen(Popup::UpdateOffer));
    EXPECT_TRUE(model->isOpen(Popup::ForcedUpdate));
    EXPECT_TRUE(model->isShowUpdateRight);
}

// --- leaving and the environment check

// "Exit" after a settings failure leaves as closing the window does: the
// application quits and its way out keeps the data file (the core's safe
// exit), never the sign-out's stop that empties it.
TEST_F(HomeTest, ExitAfterASettingsFailureQuitsAsClosingTheWindowDoes) {
    shell::leaveCleanlyOnQuit(*QCoreApplication::instance());  // as the application's entry does
    shell::GlobalAppStates::shared().setOnOpenAppError(true);
    QTimer::singleShot(0, model.get(), [this] { model->closePopup(Popup::SettingsFailure); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(2); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    shell::waitForCoreOrder();
    EXPECT_TRUE(FakeCore::instance().callsTo("StopAll").empty());
    EXPECT_EQ(FakeCore::instance().callsTo("SafeExit").size(), 1u);
}

// A signed-in start checks the environment only once the saved forwards are
// back (they would race it for their ports), and a port that carries one of
// our forwards is a usable one.
TEST_F(HomeTest, TheEnvironmentCheckWaitsForTheRestoreAndCountsOurOwnForwards) {
    saveDemoSignIn();
    shell::SZantaroState::shared().startObserving();
    FakeCore::instance().setResult("TestEnv", 0);
    model->checkEnvironment();
    shell::waitForCoreOrder();
    test::spin(50ms);
    EXPECT_EQ(callCount("TestEnv"), 0u);

    FakeCore::instance().setInstanceRunning(60003, true);  // restored
    shell::SocketPacketHandler::shared().handlePacket({}, shell::PacketType::RestoreCompleted);
    ASSERT_TRUE(test::waitUntil([&] { return callCount("TestEnv") == 1; }));
    shell::waitForCoreOrder();
    test::spin(50ms);
    EXPECT_EQ(model->checkAppAvailable(), int(AppAvailableState::none));

    // Nothing of ours on the range and no port to be had: the popup says so.
    FakeCore::instance().setInstanceRunning(60003, false);
    HomeViewModel other(clock);
    other.checkEnvironment();  // the restore came already
    ASSERT_TRUE(test::waitUntil([&] { return other.checkAppAvailable() == int(AppAvailableState::error); }));
}

}  // namespace
}  // namespace zantaro::home
