/*
 * Sets up and drives the end-to-end window tests: SetUp collects the application's console lines
 * under a lock, catches the web pages it opens, starts the testbed service and writes a free port
 * range and a free local API port into settings before anything launches. A launch loads the main
 * window once per process, and the launchSigned* helpers then wait for the account, put off the
 * testbed's update offer and wait for popups and loading overlays to clear. The other helpers
 * find, click and type into QML items through `hand`, read the core's data file back, and call the
 * local API through curl. TearDown stops the core as a sign-out would and prints the console lines
 * when the test failed. runWindowTestsEachInItsOwnProcess is the entry point: it prepares the
 * environment, lists the selected tests and runs each in a child process, because a second launch
 * in one process fails.
 */
#include "app/e2e/app_window_fixture.h"

#include "app/support/qml_warnings.h"
#include "app_folders.h"
#include "home/home_screens.h"
#include "main/application.h"
#include "shell/base/console.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/settings/settings_keys.h"
#include "shell/settings/settings_store.h"
#include "shell/state/app_data_manager.h"
#include "shell/state/global_app_states.h"
#include "zantaro_core.h"

#include "mgr/proxy_config.h"
#include "settings.h"

#include "app/support/service_address.h"
#include "app/support/test_home.h"
#include "support/free_ports.h"
#include "support/process_environment.h"
#include "support/saved_forward.h"
#include "support/temp_dir.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;
namespace settings = shell::settings;

// Set in the process a test runs in alone.
constexpr const char* kChildVariable = "ZANTARO_WINDOW_TEST_ALONE";

// Set by launch before it tries anything, so even a failed launch blocks a second one in the same
// process.
bool launchedInThisProcess = false;

// Takes the web pages the application opens, so no browser starts.
class PageCatcher : public QObject {
    Q_OBJECT
public:
    // Every http or https URL the application asked to open, in order; openedPages returns a copy.
    QList<QUrl> pages;
public slots:
    // SetUp registers this slot by the string "open", so its name has to stay in step with that
    // call.
    void open(const QUrl& url) { pages << url; }
};

// The folders of the one test this process runs: settings, data, secrets
// (in a file) and the runtime folder, set before the first thread starts and
// read by the application as a user's run reads its own. The debug lines
// stay off, as a user's run has them; launch at log-in stays off too, so no
// autostart entry is written.
void usePrivateFolders() {
    // The run folder gets owner-only permissions, and the demo and debug variables are removed so
    // values from the caller's shell do not reach the run.
    const auto& home = testHome().path();
    setEnvironment("XDG_RUNTIME_DIR", home / "run");
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    unsetEnvironment("ZANTARO_DEMO_EMAIL");
    unsetEnvironment("ZANTARO_DEMO_PASSWORD");
    unsetEnvironment("ZANTARO_DEBUG_LOG");
}

}  // namespace

// catalogueFor builds such options from a port count for tests that need a larger catalogue.
AppWindowTest::AppWindowTest(testbed::Options service) : testbed(std::move(service)) {}

AppWindowTest::~AppWindowTest() = default;

// The lock lets lines arrive from any thread while consoleLines copies them; the lines stay after
// the sink is removed so TearDown can print them.
void AppWindowTest::SetUp() {
    shell::console::setSinkForTesting([this](shell::console::Stream, const QString& line) {
        std::lock_guard lock(linesMutex_);
        lines_.append(line);
    });
    pageCatcher_ = std::make_unique<PageCatcher>();
    // Both schemes go to pageCatcher_'s "open" slot, so a click on a link only records the URL.
    for (const auto* scheme : {"http", "https"}) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), pageCatcher_.get(), "open");
    }
    testbed.start();
    useServiceAt(testbed);
    // The range and the API port come from two separate searches and are written into settings
    // before launch; tests that need another range call useRangeOf before launching.
    portStart = findFreePortRange(kPortCount);
    ASSERT_NE(portStart, 0) << "no free port range";
    apiPort = findFreePortRange(1);
    ASSERT_NE(apiPort, 0) << "no free port for the local API";
    settings::write(settings::startPort, portStart);
    settings::write(settings::limitPort, kPortCount);
    settings::write(settings::httpPort, apiPort);
}

