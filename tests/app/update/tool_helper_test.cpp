// The updater client against a scripted updater on a socket in a temporary
// folder: the version check's answers and endings, the install request's
// answers and endings, and the time limits, which must never reach past the
// request they belong to.
#include "app/update/open_folder.h"
#include "app/update/scripted_helper_server.h"
#include "update/helper_hand_over.h"
#include "update/tool_helper.h"

#include "app/support/qt_wait.h"
#include "support/child_process.h"
#include "support/inherited_sockets.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <cstdio>

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;
using platform::helper::HelperRequest;
using Reply = ScriptedHelperServer::Reply;

const std::string Digest(64, 'd');

class RecordingDelegate : public update::ToolHelperDelegate {
public:
    void onHelperNeedExit() override {
        ++needExits;
        connectedAtNeedExit = helper && helper->hasConnection();
    }
    void onHelperMessage(const QString& type, const QString& message) override {
        messages.append(type + QLatin1Char(' ') + message);
    }

    update::ToolHelper* helper = nullptr;
    int needExits = 0;
    bool connectedAtNeedExit = true;
    QStringList messages;
};

class ToolHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listening());
        delegate.helper = &helper;
    }

    update::HelperEndpoint endpoint() const {
        return {QString::fromStdString(server.path()), ::geteuid(), 300ms, 300ms};
    }

    // Runs a version check to its end: its answer, and whether it came
    // before the call returned.
    std::optional<bool> check(const std::string& version = "1.0.0", bool* atOnce = nullptr) {
        std::optional<bool> answer;
        helper.checkHelperVersion({QString::fromStdString(version), QString::fromStdString(Digest)},
                                  [&](bool current) { answer = current; });
        if (atOnce) *atOnce = answer.has_value();
        waitUntil([&] { return answer.has_value(); }, 10s);
        return answer;
    }

    TempDir temp;
    ScriptedHelperServer server{temp.file("updater.sock")};
    RecordingDelegate delegate;
    update::ToolHelper helper{endpoint(), &delegate};
};

TEST_F(ToolHelperTest, OnlyTheSameVersionAndDigestIsCurrent) {
    const struct {
        Reply reply;
        bool current;
    } cases[] = {
        {ScriptedHelperServer::version("1.0.0", Digest), true},
        {ScriptedHelperServer::version("1.0", Digest), false},  // no version arithmetic
        {ScriptedHelperServer::version("1.0.0", std::string(64, 'e')), false},
        {ScriptedHelperServer::version("1.0.0", ""), false},
    };
    for (const auto& [reply, current] : cases) {
        server.setScript([reply = reply](const HelperRequest&) { return reply; });
        EXPECT_EQ(check(), current);
        EXPECT_FALSE(helper.versionTimerActive());
    }
    // One connection served every check.
    EXPECT_EQ(server.count("connect"), 1u);
    EXPECT_EQ(server.count("getVersion"), 4u);
}

TEST_F(ToolHelperTest, ANoHelperFileIsNotCurrentBeforeTheCallReturns) {
    std::optional<bool> answer;
    helper.checkHelperVersion(update::bundledHelperIdentity(QString::fromStdString(temp.file("no-such-folder"))),
                              [&](bool current) { answer = current; });
    EXPECT_EQ(answer, false);
    EXPECT_FALSE(helper.versionTimerActive());
    spin(100ms);
    EXPECT_EQ(server.count("connect"), 0u);
}

TEST_F(ToolHelperTest, EveryFailedCheckEndsNotCurrentWithItsTimerStopped) {
    const struct {
        const char* name;
        Reply reply;
    } cases[] = {
        {"never answers", ScriptedHelperServer::silence()},
        {"closes the connection", ScriptedHelperServer::hangUp()},
        {"answers something else", ScriptedHelperServer::message("LOG", "hello")},
    };
    for (const auto& [name, reply] : cases) {
        server.setScript([reply = reply](const HelperRequest&) { return reply; });
        bool atOnce = true;
        EXPECT_EQ(check("1.0.0", &atOnce), false) << name;
        EXPECT_FALSE(atOnce) << name;
        EXPECT_FALSE(helper.versionTimerActive()) << name;
        helper.invalidateConnection();
    }
}

