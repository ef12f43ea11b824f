// A process that ends while a request of the service client is still being
// made, as the application does when its window closes during a refresh:
// the application object goes, then the process exits. Prints how many of
// the network manager's threads still ran once the application object had
// gone, whether the manager went while the application still stood (its
// thread's last events need one), and whether a request asked for after
// that failed at once; exits 0 only when all three are as they should be.
//
// Usage: http_client_exit_child <URL that never answers>
#include "service/http_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// The threads of this process that the network manager started.
int networkThreads() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        count += name.starts_with("QNetworkAccess");
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    auto* app = new QCoreApplication(argc, argv);
    // Never deleted, as the application's own client is not.
    auto* client = new zantaro::service::HttpClient;
    client->send({zantaro::service::HttpMethod::get, QUrl(QString::fromLocal8Bit(argv[1])), {}, {}}, [](auto) {});
    QElapsedTimer waited;
    waited.start();
    while (networkThreads() == 0 && waited.elapsed() < 10'000) app->processEvents(QEventLoop::AllEvents, 20);
    if (networkThreads() == 0) {
        std::printf("the request never started\n");
        return 3;
    }
    auto* manager = app->findChild<QNetworkAccessManager*>();
    if (!manager) {
        std::printf("no network manager belongs to the application\n");
        return 4;
    }
    bool wentWithApplication = false;
    QObject::connect(manager, &QObject::destroyed,
                     [&wentWithApplication] { wentWithApplication = QCoreApplication::instance() != nullptr; });
    delete app;
    std::printf("the manager went while the application stood: %s\n", wentWithApplication ? "yes" : "no");
    // A joined thread leaves the process's list a moment later.
    for (int i = 0; i < 100 && networkThreads() > 0; ++i) ::usleep(20'000);
    const int left = networkThreads();
    std::printf("network threads left: %d\n", left);
    // A request asked for once the application has gone fails at once.
    bool failed = false;
    client->send({zantaro::service::HttpMethod::get, QUrl(QString::fromLocal8Bit(argv[1])), {}, {}},
                 [&failed](auto outcome) { failed = !outcome; });
    std::printf("a later request failed at once: %s\n", failed ? "yes" : "no");
    return left == 0 && failed && wentWithApplication ? 0 : 1;
}
