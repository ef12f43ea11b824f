// A stand-in for the proxy core's C interface that records every call with
// copies of its arguments and answers as a test tells it. It can also play
// the core's side of the app channel.
//
// Its functions are weak symbols: a test that also links the real core gets
// the core's function wherever the core has one, and the fake's elsewhere.
#pragma once

#include "app/support/channel_peer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zantaro::test {

struct CoreText {
    std::string text;    // the bytes the core would copy (pointer + length)
    int64_t length = 0;  // the length passed
    const void* buffer = nullptr;
    bool fourZeroBytes = false;  // the four bytes after the text were zero
};

struct CoreCall {
    std::string name;
    std::vector<CoreText> texts;   // text arguments, in order
    std::vector<int64_t> numbers;  // integer and flag arguments, in order
    std::thread::id thread;        // the thread that made the call
};

class FakeCore {
public:
    static FakeCore& instance();

    // Forgets every call and answer, and ends a channel it played.
    void reset();

    std::vector<CoreCall> calls() const;
    std::vector<CoreCall> callsTo(const std::string& name) const;
    std::vector<std::string> callNames() const;

    // The answer of a function that returns a flag or a number (1 when unset).
    void setResult(const std::string& name, int64_t result);
    // GetListForward's text; nothing makes it return a null pointer.
    void setForwardList(std::optional<std::string> text);
    // The last block GetListForward handed out.
    const void* lastForwardListBlock() const;
    // GetWaitingForwards' text ("null" unless set); GetWaitingForward gives
    // its entry for the port asked, as a list of one, or "null".
    void setWaitingForwards(std::string text);
    // How many times the whole list was read (GetWaitingForwards is not
    // recorded: every rebuild of the port table reads it).
    size_t waitingListReads() const;
    void setInstanceRunning(int64_t port, bool running);
    // GetHttpState's text. Unless set, it follows the starts and stops as
    // the core's does: the port of the last start that served, 0 after a
    // stop (StopHTTP, StopAll) or a start on that port that failed.
    void setHttpState(std::string text);
    // StartHTTP's and StopHTTP's mark on that state.
    void apiStarted(int64_t port, bool served);
    void apiStopped();
    // CheckFreePort's answer for one port (the "CheckFreePort" result when
    // unset); while held, CheckFreePort waits.
    void setPortFree(int64_t port, bool free);
    void holdCheckFreePort(bool hold);
    // TestHost's answer per port (false when unset); while held, TestHost waits.
    void setTestHostResult(int64_t port, bool passed);
    void holdTestHost(bool hold);
    // While held, list forwards (CreateListLocalHost, V2) wait, as the core's
    // do while the service answers.
    void holdListForwards(bool hold);

    // When on, Comunicate connects to the listener and sends the auth packet
    // with the token, as the core does.
    void setConnectOnComunicate(bool connect);
    ChannelPeer& channel() { return channel_; }

    // Hooks of the C functions.
    void record(CoreCall call);
    int64_t result(const std::string& name) const;
    char* forwardListBlock();
    char* waitingForwardsBlock();
    char* waitingForwardBlock(int64_t port) const;
    char* httpStateBlock() const;
    bool instanceRunning(int64_t port) const;
    bool checkFreePort(int64_t port);
    bool testHost(int64_t port);
    void waitWhileListForwardsHeld();
    void comunicate(int64_t port, const std::string& token);

private:
    FakeCore() = default;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::vector<CoreCall> calls_;
    std::map<std::string, int64_t> results_;
    std::optional<std::string> forwardList_ = "null";
    const void* lastForwardListBlock_ = nullptr;
    std::string waitingForwards_ = "null";
    size_t waitingListReads_ = 0;
    std::optional<std::string> httpState_;
    int64_t servedApiPort_ = 0;
    std::map<int64_t, bool> running_;
    std::map<int64_t, bool> freePorts_;
    bool holdCheckFreePort_ = false;
    std::map<int64_t, bool> testResults_;
    bool holdTestHost_ = false;
    bool holdListForwards_ = false;
    bool connectOnComunicate_ = false;
    ChannelPeer channel_;
};

}  // namespace zantaro::test
