/*
 * Tests readUpdaterConfig on files written into a temporary folder. A valid file yields the
 * install path, the allowed uids, the publisher key and the quit wait. Each faulty setting is
 * refused with an error that names the file and the line. A missing file, a FIFO and a file over
 * 65536 bytes are refused too, and so, when run as root, is a file that is group-writable or not
 * owned by root.
 */
#include "updater_config.h"

#include "support/signed_folder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zantaro::updater {
namespace {

using test::TempDir;

TEST(UpdaterConfig, AValidFileNamesThePathTheUsersAndTheKey) {
    TempDir temp;
    const std::string key = test::throwawayKeyPair().publicKeyHex;
    TempDir::write(temp.file("conf"), "# written at install time\ninstall_path = /opt/zantaro\n"
                                      "allowed_users = root 1234\npublisher_key = " + key +
                                          "\nquit_wait_seconds = 90\n");
    std::string error;
    const auto config = readUpdaterConfig(temp.file("conf"), error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->installPath, "/opt/zantaro");
    // root is given by name and comes back as uid 0, while 1234 is kept as a number.
    EXPECT_EQ(config->allowedUsers, (std::vector<uid_t>{0, 1234}));
    EXPECT_EQ(config->publicKey, key);
    EXPECT_EQ(config->quitWaitLimit, std::chrono::seconds(90));
}

TEST(UpdaterConfig, FaultsAreRefusedWithTheirLine) {
    const std::string key = test::throwawayKeyPair().publicKeyHex;
    // Each case pairs a file's text with a fragment of the expected error, whose line number
    // counts from 1 within that text; a control byte such as the escape in the seventh case also
    // makes a path not plain.
    const std::pair<std::string, const char*> cases[] = {
        {"install_path = opt/zantaro\nallowed_users = 0\n", "conf:1: install_path must be a plain absolute path"},
        {"install_path = /opt/../etc\nallowed_users = 0\n", "conf:1: install_path must be a plain absolute path"},
        {"install_path = /opt/zantaro\nallowed_users = no-such-user-here\n", "conf:2: no user no-such-user-here"},
        {"install_path = /opt/zantaro\nallowed_users = 0\npublisher_key = abc\n", "conf:3: publisher_key"},
        {"install_path = /opt/zantaro\nallowed_users = 0\nquit_wait_seconds = 0\n", "conf:3: quit_wait_seconds"},
        {"install_path = /opt/zantaro\nallowed_users = 0\nextra = 1\n", "conf:3: unknown setting extra"},
        {"install_path = /opt/zantaro\x1b[2J\nallowed_users = 0\n", "conf:1: install_path must be a plain absolute path"},
        // A line appended after the installer's cannot take another's place.
        {"install_path = /opt/zantaro\nallowed_users = 0\ninstall_path = /etc/cron.d\n",
         "conf:3: install_path is given twice"},
        {"install_path = /opt/zantaro\nallowed_users = 1000\nallowed_users = 0\n", "conf:3: allowed_users is given twice"},
        {"install_path = /opt/zantaro\nallowed_users = 0\npublisher_key = " + key +
             "\npublisher_key = " + key + "\n",
         "conf:4: publisher_key is given twice"},
        {"install_path = /opt/zantaro\n", "install_path and allowed_users are required"},
        {"allowed_users = 0\n", "install_path and allowed_users are required"},
    };
    TempDir temp;
    for (const auto& [text, reason] : cases) {
        TempDir::write(temp.file("conf"), text);
        std::string error;
        EXPECT_FALSE(readUpdaterConfig(temp.file("conf"), error)) << text;
        // The check uses find rather than equality because the message begins with the file's full
        // path, which ends in conf.
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
    std::string error;
    // A missing file is refused; its message is not checked.
    EXPECT_FALSE(readUpdaterConfig(temp.file("missing"), error));
    // Neither a FIFO (it would wait for a writer) nor a file past the size
    // any configuration has.
    ASSERT_EQ(::mkfifo(temp.file("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(readUpdaterConfig(temp.file("fifo"), error));
    // The FIFO gets only the plain message, with no line number.
    EXPECT_EQ(error, "cannot read " + temp.file("fifo"));
    // The settings alone are valid and take 46 bytes; the 65536 bytes of # bring the file to
    // 65582, so only its size can refuse it.
    TempDir::write(temp.file("large"), "install_path = /opt/zantaro\nallowed_users = 0\n" + std::string(64 * 1024, '#'));
    EXPECT_FALSE(readUpdaterConfig(temp.file("large"), error));
    EXPECT_EQ(error, temp.file("large") + " is larger than 65536 bytes");
}

TEST(UpdaterConfig, AsRootAFileOthersCouldChangeIsRefused) {
    // Ownership and mode are checked only when running as root, and the chown below needs root as
    // well.
    if (::geteuid() != 0) GTEST_SKIP() << "only root demands a root-owned file";
    TempDir temp;
    TempDir::write(temp.file("conf"), "install_path = /opt/zantaro\nallowed_users = 0\n");
    std::string error;
    ::chmod(temp.file("conf").c_str(), 0664);
    EXPECT_FALSE(readUpdaterConfig(temp.file("conf"), error));
    ::chmod(temp.file("conf").c_str(), 0644);
    // The mode is back to 0644, so this refusal comes only from uid 65534 owning the file.
    ASSERT_EQ(::chown(temp.file("conf").c_str(), 65534, 0), 0);
    EXPECT_FALSE(readUpdaterConfig(temp.file("conf"), error));
    EXPECT_NE(error.find("must be owned by root"), std::string::npos);
}

}  // namespace
}  // namespace zantaro::updater