void AppWindowTest::TearDown() {
    // Only a test that got a window has a core to stop; the window pointer is cleared before the
    // engine that owns its QML is destroyed.
    if (window) {
        // What a sign-out by the user ends, so nothing outlives the test.
        shell::SZantaroCore::shared().stopAll();
        shell::SZantaroCore::shared().stopHttp();
        StopComunicate();
        window = nullptr;
    }
    engine_.reset();
    shell::console::setSinkForTesting({});
    for (const auto* scheme : {"http", "https"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    // The console dump goes to stderr only for a failed test, after the sink is gone so no line is
    // added while printing.
    if (HasFailure()) {
        std::fprintf(stderr, "--- the application's console ---\n");
        for (const QString& line : consoleLines()) std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    }
    // The testbed stops last, after the core and the window no longer use it.
    testbed.stop();
}

// With signedIn the demo account's email and password go to startMainWindow; without it the window
// starts signed out or, through launchWithSavedSignIn, with stored tokens. windowTook holds how
// long startMainWindow took.
bool AppWindowTest::launch(bool signedIn) {
    if (launchedInThisProcess) {
        ADD_FAILURE() << "the application launches once per process: run the tests through ctest or one at a time";
        return false;
    }
    launchedInThisProcess = true;
    std::optional<shell::DemoAccount> demo;
    if (signedIn) {
        demo = shell::DemoAccount{QString::fromStdString(testbed.demoAccount().email),
                                  QString::fromStdString(testbed.demoAccount().password)};
    }
    engine_ = std::make_unique<QQmlApplicationEngine>();
    const auto started = std::chrono::steady_clock::now();
    window = app::startMainWindow(*engine_, demo);
    windowTook = std::chrono::steady_clock::now() - started;
    if (!window) {
        ADD_FAILURE() << "the main window did not load";
        return false;
    }
    hand.setWindow(window);
    window->requestActivate();
    // Exposed and active are both needed before `hand` can click or type into the window.
    if (!QTest::qWaitForWindowExposed(window) || !QTest::qWaitForWindowActive(window)) {
        ADD_FAILURE() << "the main window never showed";
        return false;
    }
    return true;
}

// Forward i uses proxy i of upstream 1 and local port ports[i]; trunc replaces any earlier file,
// and checking the stream after close reports a failed open or write.
bool AppWindowTest::saveForwardsForLaunch(const std::vector<int64_t>& ports) {
    const auto folder = platform::dataFolder();
    if (!platform::ensurePrivateFolder(folder)) {
        ADD_FAILURE() << "no data folder " << folder;
        return false;
    }
    std::vector<core::ProxyConfig> forwards;
    for (size_t i = 0; i < ports.size(); ++i) {
        forwards.push_back(savedForward(testbed, testbed.proxyOnUpstream(1, i), ports[i]));
    }
    // The core's own encoding and scramble, as its data file holds them.
    const std::string list = core::encodeProxyConfigs(forwards);
    std::ofstream file(folder / "CORESQ", std::ios::binary | std::ios::trunc);
    file << core::scramble(list, core::kDefaultDataFileKey);
    file.close();
    if (!file) ADD_FAILURE() << "the data file could not be written";
    return static_cast<bool>(file);
}

// Empty when the file is missing or does not decode; the same scramble call with the same key is
// applied to the bytes before decoding.
std::optional<size_t> AppWindowTest::savedForwardCount() const {
    std::ifstream file(platform::dataFolder() / "CORESQ", std::ios::binary);
    if (!file) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto decoded = core::decodeProxyConfigList(core::scramble(bytes, core::kDefaultDataFileKey));
    if (!decoded) return std::nullopt;
    return decoded->records.size();
}

// Each step that fails adds a gtest failure and returns false, so callers only need ASSERT_TRUE on
// the result.
bool AppWindowTest::launchSignedIn() {
    if (!launch(true)) return false;
    const QString email = QString::fromStdString(testbed.demoAccount().email);
    if (!waitForState(
            [&] {
                auto* name = hand.find(QStringLiteral("accountName"));
                return name && name->property("text").toString() == email;
            },
            20s)) {
        ADD_FAILURE() << "the window never showed the demo account signed in";
        return false;
    }
    // The update offer is put off before waiting for no popup, since the offer shows first after
    // sign-in.
    if (!putOffUpdateOffer()) return false;
    if (!waitForNoPopup()) return false;
    // A first table row shows the proxy list has loaded.
    if (!waitForState([&] { return hand.find(QStringLiteral("tableRow0")) != nullptr; }, 20s)) {
        ADD_FAILURE() << "the proxy list never showed a row";
        return false;
    }
    return waitForIdle();
}

bool AppWindowTest::launchSignedOut() {
    if (!launch(false)) return false;
    if (!hand.waitFor(QStringLiteral("accountSignIn"), 20s)) {
        ADD_FAILURE() << "the window never showed the sign-in button";
        return false;
    }
    return putOffUpdateOffer() && waitForNoPopup();
}

// The tokens come straight from the testbed's accounts and are stored in AppDataManager before
// launch(false), so any sign-in the window shows rests on those tokens alone.
bool AppWindowTest::launchWithSavedSignIn() {
    const auto& demo = testbed.demoAccount();
    const auto tokens = testbed.accounts().signIn(demo.email, demo.password);
    if (!tokens) {
        ADD_FAILURE() << "the testbed refused the demo account";
        return false;
    }
    auto& data = shell::AppDataManager::shared();
    data.setAccessToken(models::AuthTokenDetail{tokens->access.expires, tokens->access.token});
    data.setRefreshToken(models::AuthTokenDetail{tokens->refresh.expires, tokens->refresh.token});
    return launch(false);
}

// Null before a launch or while homeView is not built.
QObject* AppWindowTest::homeModel() const {
    auto* view = window ? window->findChild<QObject*>(QStringLiteral("homeView")) : nullptr;
    return view ? view->property("viewModel").value<QObject*>() : nullptr;
}

// The row index counts only screens that have a title; if the first screen has none and "Api" is
// the third entry, it is row 1, clicked as "menuRow1". With repeated names the last match wins.
bool AppWindowTest::openScreen(const QString& menuItem) {
    // The menu's rows are the screens of the table that have one, in order.
    int index = -1;
    int row = 0;
    for (const home::HomeScreen& screen : home::homeScreens()) {
        if (!screen.title) continue;
        if (menuItem == QLatin1String(screen.name)) index = row;
        ++row;
    }
    if (index < 0) {
        ADD_FAILURE() << "no menu row " << menuItem.toStdString();
        return false;
    }
    if (!hand.click(QStringLiteral("menuRow%1").arg(index))) {
        ADD_FAILURE() << hand.lastError().toStdString();
        return false;
    }
    return true;
}

::testing::AssertionResult AppWindowTest::retype(QQuickItem* field, const QString& text) {
    if (!hand.click(field)) return ::testing::AssertionFailure() << hand.lastError().toStdString();
    hand.clearField();
    hand.type(text);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult AppWindowTest::typeApiPort(int64_t port) {
    if (!openScreen(QStringLiteral("Api"))) return ::testing::AssertionFailure() << "the API screen did not open";
    auto* field = hand.waitFor(QStringLiteral("portField"), 5s);
    if (!field) return ::testing::AssertionFailure() << "the API screen shows no port field";
    return retype(field, QString::number(port));
}

// Returns the settings page, or null after adding a failure.
QQuickItem* AppWindowTest::openSettings() {
    if (!openScreen(QStringLiteral("More"))) return nullptr;
    if (!hand.click(QStringLiteral("settingsTab"))) {
        ADD_FAILURE() << hand.lastError().toStdString();
        return nullptr;
    }
    auto* page = hand.waitFor(QStringLiteral("SettingsView"), 5s);
    if (!page) ADD_FAILURE() << "the settings page did not show";
    return page;
}

bool AppWindowTest::putOffUpdateOffer() {
    // The testbed offers a newer build at start: its offer opens once the
    // version reply is in (the offer's model asks once the window shows).
    auto* card = hand.waitFor(QStringLiteral("forceUpdateCard"), 20s);
    if (!card) {
        ADD_FAILURE() << "the testbed's update offer never showed";
        return false;
    }
    // "Install on Next Launch"; a copy that cannot update itself (this test
    // binary's) offers "Close" in its place.
    QQuickItem* later = nullptr;
    // The result of this wait is not checked: when neither button appears, `later` stays null and
    // the click below reports hand.lastError.
    waitForState(
        [&] {
            later = hand.find(QStringLiteral("installLaterButton"), card);
            if (!later) later = hand.find(QStringLiteral("closeOfferButton"), card);
            return later != nullptr;
        },
        5s);
    if (!hand.click(later)) {
        ADD_FAILURE() << "putting the offer off: " << hand.lastError().toStdString();
        return false;
    }
    return true;
}

// A null home model counts as not ready, so the wait goes on until the view exists and no popup is
// shown.
bool AppWindowTest::waitForNoPopup() {
    if (waitForState([&] { return homeModel() && !homeModel()->property("anyPopupShown").toBool(); }, 10s)) return true;
    ADD_FAILURE() << "a popup still covers the window";
    return false;
}

// Screenshots are saved only when ZANTARO_RENDER_DIR is set, as <name>.png in that folder.
void AppWindowTest::saveScreenshot(const QString& name) const {
    const QString folder = qEnvironmentVariable("ZANTARO_RENDER_DIR");
    if (folder.isEmpty() || !window) return;
    window->grabWindow().save(folder + u'/' + name + QStringLiteral(".png"));
}

// Walks the row's whole subtree depth first and keeps the "cellText" item with the smallest scene
// x; with cells at x 40 and 12 it returns the one at 12, and on equal x the first one visited
// stays.
QString AppWindowTest::leadingCellText(QQuickItem* row) {
    QQuickItem* leading = nullptr;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (item->objectName() == QStringLiteral("cellText") &&
            (!leading || item->mapToScene(QPointF()).x() < leading->mapToScene(QPointF()).x()))
            leading = item;
        for (auto* child : item->childItems()) visit(child);
    };
    if (row) visit(row);
    return leading ? leading->property("text").toString() : QString();
}

// The child menu opens on hover, so the entry is moved to rather than clicked; null when the row,
// the menu, the entry or the child menu does not show.
QQuickItem* AppWindowTest::openRowMenuGroup(int row, int group) {
    auto* shown = hand.waitFor(QStringLiteral("tableRow%1").arg(row), 10s);
    if (!shown || !hand.rightClick(hand.find(QStringLiteral("rowClickCatcher"), shown))) return nullptr;
    auto* menu = hand.waitFor(QStringLiteral("contentMenu"), 5s);
    auto* entry = menu ? hand.waitFor(QStringLiteral("menuEntry%1").arg(group), 5s, menu) : nullptr;
    if (!entry) return nullptr;
    hand.moveTo(UserHand::spotOf(entry));
    return hand.waitFor(QStringLiteral("childMenu"), 5s);
}

::testing::AssertionResult AppWindowTest::pickFromRowMenu(int group, int choice) {
    auto* child = openRowMenuGroup(0, group);
    if (!child) return ::testing::AssertionFailure() << "the row menu's entry " << group << " opened no ports";
    auto* port = hand.waitFor(QStringLiteral("menuEntry%1").arg(choice), 5s, child);
    if (!hand.click(port)) return ::testing::AssertionFailure() << hand.lastError().toStdString();
    return ::testing::AssertionSuccess();
}

// On failure portStart is 0 and the settings keep their old range.
bool AppWindowTest::useRangeOf(int ports) {
    portStart = findFreePortRange(ports);
    if (portStart == 0) return false;
    settings::write(settings::startPort, portStart);
    settings::write(settings::limitPort, ports);
    return true;
}

// For 100 ports this asks for 4 * 100 + 300 = 700 proxies, about 210 of them online by the
// comment's share.
testbed::Options AppWindowTest::catalogueFor(int ports) {
    testbed::Options options;
    // About 30 % of the catalogue is online on one plan.
    options.proxies = 4 * static_cast<size_t>(ports) + 300;
    return options;
}

// Asks in batches of at most 100: for 250 ports the calls are num=100 at portStart, num=100 at
// portStart+100 and num=50 at portStart+200, and each reply has to contain "Success".
bool AppWindowTest::forwardThroughLocalApi(int ports) {
    for (int first = 0; first < ports; first += 100) {
        const QByteArray said = callLocalApi(
            QStringLiteral("proxy?num=%1&port=%2&t=2").arg(std::min(100, ports - first)).arg(portStart + first));
        if (!said.contains("Success")) {
            ADD_FAILURE() << "the local API said " << said.toStdString();
            return false;
        }
    }
    // The forwards count only once the data file holds exactly that many records.
    if (!waitForState([&] { return savedForwardCount() == static_cast<size_t>(ports); }, 30s)) {
        ADD_FAILURE() << savedForwardCount().value_or(0) << " of " << ports << " forwards saved";
        return false;
    }
    return true;
}

// The last direct child that has a text property gives the title; an entry without one gives an
// empty string.
QString AppWindowTest::menuEntryTitle(QQuickItem* entry) {
    QString title;
    for (auto* child : entry ? entry->childItems() : QList<QQuickItem*>{}) {
        if (child->property("text").isValid()) title = child->property("text").toString();
    }
    return title;
}

// Rows are looked up inside forwardTable only, so rows of other tables with the same names are not
// matched.
QQuickItem* AppWindowTest::forwardRow(int index) const {
    auto* table = hand.find(QStringLiteral("forwardTable"));
    return table ? hand.find(QStringLiteral("tableRow%1").arg(index), table) : nullptr;
}

// The text is read from the first child of the "cell_<column>" item; any missing item gives an
// empty string.
QString AppWindowTest::cellText(int index, const char* column) const {
    auto* row = forwardRow(index);
    auto* cell = row ? hand.find(QStringLiteral("cell_%1").arg(QLatin1String(column)), row) : nullptr;
    auto* text = cell ? cell->childItems().value(0) : nullptr;
    return text ? text->property("text").toString() : QString();
}

// Stops at the first missing row index, giving entries in "port:status" form.
QStringList AppWindowTest::forwardRows() const {
    QStringList rows;
    for (int index = 0; forwardRow(index); ++index) rows << cellText(index, "port") + ":" + statusOf(index);
    return rows;
}

// Empty when no alert message is shown.
QString AppWindowTest::toastText() const {
    auto* message = hand.find(QStringLiteral("alertMessage"));
    return message ? message->property("text").toString() : QString();
}

// stderr is appended to stdout so curl's -sS error text reaches the failure message when the API
// does not answer.
QByteArray AppWindowTest::callLocalApi(const QString& line) {
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("20"),
                                        QStringLiteral("http://127.0.0.1:%1/api/%2").arg(apiPort).arg(line)});
    waitForState([&] { return curl.state() == QProcess::NotRunning; }, 25s);
    return curl.readAllStandardOutput() + curl.readAllStandardError();
}

