// The demo run's sign-in: when ZANTARO_DEMO_EMAIL and ZANTARO_DEMO_PASSWORD
// are set (scripts/run.sh sets them for the testbed's demo account), the
// service is on this machine and no account is signed in, that account signs
// in once the application has started, as the sign-in screen would. Against
// any other service the variables are ignored: an account of the real
// service is never signed in from the environment. Neither value is printed.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace zantaro::shell {

struct DemoAccount {
    QString email;
    QString password;
};

// The account ZANTARO_DEMO_EMAIL and ZANTARO_DEMO_PASSWORD name; nothing
// unless both are set.
std::optional<DemoAccount> demoAccountAsked();

// Whether a demo account may sign in against the service at `serviceUrl`.
bool demoSignInAllowed(const QUrl& serviceUrl);

// True when a demo sign-in was sent.
bool signInDemoAccount(const DemoAccount& account);

}  // namespace zantaro::shell
