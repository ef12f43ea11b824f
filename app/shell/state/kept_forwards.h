// The forwards of an account whose session expired (not signed out by the
// user): the core's data file as it was, with its copies (".back", the
// previous good content, and ".rejected", what a restore could not bring
// back), kept beside it under the account's own name until that account
// signs in again, when they become the core's data file and copies once
// more and are restored, or signs out, when they go. Each account's kept
// forwards stay apart from every other's, and a copy never stays beside the
// data file for the next account: a restore falls back to ".back" when the
// data file cannot be read, and must never bring one account's forwards
// into another's session. Called on the ordered core-call thread.
#pragma once

#include "service/models/account_models.h"

#include <QString>

#include <filesystem>

namespace zantaro::shell::kept_forwards {

// "id:<n>" or "email:<address>"; empty when the record names neither.
QString ownerKey(const models::AuthUser& user);

// Where `owner`'s kept data file lies; its copies add ".back" and ".rejected".
std::filesystem::path keptFile(const QString& dataFile, const QString& owner);

enum class Keeping {
    Kept,           // the data file and its copies are set aside for the owner
    NothingToKeep,  // there was no data file: no forward to keep
    NoOwner,        // the account's record names no id or e-mail: nothing kept
    Failed,         // the data file could not be written aside
};

// Before the core stops an expired session's forwards: the data file and its
// copies are set aside for `owner` (0600), in place of what was kept for it
// before; what other accounts have kept stays.
Keeping keep(const QString& dataFile, const QString& owner);

// After the core stopped a session's forwards and wrote its emptied data
// file: the copies beside it are the ended session's (the stop itself made
// ".back" of its forwards), never the next one's, and are removed.
void dropCopies(const QString& dataFile);

// A sign-out by `owner`: what was kept for it goes too.
void forget(const QString& dataFile, const QString& owner);

// Whether forwards are kept for any account (an earlier version's single
// kept file included).
bool anyKept(const QString& dataFile);

// When forwards are kept for `owner`: they and their copies replace the
// data file and its copies, and the answer is true. Otherwise nothing
// changes.
bool takeBack(const QString& dataFile, const QString& owner);

}  // namespace zantaro::shell::kept_forwards