QList<QUrl> AppWindowTest::openedPages() const {
    return static_cast<PageCatcher*>(pageCatcher_.get())->pages;
}

// The three waits run in order: popups first, then the global loading flag with its overlay, then
// the list's own overlay.
bool AppWindowTest::waitForIdle() {
    if (!waitForNoPopup()) return false;
    if (!waitForState(
            [&] {
                return !shell::GlobalAppStates::shared().isShowLoading() &&
                       !hand.find(QStringLiteral("loadingOverlay"));
            },
            20s)) {
        ADD_FAILURE() << "the loading overlay stays";
        return false;
    }
    if (!waitForState([&] { return !hand.find(QStringLiteral("listLoadingOverlay")); }, 20s)) {
        ADD_FAILURE() << "the list's loading overlay stays";
        return false;
    }
    return true;
}

// Collects the non-empty texts of the named item's direct children, in child order.
QStringList AppWindowTest::linesShownIn(const QString& column) const {
    QStringList lines;
    auto* shown = hand.find(column);
    for (auto* line : shown ? shown->childItems() : QList<QQuickItem*>{}) {
        const QString text = line->property("text").toString();
        if (!text.isEmpty()) lines << text;
    }
    return lines;
}

// Returns a copy so callers can read it without holding the lock.
QStringList AppWindowTest::consoleLines() const {
    std::lock_guard lock(linesMutex_);
    return lines_;
}

