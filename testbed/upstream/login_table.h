// The logins one upstream server accepts: the seeded proxies it carries, plus
// any a test adds.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace zantaro::testbed {

class LoginTable {
public:
    void add(const std::string& username, const std::string& password);
    bool accepts(const std::string& username, const std::string& password) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> passwords_;
};

}  // namespace zantaro::testbed
