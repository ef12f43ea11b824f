/*
 * Keeps username-to-password pairs under one mutex; adding a username again replaces its password,
 * and accepts needs an exact match of both.
 */
#include "testbed/upstream/login_table.h"

namespace zantaro::testbed {

void LoginTable::add(const std::string& username, const std::string& password) {
    std::lock_guard lock(mutex_);
    passwords_[username] = password;
}

bool LoginTable::accepts(const std::string& username, const std::string& password) const {
    std::lock_guard lock(mutex_);
    auto it = passwords_.find(username);
    return it != passwords_.end() && it->second == password;
}

}  // namespace zantaro::testbed
