// The bridge to the proxy core: one method per call of the core's C
// interface. Each writes its "[Core] ..." line, a debug line (the terminal
// says the event in words, whoever caused it), hands texts over as fresh
// UTF-8 buffers that it frees right after the call, and returns what the core
// answered. It also owns the data file's path and the once-per-run restore.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace zantaro::shell {

enum class PortTestOutcome : uint8_t { failed = 0, passed = 1, notRunning = 2 };

// The address format as the core is handed it: "127.0.0.1:" crosses as ":",
// which the core listens on as loopback and writes so in its replies.
QString coreAddressFormat(const QString& ipFormat);

class SZantaroCore {
public:
    static SZantaroCore& shared();

    // The core's data file, "CORESQ" in the data folder (created 0700).
    QString coreSQPath() const { return coreSQPath_; }
    bool isRestore() const { return isRestore_.load(); }

    void setSaveFile(const QString& path);
    // Restores the data file once per run; later calls only print their line.
    void restoreData(const QString& path);
    // The forwards were stopped with their data file kept aside (an expired
    // session): the next restore reads the file again.
    void allowRestoreAgain() { isRestore_ = false; }
    void setApiHostURL(const QString& url);
    void setApiToken(const QString& access, const QString& refresh, const QString& deviceInfo);
    void setCountryCode(const QString& code);
    // The format crosses as coreAddressFormat() makes it; the techs as "sock" or "http".
    bool setSetting(qint64 startPort, qint64 portCount, const QString& ipFormat, bool clientTechSocks,
                    bool serverTechSocks);
    // The range the core holds (0 ports while it holds none) and why the last
    // range handed over is not it ("" once one handed over is held).
    struct PortRange {
        qint64 start = 0;
        qint64 count = 0;
        QString refused;
    };
    PortRange portRange();
    qint64 enableAutoRenew(bool enabled);
    qint64 setRenewSetting(qint64 rateLimitSeconds, qint64 countLimit);
    bool startTcpComunicate(qint64 port, const QString& token);
    // The app channel's listener moved: the core's next link connects there.
    void moveTcpComunicate(qint64 port);
    // The ports of the forwards the data file keeps, which the core takes
    // back at its next restore.
    std::vector<int64_t> savedPorts();
    bool createLocal(qint64 port, const QString& proxyId, const QString& clientCountryCode, const QString& plan);
    bool createListLocal(const QString& key, const QString& countryCode, const QString& state, const QString& city,
                         const QString& isp, const QString& zip, const QString& plan, qint64 number);
    bool createListLocalV2(const QString& key, const QString& countryCode, const QString& state, const QString& city,
                           const QString& isp, const QString& zip, const QString& plan, qint64 number, qint64 listMode);

    // The forward records as a JSON array ("[]" when the core has none).
    QString getListForward();
    // The saved forwards that wait for their port, as a JSON array ("[]"
    // when none waits).
    QString waitingForwards();
    // The saved forward that waits for `port` alone, as a list of it ("[]"
    // when none waits there): what the one port costs, however many wait.
    QString waitingForwardAt(qint64 port);
    void stopAll();
    bool checkFreePort(qint64 port);
    bool isInstanceRunning(qint64 port);
    bool killInstance(qint64 port);
    // Ends the forwards of every port given and saves the data file once.
    bool killInstances(const std::vector<int64_t>& ports);
    void killPort(qint64 port);
    // The one process listening on the port, 0 when there is none or several.
    qint64 pidByPort(qint64 port);
    // Whether the configured port range can be held; blocks while it tests.
    bool testEnv();
    // Starts the local API on `port`; from another port, the API has the new
    // one before it lets the old one go, and keeps the old one where the new
    // one cannot be had.
    bool startHttp(qint64 port);
    // Starts the local API unless the core serves it on `port` already.
    bool startHttpUnlessServing(qint64 port);
    // Stops serving; the core keeps the port for the next start there.
    void stopHttp();
    // Where the local API stands, as the core says (GetHttpState, and the
    // app channel's report of every change).
    struct HttpState {
        qint64 port = 0;      // where it serves; 0 when it does not
        QString address;      // "127.0.0.1:10101", or empty
        qint64 waits = 0;     // the port it waits for, or 0
        QString why;          // why the last start or move did not get its port
        qint64 asked = 0;     // the port that start or move asked for; 0 with no `why`
        // While a move of its port to the address the format names waits:
        // where its sockets are, serving or not, and that address.
        QString movesFrom;
        QString movesTo;
        quint64 version = 0;  // counts the core's changes: the newer of two reads
        bool operator==(const HttpState&) const = default;
        // The core's JSON object; a text that is none reads as nothing served.
        static HttpState fromJson(const QByteArray& json);
    };
    HttpState httpState();
    void updateAuth(bool enabled, const QString& user, const QString& password);
    void setNewProtocol(bool enabled);
    // The core writes its data file no more: every forward stays in it for
    // the next start (the way out of the application; never a sign-out).
    void safeExit();

    // Port tests. The callback runs on the main thread with the index and
    // the outcome; returning true stops the page's tests not yet started.
    using PortTestCallback = std::function<bool(qint64 index, PortTestOutcome outcome)>;
    // Tests one page of five forwarded ports (indexes 5 x page to 5 x page + 4)
    // from a background thread, which it blocks. True when the whole page was
    // tested; false when the page passed the last index `total` - 1 (the tests
    // started go on and report later) or a callback stopped it.
    bool testProxies(qint64 startPort, qint64 page, qint64 total, PortTestCallback callback);

    // Clears the API history; `completion` runs on the main thread a second later.
    void cleanHistory(std::function<void()> completion);
    void cleanHistoryInBackground(std::function<void()> completion);

    // As at a start: the data file in the data folder named now, never
    // restored, no local API served. A process's tests each start with a
    // folder of their own.
    void resetForTesting();

private:
    SZantaroCore();
    void useDataFolder();
    struct PageTests;
    void testProxy(qint64 startPort, qint64 index, PageTests& page);

    QString coreSQPath_;
    std::atomic<bool> isRestore_{false};
};

}  // namespace zantaro::shell
