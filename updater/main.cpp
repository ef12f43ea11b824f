// zantaro-updater: the privileged helper that replaces the installed
// application folder. systemd starts it as root on the first connection to
// its socket; `--listen PATH` serves a socket of its own instead.
#include "helper.h"
#include "publisher_key.h"
#include "unix_socket.h"
#include "updater_config.h"
#include "user_launch.h"

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>

namespace {

constexpr const char* DefaultConfig = "/etc/zantaro/updater.conf";

int usage() {
    std::cerr << "usage: zantaro-updater [--config FILE] [--listen PATH] | --version\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zantaro;
    std::string configFile = DefaultConfig;
    std::string listenPath;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--version") {
            std::cout << updater::UpdaterVersion << "\n";
            return 0;
        }
        if ((argument == "--config" || argument == "--listen") && i + 1 < argc) {
            (argument == "--config" ? configFile : listenPath) = argv[++i];
            continue;
        }
        return usage();
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::cerr << "RUN UPDATER" << std::endl;

    std::string error;
    const auto config = updater::readUpdaterConfig(configFile, error);
    if (!config) {
        std::cerr << error << std::endl;
        return 1;
    }
    int listenFd = -1;
    if (!listenPath.empty()) {
        // Peers are checked one by one; the socket itself is open to all.
        listenFd = platform::listenUnixSocket(listenPath, 0666, error);
    } else if (const auto passed = platform::socketFromSystemd()) {
        listenFd = *passed;
    } else {
        error = "no socket: start through the systemd socket unit or pass --listen PATH";
    }
    if (listenFd < 0) {
        std::cerr << error << std::endl;
        return 1;
    }
    std::cerr << "BLESS_RUN_1" << std::endl;
    if (config->publicKey.empty()) std::cerr << platform::NoPublisherKey << std::endl;

    platform::SessionLauncher launcher;
    updater::Helper helper(listenFd, *config, {&launcher, platform::systemRename, {}, {}});
    return helper.run();
}
