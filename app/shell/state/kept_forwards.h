// The forwards of an account whose session expired (not signed out by the
// user): the core's data file as it was, kept beside it under the account's
// key until that account signs in again, when it becomes the core's data
// file once more and is restored. Another account's sign-in leaves it where
// it is. Called on the ordered core-call thread.
#pragma once

#include "models/account_models.h"

#include <QString>

namespace zantaro::shell::kept_forwards {

// "id:<n>" or "email:<address>"; empty when the record names neither.
QString ownerKey(const models::AuthUser& user);

// Copies `dataFile` aside for `owner` (0600), replacing what was kept
// before. Nothing for an empty owner or a missing data file.
void keep(const QString& dataFile, const QString& owner);

// When the kept file is `owner`'s: it replaces `dataFile` and the answer is
// true. Otherwise nothing changes.
bool takeBack(const QString& dataFile, const QString& owner);

}  // namespace zantaro::shell::kept_forwards
