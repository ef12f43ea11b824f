/*
 * Keeps one process-wide pointer to the installed ServiceHost and forwards each client call to it.
 * While no host is installed, lines are dropped and the text queries return an empty string. The
 * release store pairs with the acquire loads, so a thread that sees the pointer also sees the host
 * as it was built.
 */
#include "service/service_host.h"

#include <atomic>

namespace zantaro::service {
namespace {

// Set once at start-up, read from the main thread and the cache's workers.
std::atomic<const ServiceHost*> installed{nullptr};

}  // namespace

void setServiceHost(const ServiceHost* host) {
    // Release, so whatever the host set up before this call is visible to any thread whose acquire
    // load reads the pointer.
    installed.store(host, std::memory_order_release);
}

QString hostDeviceInfoJson() {
    const auto* host = installed.load(std::memory_order_acquire);
    return host ? host->deviceInfoJson() : QString();
}

void logLine(const QString& line) {
    if (const auto* host = installed.load(std::memory_order_acquire)) host->logLine(line);
}

void debugLine(const QString& line) {
    if (const auto* host = installed.load(std::memory_order_acquire)) host->debugLine(line);
}

void logStateLine(const QString& subject, const QString& state, const QString& line) {
    if (const auto* host = installed.load(std::memory_order_acquire)) host->logStateLine(subject, state, line);
}

QString fallbackText(FallbackText kind) {
    const auto* host = installed.load(std::memory_order_acquire);
    return host ? host->fallbackText(kind) : QString();
}

}  // namespace zantaro::service
