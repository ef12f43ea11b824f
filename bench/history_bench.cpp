// How long the API history takes to read a busy day's log (50,000 requests)
// and how long the interface thread ever waits meanwhile: a 5 ms timer on the
// main thread records its longest gap while the read runs elsewhere. Prints
// the times; asserts nothing.
#include "api/api_history_view_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

// Writes 50,000 JSON lines to a temporary log, builds the view model on it and reports three
// figures: how long the constructor took, when `loaded` fired, and the longest gap between 5 ms
// timer ticks.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    constexpr int kLines = 50000;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("zantaro_history.log"));
    {
        QFile log(path);
        if (!log.open(QIODevice::WriteOnly)) return 1;
        for (int i = 0; i < kLines; ++i) {
            // %1 cycles through 250 values, so the addresses and ids repeat every 250 lines; %2
            // grows by 1000 per line.
            log.write(QStringLiteral(R"({"request":{"url":"/api/proxy?num=2&country=US","method":"GET"},)"
                                     R"("response":{"status_code":200,"body":"127.0.0.1:60000\n127.0.0.1:60001",)"
                                     R"("content_type":"text/plain; charset=utf-8"},"source":"manual",)"
                                     R"("proxies":[{"region":"Texas","publicIp":"203.0.113.%1","city":"Austin",)"
                                     R"("ip":"198.51.100.7","proxyId":"p-%1","id":"i-%1"},{"region":"Ohio",)"
                                     R"("publicIp":"203.0.113.9","city":"Columbus","ip":"198.51.100.8",)"
                                     R"("proxyId":"q-%1","id":"j-%1"}],"request_time":%2})")
                          .arg(i % 250)
                          .arg(1765700000000LL + i * 1000LL)
                          .toUtf8() +
                      '\n');
        }
    }

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });

    clock.start();
    zantaro::api::ApiHistoryViewModel model(path, nullptr);
    const qint64 returned = clock.elapsed();
    // The gap is measured from the moment the constructor returned, so time spent inside the
    // constructor shows only in `returned`.
    lastTick = returned;
    ticker.start();
    // Timer ticks arrive only while app.exec runs the event loop, so longestGap covers the stretch
    // from the constructor's return until `loaded`; that handler prints the figures and quits.
    QObject::connect(&model, &zantaro::api::ApiHistoryViewModel::loaded, &app, [&] {
        std::printf("history_bench: %d lines, %d rows\n", kLines, model.rowCount());
        std::printf("  loadHistory returned after   %lld ms\n", static_cast<long long>(returned));
        std::printf("  rows on screen after         %lld ms\n", static_cast<long long>(clock.elapsed()));
        std::printf("  longest interface-thread gap %lld ms (timer every 5 ms)\n", static_cast<long long>(longestGap));
        app.quit();
    });
    return app.exec();
}
