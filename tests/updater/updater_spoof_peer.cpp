// A peer that is not the application but passes for it at the accept:
//   spoof SOCKET CLIENT PROGRAM [ARGUMENTS...]
// connects to the updater's socket and forks. The parent then runs PROGRAM
// (the genuine application), so the pid the kernel recorded at connect time
// runs genuine code by the time the updater looks; the child keeps the
// connection, waits for a line on its input and hands the connection to
// CLIENT (the test client, "fd:N version"), which asks for the version and
// prints what it hears.
#include "unix_socket.h"

#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const int fd = zantaro::platform::connectUnixSocket(argv[1]);
    if (fd < 0) {
        std::cout << "cannot connect" << std::endl;
        return 1;
    }
    if (::fork() != 0) {
        std::vector<char*> arguments(argv + 3, argv + argc);
        arguments.push_back(nullptr);
        ::execv(arguments[0], arguments.data());
        return 127;
    }
    std::string go;
    std::getline(std::cin, go);
    ::fcntl(fd, F_SETFD, 0);
    std::string handed = "fd:" + std::to_string(fd);
    std::string version = "version";
    char* arguments[] = {argv[2], handed.data(), version.data(), nullptr};
    ::execv(argv[2], arguments);
    return 127;
}