bool AppWindowTest::consoleHas(const QString& text) const {
    const auto lines = consoleLines();
    return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); });
}

bool listensOnLoopback(int64_t port) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    return socket.waitForConnected(500);
}

namespace {

// With ZANTARO_WITH_XVFB naming tests/support/with_xvfb.sh and no display
// yet, the tests run on an X server of their own, as a user's window would;
// the process starts itself again under it. Returns only when that could not
// be done.
void runUnderXvfbWhenAsked(int argc, char** argv) {
    // Nothing happens when no script is named or a display already exists; listing runs without
    // one.
    QByteArray withXvfb = qgetenv("ZANTARO_WITH_XVFB");
    if (withXvfb.isEmpty() || !qEnvironmentVariableIsEmpty("DISPLAY")) return;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--gtest_list_tests") return;  // listing needs no screen
    }
    // The variable is removed before exec so the restarted process does not start Xvfb again.
    unsetEnvironment("ZANTARO_WITH_XVFB");
    setEnvironment("QT_QPA_PLATFORM", "xcb");
    // The script gets the screen size first, then this program's own arguments.
    std::vector<char*> command{withXvfb.data(), const_cast<char*>("1400x850x24")};
    for (int i = 0; i < argc; ++i) command.push_back(argv[i]);
    command.push_back(nullptr);
    ::execv(withXvfb.constData(), command.data());
    // execv returns only when it failed; the run then goes on in this process offscreen.
    std::fprintf(stderr, "could not start %s; running offscreen\n", withXvfb.constData());
    setEnvironment("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace

// The Xvfb step comes first because a successful exec replaces this process; the platform, folders
// and graphics API are set before QGuiApplication is built, and QT_QPA_PLATFORM defaults to
// offscreen only when not already set.
int runWindowTestsEachInItsOwnProcess(int argc, char** argv) {
    runUnderXvfbWhenAsked(argc, argv);
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    setEnvironmentDefault("QT_QPA_PLATFORM", "offscreen");
    usePrivateFolders();
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Every line the terminal gets, Qt's too, in the application's form.
    app::timeQtLines();
    failOnQmlWarnings();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Zantaro"));
    ::testing::InitGoogleTest(&argc, argv);

    // A listing or a child process runs its tests directly in this process.
    const bool listing = arguments.contains(QStringLiteral("--gtest_list_tests"));
    if (listing || qEnvironmentVariableIsSet(kChildVariable)) return RUN_ALL_TESTS();

    // Which tests the filter selects, as gtest itself lists them.
    QProcess lister;
    lister.start(QCoreApplication::applicationFilePath(),
                 arguments + QStringList{QStringLiteral("--gtest_list_tests")});
    lister.waitForFinished(60000);
    QStringList selected;
    QString suite;
    // gtest lists a suite as an unindented "Suite." line and its tests indented below it, so
    // "ApiPortWindow." and "  ASignOut..." give "ApiPortWindow.ASignOut..."; the first word only
    // is kept, dropping any trailing "# ..." note.
    for (const QString& line : QString::fromLocal8Bit(lister.readAllStandardOutput()).split(u'\n')) {
        if (line.isEmpty()) continue;
        const QString name = line.trimmed().section(u' ', 0, 0);
        if (!line.startsWith(u' ')) {
            suite = name;
        } else {
            selected << suite + name;
        }
    }
    // With one test or none selected there is nothing to split, so it runs here.
    if (selected.size() <= 1) return RUN_ALL_TESTS();

    int failed = 0;
    for (const QString& test : selected) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        QStringList childArguments;
        // Any filter the caller gave is replaced by one naming only this test.
        for (const QString& argument : arguments) {
            if (!argument.startsWith(QStringLiteral("--gtest_filter"))) childArguments << argument;
        }
        child.start(QCoreApplication::applicationFilePath(),
                    childArguments + QStringList{QStringLiteral("--gtest_filter=") + test});
        // A child may run as long as it needs; an abnormal exit or a non-zero code counts as a
        // failure.
        child.waitForFinished(-1);
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            ++failed;
            std::fprintf(stderr, "FAILED: %s\n", test.toLocal8Bit().constData());
        }
    }
    // Prints the summary, and the exit code is 1 when any child failed.
    std::fprintf(stderr, "%lld of %lld window tests passed\n", static_cast<long long>(selected.size() - failed),
                 static_cast<long long>(selected.size()));
    return failed == 0 ? 0 : 1;
}

}  // namespace zantaro::test

#include "app_window_fixture.moc"
