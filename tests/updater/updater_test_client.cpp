// A stand-in for the application's side of the updater link, copied into
// signed install folders by the tests so that the updater's peer check sees
// a genuine executable. It prints what it receives, one line each:
//   client SOCKET version            asks the version
//   client SOCKET install FROM TO    asks for an install; quits on needExitApp, as the application
//                                    does, or on an error
//   client SOCKET install-and-stay FROM TO
//                                    the same, but stays connected after needExitApp, as an
//                                    application that hangs on its way out, until an error
//   client SOCKET listen             stays connected and prints what arrives
//   client SOCKET mapped-version FILE
//                                    connects, prints "connected", waits for a line on its input,
//                                    maps FILE as a library would be, then asks the version
//   client SOCKET burst COUNT        connects, prints "connected", waits for a line on its input,
//                                    then writes COUNT version requests at once and prints
//                                    "answered N" once COUNT came or the connection ended ("closed")
//   client SOCKET hold COUNT         opens COUNT connections, prints "connected COUNT", waits for a
//                                    line on its input, asks the version on each and prints
//                                    "answered A closed C"
//   client SOCKET knock COUNT        connects COUNT times, one after the other, each until the
//                                    updater closes it, and prints "knocked COUNT"
//   client SOCKET run FILE           never connects, as another account's copy of the application,
//                                    which has nothing to ask: opens FILE, prints "running", waits
//                                    for a line on its input, then prints "read " and what the open
//                                    FILE holds by then
// SOCKET is a path, or "fd:N" for a connection the client was handed.
#include "helper_protocol.h"
#include "unix_socket.h"

#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace zantaro::platform;

void print(const helper::AppMessage& message) {
    switch (message.kind) {
    case helper::AppMessage::Kind::Version: std::cout << "version " << message.text << std::endl; break;
    case helper::AppMessage::Kind::NeedExitApp: std::cout << "needExitApp" << std::endl; break;
    case helper::AppMessage::Kind::Message:
        std::cout << "message " << message.type << " " << message.text << std::endl;
        break;
    default: std::cout << "log " << message.text << std::endl; break;
    }
}

std::string versionRequest() {
    return helper::encodeFrame(helper::encodeRequest(helper::HelperRequest{}));
}

void waitForGo() {
    std::string go;
    std::getline(std::cin, go);
}

// The version messages that arrive until `most` came or the connection ended.
int versionsUntil(int fd, int most, bool& closed) {
    helper::FrameReader reader;
    char buffer[4096];
    int versions = 0;
    while (versions < most) {
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0) {
            closed = true;
            return versions;
        }
        reader.append(std::string_view(buffer, static_cast<size_t>(count)));
        std::string payload;
        while (reader.next(payload) == helper::FrameReader::Status::Frame) {
            const auto message = helper::parseMessage(payload);
            if (message && message->kind == helper::AppMessage::Kind::Version) ++versions;
        }
    }
    return versions;
}

int burst(const std::string& socket, int count) {
    const int fd = connectUnixSocket(socket);
    if (fd < 0) return 1;
    std::cout << "connected" << std::endl;
    waitForGo();
    std::string requests;
    for (int i = 0; i < count; ++i) requests += versionRequest();
    writeAll(fd, requests);
    bool closed = false;
    std::cout << "answered " << versionsUntil(fd, count, closed) << std::endl;
    if (closed) std::cout << "closed" << std::endl;
    return 0;
}

int hold(const std::string& socket, int count) {
    std::vector<int> held;
    for (int i = 0; i < count; ++i) {
        const int fd = connectUnixSocket(socket);
        if (fd < 0) return 1;
        held.push_back(fd);
    }
    std::cout << "connected " << count << std::endl;
    waitForGo();
    int answered = 0, closed = 0;
    for (const int fd : held) {
        bool ended = false;
        // A connection refused at the accept has gone; the write may fail.
        if (writeAll(fd, versionRequest()) && versionsUntil(fd, 1, ended) == 1) {
            ++answered;
        } else {
            ++closed;
        }
    }
    std::cout << "answered " << answered << " closed " << closed << std::endl;
    return 0;
}

int knock(const std::string& socket, int count) {
    for (int i = 0; i < count; ++i) {
        const int fd = connectUnixSocket(socket);
        if (fd < 0) return 1;
        char byte;
        if (::recv(fd, &byte, 1, 0) > 0) return 3;  // nothing but the close was expected
        ::close(fd);
    }
    std::cout << "knocked " << count << std::endl;
    return 0;
}

int runAside(const char* file) {
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    std::cout << "running" << std::endl;
    waitForGo();
    char buffer[4096];
    const ssize_t count = ::pread(fd, buffer, sizeof buffer, 0);
    if (count < 0) return 3;
    std::cout << "read " << std::string_view(buffer, static_cast<size_t>(count)) << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 2 ? argv[2] : "";
    const std::string socket = argc > 2 ? argv[1] : "";
    if ((command == "burst" || command == "hold" || command == "knock") && argc == 4) {
        const int count = std::stoi(argv[3]);
        if (command == "burst") return burst(socket, count);
        return command == "hold" ? hold(socket, count) : knock(socket, count);
    }
    if (command == "run" && argc == 4) return runAside(argv[3]);
    const int fd = socket.rfind("fd:", 0) == 0 ? std::stoi(socket.substr(3)) : connectUnixSocket(socket);
    if (fd < 0) {
        std::cout << "cannot connect" << std::endl;
        return 1;
    }
    helper::HelperRequest request;
    const bool stays = command == "install-and-stay";
    const bool asksVersion = command == "version" || command == "mapped-version";
    if ((command == "install" || stays) && argc == 5) {
        request = {helper::HelperRequest::Kind::InstallToPath, argv[3], argv[4]};
    } else if (command == "listen") {
        std::cout << "connected" << std::endl;
    } else if (command == "mapped-version" && argc == 4) {
        std::cout << "connected" << std::endl;
        std::string go;
        std::getline(std::cin, go);
        const int file = ::open(argv[3], O_RDONLY | O_CLOEXEC);
        if (file < 0 || ::mmap(nullptr, 1, PROT_READ, MAP_PRIVATE, file, 0) == MAP_FAILED) return 3;
    } else if (!asksVersion) {
        return 2;
    }
    if (command != "listen") writeAll(fd, helper::encodeFrame(helper::encodeRequest(request)));

    helper::FrameReader reader;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0) {
            std::cout << "closed" << std::endl;
            return 0;
        }
        reader.append(std::string_view(buffer, static_cast<size_t>(count)));
        std::string payload;
        while (reader.next(payload) == helper::FrameReader::Status::Frame) {
            const auto message = helper::parseMessage(payload);
            if (!message) continue;
            print(*message);
            if (message->kind == helper::AppMessage::Kind::NeedExitApp && !stays) {
                ::close(fd);
                return 0;
            }
            if (asksVersion) return 0;
            if ((command == "install" || stays) && message->kind == helper::AppMessage::Kind::Message) return 0;
        }
    }
}
