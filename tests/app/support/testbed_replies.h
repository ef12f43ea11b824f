// Scripted answers of the testbed's service routes, as the application's
// tests set them up.
#pragma once

#include "testbed/testbed.h"

#include <chrono>
#include <string>

namespace zantaro::test {

// The next `times` requests to `path` get this reply instead of the route's.
inline void scriptReply(testbed::Testbed& testbed, const char* path, int status, std::string body,
                        std::string contentType = "application/json", int times = 1) {
    testbed::RestRule rule;
    rule.path = path;
    rule.times = times;
    rule.kind = testbed::RestRule::Kind::RawBody;
    rule.status = status;
    rule.body = std::move(body);
    rule.contentType = std::move(contentType);
    testbed.faults().addRestRule(rule);
}

// The next request to `path` is answered normally, `delay` late.
inline void delayNext(testbed::Testbed& testbed, const char* path, std::chrono::milliseconds delay) {
    testbed::RestRule rule;
    rule.path = path;
    rule.times = 1;
    rule.kind = testbed::RestRule::Kind::Normal;
    rule.delay = delay;
    testbed.faults().addRestRule(rule);
}

// The next request to `path` is never answered.
inline void hangNext(testbed::Testbed& testbed, const char* path) {
    testbed::RestRule rule;
    rule.path = path;
    rule.times = 1;
    rule.kind = testbed::RestRule::Kind::Hang;
    testbed.faults().addRestRule(rule);
}

}  // namespace zantaro::test
