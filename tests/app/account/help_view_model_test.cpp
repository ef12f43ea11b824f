// The Help tab's model against the testbed's FAQ route: the cards in the
// service's order with their icons served on loopback, the stand-ins for
// missing fields, a failed load, the loading flag, web-only links and the
// grid's column count.
#include "account/help_view_model.h"

#include "app/shell/app_fixture.h"
#include "app/support/qt_wait.h"
#include "app/support/testbed_replies.h"
#include "shell/state/global_app_states.h"
#include "testbed/rest/app_routes.h"

#include <QDesktopServices>

namespace zantaro::account {
namespace {

class HelpTest : public test::AppTest {
protected:
    // Makes the model and waits for its load: the loading flag goes on, then
    // off on every outcome.
    void load() {
        auto& states = shell::GlobalAppStates::shared();
        std::vector<bool> flags;
        const auto watching = QObject::connect(&states, &shell::GlobalAppStates::isShowLoadingChanged,
                                               [&] { flags.push_back(states.isShowLoading()); });
        model = std::make_unique<HelpViewModel>();
        // Connecting before the model exists means the watcher sees the flag turn on as soon as
        // the load starts. The wait ends once the flag has changed twice.
        EXPECT_TRUE(test::waitUntil([&] { return flags.size() == 2; }));
        // Disconnecting before load() returns stops later flag changes from pushing into the local
        // vector after it is gone.
        QObject::disconnect(watching);
        // The flag must go exactly on and then off, whether the request succeeded or failed.
        EXPECT_EQ(flags, (std::vector<bool>{true, false}));
    }

    // Kept by the fixture so each test can read the model after load() returns; it is null until
    // load() runs.
    std::unique_ptr<HelpViewModel> model;
};

TEST_F(HelpTest, TheServicesEntriesBecomeCardsInItsOrder) {
    load();
    // One QVariantMap per FAQ entry, taken from the testbed's default Help reply.
    const QVariantList cards = model->listFAQ();
    ASSERT_EQ(cards.size(), 4);
    const QStringList names = {"Getting started", "Forwarding a proxy", "The local API", "Refunds"};
    // For entry i the description is the name plus " (en)" and the link ends in i + 1, so the
    // third card links to .../help/en/3.
    for (int i = 0; i < 4; ++i) {
        const QVariantMap card = cards[i].toMap();
        EXPECT_EQ(card.value("name"), names[i]);
        EXPECT_EQ(card.value("description"), names[i] + " (en)");
        EXPECT_EQ(card.value("link"), QStringLiteral("https://zantaro.test/help/en/%1").arg(i + 1));
    }
    // Icons come from the testbed on loopback; the last entry names none.
    const QString icon = cards[0].toMap().value("icon").toString();
    // The icon address must begin with the testbed's own REST base URL and icon path; on failure
    // the streamed text prints the actual value.
    EXPECT_TRUE(icon.startsWith(QString::fromStdString(testbed.restBaseUrl()) + "/help/icons/")) << icon.toStdString();
    EXPECT_FALSE(cards[3].toMap().value("hasIcon").toBool());
}

TEST_F(HelpTest, AFailedLoadLeavesTheGridEmptyWithOneLogLine) {
    // The Help route answers with status 500 and a failure body instead of the default FAQ list.
    test::scriptReply(testbed, testbed::paths::Help, 500, R"({"success":false,"message":"down"})");
    load();
    EXPECT_TRUE(model->listFAQ().isEmpty());
    int errors = 0;
    // Only lines with the "ERROR: " prefix are counted, so a failure logged twice or not at all
    // both fail the check.
    for (const auto& line : outputLines()) errors += line.startsWith("ERROR: ") ? 1 : 0;
    EXPECT_EQ(errors, 1);
}

// card() is static and turns one FAQModel into the map the grid reads, so no service is needed.
TEST(HelpCards, MissingFieldsGetStandInsAndOnlyWebAddressesLoadOrOpen) {
    models::FAQModel bare;
    QVariantMap card = HelpViewModel::card(bare);
    // A default-built FAQModel gets "F.A.Q" as its name, a single space as its description, no
    // icon and an empty link.
    EXPECT_EQ(card.value("name"), "F.A.Q");
    EXPECT_EQ(card.value("description"), " ");
    EXPECT_FALSE(card.value("hasIcon").toBool());
    EXPECT_EQ(card.value("link"), "");

    models::FAQModel hostile;
    // A file URL and a javascript URL are not web addresses, so the icon text and the link are
    // both emptied, while hasIcon still reports that an icon was named.
    hostile.icon = "file:///etc/passwd";
    hostile.urlWeb = "javascript:alert(1)";
    card = HelpViewModel::card(hostile);
    EXPECT_TRUE(card.value("hasIcon").toBool()) << "an icon named but not loadable leaves its square empty";
    EXPECT_EQ(card.value("icon"), "");
    EXPECT_EQ(card.value("link"), "");
}

// Catches the URLs QDesktopServices would otherwise hand to the system, so the test sees what
// learnMore opens without starting a browser.
class OpenedLinks : public QObject {
    Q_OBJECT

public slots:
    // Qt calls this slot by name, so it must match the "open" string given to setUrlHandler.
    void open(const QUrl& url) { opened << url.toString(); }

public:
    QStringList opened;
};

TEST_F(HelpTest, LearnMoreOpensOnlyWebPages) {
    OpenedLinks links;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &links, "open");
    test::scriptReply(testbed, testbed::paths::Help, 200,
                      R"({"success":true,"result":[{"url_web":"https://zantaro.test/a"},{"url_web":""},{}]})");
    load();
    ASSERT_EQ(model->listFAQ().size(), 3);
    // learnMore returns whether it opened something, which here is true only for the entry with a
    // web address.
    EXPECT_TRUE(model->learnMore(0));
    EXPECT_FALSE(model->learnMore(1));
    EXPECT_FALSE(model->learnMore(2));
    // An index past the end of the list returns false.
    EXPECT_FALSE(model->learnMore(7));
    EXPECT_EQ(links.opened, QStringList{"https://zantaro.test/a"});
    // Removes the handler before `links` is destroyed, so later tests are not routed to a dead
    // object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

TEST(HelpGrid, AsManyColumnsOf255PointsAsTheWidthHolds) {
    // Width paired with the expected column count. From 540 on, one more column is added every 285
    // points (540 gives 2, 825 gives 3, 1110 gives 4), and the count never drops below 1, even at
    // width 0.
    const std::pair<double, int> widths[] = {{0, 1}, {254, 1}, {539, 1}, {540, 2}, {824, 2}, {825, 3}, {1110, 4}};
    for (const auto& [width, columns] : widths) EXPECT_EQ(HelpViewModel::columnCount(width), columns) << width;
}

}  // namespace
}  // namespace zantaro::account

#include "help_view_model_test.moc"
