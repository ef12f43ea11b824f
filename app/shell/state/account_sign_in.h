// What every way of signing in does once the service has answered with an
// account: keeps the account and its tokens, hands the tokens to the core so
// the user's ports work at once, asks for the user record and announces the
// sign-in with "onLogin".
#pragma once

#include "service/models/account_models.h"

namespace zantaro::shell {

// A reply without both tokens signs nobody in: nothing is stored and the
// answer is false.
bool acceptSignIn(const models::AuthResult& result);

}  // namespace zantaro::shell