TEST_F(ToolHelperTest, NoSocketOrASocketOfAnotherOwnerIsNotCurrent) {
    update::ToolHelper missing({QString::fromStdString(temp.file("absent.sock")), ::geteuid(), 300ms, 300ms});
    std::optional<bool> answer;
    missing.checkHelperVersion({QStringLiteral("1.0.0"), QString::fromStdString(Digest)},
                               [&](bool current) { answer = current; });
    EXPECT_EQ(answer, false);

    // Whoever made this socket, it is not the owner the client trusts.
    update::ToolHelper foreign({QString::fromStdString(server.path()), ::geteuid() + 1, 300ms, 300ms});
    server.setScript([](const HelperRequest&) { return ScriptedHelperServer::version("1.0.0", Digest); });
    answer.reset();
    foreign.checkHelperVersion({QStringLiteral("1.0.0"), QString::fromStdString(Digest)},
                               [&](bool current) { answer = current; });
    EXPECT_EQ(answer, false);
    EXPECT_FALSE(foreign.versionTimerActive());
    spin(100ms);
    EXPECT_EQ(server.count("connect"), 0u);
}

// The socket file is root's, the process serving it is not: the kernel's
// word on the server counts, and not one byte of a request reaches it.
TEST_F(ToolHelperTest, ARootOwnedSocketServedByAnotherUserIsNotCurrent) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a root-owned socket that another user serves";
    const std::string path = temp.file("foreign.sock");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    // Only async-signal-safe calls in the child: the test has threads.
    const pid_t server = ::fork();
    if (server == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(1);
        // The server's credentials are the ones it has when it listens.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(1);
        if (::listen(fd, 4) != 0) ::_exit(1);
        long received = 0;
        [[maybe_unused]] auto ignored = ::write(report[1], &received, sizeof received);  // listening
        const int client = ::accept(fd, nullptr, nullptr);
        char buffer[256];
        for (ssize_t count; client >= 0 && (count = ::read(client, buffer, sizeof buffer)) > 0;) received += count;
        ignored = ::write(report[1], &received, sizeof received);
        ::_exit(0);
    }
    ASSERT_GT(server, 0);
    ::close(report[1]);
    long received = -1;
    ASSERT_EQ(::read(report[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
    struct stat socketFile {};
    ASSERT_EQ(::lstat(path.c_str(), &socketFile), 0);
    ASSERT_EQ(socketFile.st_uid, 0u);

    update::ToolHelper foreign({QString::fromStdString(path), 0, 300ms, 300ms});
    std::optional<bool> answer;
    foreign.checkHelperVersion({QStringLiteral("1.0.0"), QString::fromStdString(Digest)},
                               [&](bool current) { answer = current; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 10s));
    EXPECT_EQ(answer, false);
    EXPECT_FALSE(foreign.versionTimerActive());
    EXPECT_FALSE(foreign.hasConnection());
    // The client closed its end: the server reports what it got.
    EXPECT_EQ(::read(report[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
    EXPECT_EQ(received, 0);
    ::close(report[0]);
    ::waitpid(server, nullptr, 0);
}

TEST_F(ToolHelperTest, NeedExitClosesTheConnectionBeforeTheDelegateHearsOfIt) {
    server.setScript([](const HelperRequest& request) {
        return request.kind == HelperRequest::Kind::GetVersion ? ScriptedHelperServer::version("1.0.0", Digest)
                                                               : ScriptedHelperServer::needExit();
    });
    ASSERT_EQ(check(), true);
    helper.installToPath(QStringLiteral("/tmp/new"), QStringLiteral("/opt/zantaro"));
    ASSERT_TRUE(waitUntil([&] { return delegate.needExits == 1; }, 10s));
    EXPECT_FALSE(delegate.connectedAtNeedExit);
    EXPECT_TRUE(waitUntil([&] { return server.count("client closed") == 1; }, 10s));
    EXPECT_EQ(server.events(), (std::vector<std::string>{"connect", "getVersion",
                                                          "installToPath /tmp/new /opt/zantaro", "client closed"}));
    EXPECT_TRUE(delegate.messages.isEmpty());
}

TEST_F(ToolHelperTest, ErrorsAndBrokenRequestsReachTheDelegateAsErrors) {
    const struct {
        const char* name;
        Reply reply;
        const char* message;
    } cases[] = {
        {"the updater refuses", ScriptedHelperServer::message("ERROR", "READ_ONLY"), "ERROR READ_ONLY"},
        {"the updater hangs up", ScriptedHelperServer::hangUp(), "ERROR CLOSED"},
        {"the updater says nothing", ScriptedHelperServer::silence(), "ERROR NO_ANSWER"},
    };
    for (const auto& [name, reply, message] : cases) {
        server.setScript([reply = reply](const HelperRequest&) { return reply; });
        delegate.messages.clear();
        helper.installToPath(QStringLiteral("/tmp/new"), QStringLiteral("/opt/zantaro"));
        ASSERT_TRUE(waitUntil([&] { return !delegate.messages.isEmpty(); }, 10s)) << name;
        EXPECT_EQ(delegate.messages, QStringList{QString::fromLatin1(message)}) << name;
        spin(50ms);
        EXPECT_EQ(delegate.messages.size(), 1) << name;
        helper.invalidateConnection();
    }
    EXPECT_EQ(delegate.needExits, 0);

    // Other types pass through for the delegate to ignore.
    server.setScript([](const HelperRequest&) {
        Reply reply = ScriptedHelperServer::message("INFO", "copying");
        reply.messages.push_back(ScriptedHelperServer::needExit().messages.front());
        return reply;
    });
    delegate.messages.clear();
    helper.installToPath(QStringLiteral("/tmp/new"), QStringLiteral("/opt/zantaro"));
    ASSERT_TRUE(waitUntil([&] { return delegate.needExits == 1; }, 10s));
    EXPECT_EQ(delegate.messages, QStringList{QStringLiteral("INFO copying")});

    // Nobody listening: the request was never delivered.
    update::ToolHelper missing({QString::fromStdString(temp.file("absent.sock")), ::geteuid(), 300ms, 300ms},
                               &delegate);
    delegate.messages.clear();
    missing.installToPath(QStringLiteral("/tmp/new"), QStringLiteral("/opt/zantaro"));
    EXPECT_EQ(delegate.messages, QStringList{QStringLiteral("ERROR NOT_DELIVERED")});
}

// A version check that ends through a failure leaves no timer behind to cut
// the install request that follows on a new connection.
TEST_F(ToolHelperTest, AFailedVersionCheckNeverCutsALaterInstallRequest) {
    for (const Reply& ending : {ScriptedHelperServer::hangUp(), ScriptedHelperServer::silence()}) {
        server.setScript([ending](const HelperRequest& request) {
            if (request.kind == HelperRequest::Kind::GetVersion) return ending;
            // Slower than the version limit, well within the install limit.
            Reply reply = ScriptedHelperServer::needExit();
            reply.delayMs = 900;
            return reply;
        });
        const int needExitsBefore = delegate.needExits;
        update::ToolHelper patient({QString::fromStdString(server.path()), ::geteuid(), 300ms, 30s}, &delegate);
        delegate.helper = &patient;
        std::optional<bool> answer;
        patient.checkHelperVersion({QStringLiteral("1.0.0"), QString::fromStdString(Digest)},
                                   [&](bool current) { answer = current; });
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 10s));
        EXPECT_EQ(answer, false);
        patient.installToPath(QStringLiteral("/tmp/new"), QStringLiteral("/opt/zantaro"));
        ASSERT_TRUE(waitUntil([&] { return delegate.needExits == needExitsBefore + 1; }, 10s)) << delegate.messages.join(", ").toStdString();
        EXPECT_TRUE(delegate.messages.isEmpty()) << delegate.messages.join(", ").toStdString();
        delegate.helper = &helper;
    }
}

// An install request that goes out while a version check still waits is
// the one waited for from then on: the check's limit passing cuts nothing.
TEST_F(ToolHelperTest, AnInstallRequestSentWhileACheckWaitsOutlivesTheChecksLimit) {
    server.setScript([](const HelperRequest& request) {
        if (request.kind == HelperRequest::Kind::GetVersion) return ScriptedHelperServer::silence();
        Reply reply = ScriptedHelperServer::needExit();
        reply.delayMs = 900;  // well past the version limit
        return reply;
    });
    update::ToolHelper patient({QString::fromStdString(server.path()), ::geteuid(), 300ms, 30s}, &delegate);
    delegate.helper = &patient;
    patient.checkHelperVersion({QStringLiteral("1.0.0"), QString::fromStdString(Digest)}, [](bool) {});
    patient.installToPath(QStringLiteral("/tmp/new"), QStringLiteral("/opt/zantaro"));
    ASSERT_TRUE(waitUntil([&] { return delegate.needExits == 1 || !delegate.messages.isEmpty(); }, 10s));
    EXPECT_EQ(delegate.needExits, 1);
    EXPECT_TRUE(delegate.messages.isEmpty()) << delegate.messages.join(", ").toStdString();
    delegate.helper = &helper;
}

// The hand-over installs the folder's own updater through the authoriser
// when the one answering is not current, and fails when it cannot.
class HandOverTest : public ToolHelperTest {
protected:
    void SetUp() override {
        ToolHelperTest::SetUp();
        folder = temp.path() / "install";
        std::filesystem::create_directories(folder / "bin");
        std::filesystem::create_directories(folder / "libexec");
        TempDir::write((folder / "bin/zantaro-updater").string(), "the updater of this folder\n");
        TempDir::write((folder / "libexec/zantaro-install-updater").string(), "#!/bin/sh\nexit 0\n");
        ::chmod((folder / "libexec/zantaro-install-updater").c_str(), 0755);
        identity = update::bundledHelperIdentity(QString::fromStdString(folder.string()));
        // The stand-in updater is current once the authoriser has run.
        server.setScript([this](const HelperRequest&) {
            return ScriptedHelperServer::version(
                "1.0.0", std::filesystem::exists(temp.file("authorised")) ? identity.digest.toStdString() : "old");
        });
    }

    // A stand-in for pkexec: records its arguments, marks the updater as
    // installed when it succeeds, and exits with `status`.
    QString authorizer(int status) {
        const std::string path = temp.file("authorizer-" + std::to_string(status));
        TempDir::write(path, "#!/bin/sh\necho \"$@\" >" + temp.file("authorizer.args") + "\n" +
                                 (status == 0 ? "touch " + temp.file("authorised") + "\n" : "") + "exit " +
                                 std::to_string(status) + "\n");
        ::chmod(path.c_str(), 0755);
        return QString::fromStdString(path);
    }

    // The stand-in folder lies in a temporary folder, which is never root's
    // alone: these cases take its installer as trusted, the ones below do not.
    update::HelperInstallSettings settings(const QString& authorizer) const {
        return {endpoint(), QString::fromStdString(folder.string()), authorizer,
                [](const std::filesystem::path&) { return std::string(); }};
    }

    QString prepare(update::HelperHandOver& handOver) {
        std::optional<QString> error;
        handOver.prepareUpdater([&](const QString& why) { error = why; });
        EXPECT_TRUE(waitUntil([&] { return error.has_value(); }, 20s));
        return error.value_or(QStringLiteral("no answer"));
    }

    std::filesystem::path folder;
    update::HelperIdentity identity;
};

TEST_F(HandOverTest, AnUpdaterNotCurrentIsInstalledThroughTheAuthoriser) {
    EXPECT_EQ(identity.version, QStringLiteral("1.0.0"));
    ASSERT_EQ(identity.digest.size(), 64);
    update::HelperHandOver handOver(settings(authorizer(0)));
    EXPECT_EQ(prepare(handOver), QString());
    EXPECT_EQ(TempDir::read(temp.file("authorizer.args")),
              (folder / "libexec/zantaro-install-updater").string() + "\n");
    EXPECT_EQ(server.count("getVersion"), 2u);

    // Current now: no second installation.
    std::filesystem::remove(temp.file("authorizer.args"));
    EXPECT_EQ(prepare(handOver), QString());
    EXPECT_FALSE(std::filesystem::exists(temp.file("authorizer.args")));
}

// pkexec gets nothing of the application: no descriptor, not even one a
// library left inheritable.
TEST_F(HandOverTest, TheAuthoriserHoldsNoDescriptorOfTheApplication) {
    const std::string report = temp.file("authorizer.report");
    const std::string reporter = temp.file("authorizer-reporting");
    TempDir::write(reporter, test::descriptorReporter(report));
    ::chmod(reporter.c_str(), 0755);
    // As libcurl makes its socket pairs: without close-on-exec.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const std::string inheritable = test::socketLink(pair[0]);
    update::HelperHandOver handOver(settings(QString::fromStdString(reporter)));
    prepare(handOver);
    ::close(pair[0]);
    ::close(pair[1]);
    ASSERT_TRUE(std::filesystem::exists(report)) << "the authoriser never ran";
    const std::string seen = TempDir::read(report);
    EXPECT_NE(seen.find("arguments: " + (folder / "libexec/zantaro-install-updater").string()), std::string::npos)
        << seen;
    EXPECT_EQ(seen.find(inheritable), std::string::npos) << "the authoriser holds " << inheritable << ":\n" << seen;
}

TEST_F(HandOverTest, ARefusedOrImpossibleInstallationIsAnError) {
    for (int status : {126, 127, 1}) {
        update::HelperHandOver handOver(settings(authorizer(status)));
        EXPECT_FALSE(prepare(handOver).isEmpty()) << status;
    }
    update::HelperHandOver noAuthorizer(settings(QString::fromStdString(temp.file("no-pkexec"))));
    EXPECT_FALSE(prepare(noAuthorizer).isEmpty());
    // An authoriser that succeeds but leaves the old updater answering.
    update::HelperHandOver stillOld(settings(authorizer(0)));
    server.setScript([](const HelperRequest&) { return ScriptedHelperServer::version("1.0.0", "old"); });
    EXPECT_FALSE(prepare(stillOld).isEmpty());
    // A copy without its installer cannot install anything.
    std::filesystem::remove(folder / "libexec/zantaro-install-updater");
    update::HelperHandOver bare(settings(authorizer(0)));
    EXPECT_TRUE(prepare(bare).contains(QStringLiteral("no updater installer")));
}

TEST_F(HandOverTest, TheInstallAnswerIsNeedExitOrTheUpdatersError) {
    update::HelperHandOver handOver(settings(authorizer(0)));
    const struct {
        Reply reply;
        bool needExit;
        const char* message;
    } cases[] = {{ScriptedHelperServer::needExit(), true, ""},
                 {ScriptedHelperServer::message("ERROR", "WRITE_FAILED"), false, "WRITE_FAILED"},
                 {ScriptedHelperServer::hangUp(), false, "CLOSED"}};
    for (const auto& [reply, needExit, message] : cases) {
        server.setScript([reply = reply](const HelperRequest&) { return reply; });
        std::optional<update::InstallAnswer> answer;
        handOver.requestInstall(QStringLiteral("/tmp/new"), [&](const update::InstallAnswer& a) { answer = a; });
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 10s));
        EXPECT_EQ(answer->needExit, needExit);
        EXPECT_EQ(answer->message, QString::fromLatin1(message));
    }
    EXPECT_EQ(server.count("installToPath /tmp/new " + folder.string()), 3u);
}

// pkexec shows the action's own message, not its generic "run as root"
// prompt, only when the action's exec.path is the very path it is handed:
// the policy the folder's real installer installs names the path the
// application runs.
TEST_F(HandOverTest, ThePolkitActionNamesThePathTheApplicationHandsPkexec) {
    namespace fs = std::filesystem;
    const fs::path system = ZANTARO_UPDATER_SYSTEM;
    fs::copy_file(system / "zantaro-install-updater", folder / "libexec/zantaro-install-updater",
                  fs::copy_options::overwrite_existing);
    fs::create_directories(folder / "share/zantaro/updater");
    for (const char* name :
         {"zantaro-updater.socket", "zantaro-updater.service.in", "org.zantaro.updater.install.policy.in"})
        fs::copy_file(system / name, folder / "share/zantaro/updater" / name);

    // Its test mode, which runs only without root: as nobody when this is root.
    const fs::path prefix = temp.path() / "prefix";
    fs::create_directories(prefix);
    std::vector<std::string> command{(folder / "libexec/zantaro-install-updater").string(), "--root", prefix.string(),
                                     "--user"};
    std::string program = command.front();
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ::chmod(temp.path().c_str(), 0755);
        ASSERT_EQ(::chown(prefix.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        command.insert(command.begin(), {"--reuid=" + std::to_string(nobody->pw_uid),
                                         "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", "--"});
        command.push_back("nobody");
        program = "/usr/bin/setpriv";
    } else {
        command.push_back(::getpwuid(::geteuid())->pw_name);
        command.erase(command.begin());
    }
    ChildProcess installer;
    ASSERT_TRUE(installer.start(program, command, temp.file("installer.out")));
    ASSERT_EQ(installer.waitForExit(30s), 0) << TempDir::read(temp.file("installer.out"));
    const std::string policy =
        TempDir::read((prefix / "usr/share/polkit-1/actions/org.zantaro.updater.install.policy").string());
    const std::string open = R"(<annotate key="org.freedesktop.policykit.exec.path">)";
    const auto start = policy.find(open);
    ASSERT_NE(start, std::string::npos) << policy;
    const auto end = policy.find("</annotate>", start);
    ASSERT_NE(end, std::string::npos) << policy;
    const std::string execPath = policy.substr(start + open.size(), end - start - open.size());

    update::HelperHandOver handOver(settings(authorizer(0)));
    EXPECT_EQ(prepare(handOver), QString());
    EXPECT_EQ(TempDir::read(temp.file("authorizer.args")), execPath + "\n");
}

// pkexec runs the installer as root: one that anybody but root could have
// changed, or one below a folder anybody but root could change, ends the
// update with the reason before any password prompt.
TEST_F(HandOverTest, AnInstallerOthersCouldChangeNeverReachesTheAuthoriser) {
    const std::filesystem::path installer = folder / "libexec/zantaro-install-updater";
    // The temporary folder's own parent, typically.
    const std::filesystem::path openFolder = nearestFolderOthersMayWrite(folder);
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        std::function<void()> change;
        std::string reason;
    } cases[] = {
        {"an installer not owned by root",
         [&] { ASSERT_EQ(::chown(installer.c_str(), root ? 65534 : ::geteuid(), 0), 0); },
         installer.string() + " is owned by uid " + std::to_string(root ? 65534 : ::geteuid()) + ", not root"},
        {"a folder above it writable by others",
         [&] {
             ASSERT_EQ(::chown(installer.c_str(), 0, 0), 0);
             ::chmod((folder / "libexec").c_str(), 0777);
         },
         (folder / "libexec").string() + " is writable by others than root"},
        {"a temporary folder above it",
         [&] { ::chmod((folder / "libexec").c_str(), 0755); },
         openFolder.string() + " is writable by others than root"},
    };
    for (const auto& [name, change, reason] : cases) {
        if (!root && std::string(name) != "an installer not owned by root") continue;  // only root owns files as root
        change();
        update::HelperHandOver handOver({endpoint(), QString::fromStdString(folder.string()), authorizer(0)});
        EXPECT_EQ(prepare(handOver),
                  QStringLiteral("the updater's installer is not safe to run as root: ") +
                      QString::fromStdString(reason))
            << name;
        EXPECT_FALSE(std::filesystem::exists(temp.file("authorizer.args"))) << name;
    }
}

}  // namespace
}  // namespace zantaro::test
