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
// SOCKET is a path, or "fd:N" for a connection the client was handed.
#include "helper_protocol.h"
#include "unix_socket.h"

#include <iostream>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 2 ? argv[2] : "";
    const std::string socket = argc > 2 ? argv[1] : "";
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
