#pragma once

#include <QString>

#include <functional>

#include <sys/types.h>

namespace velmora::test {

// The account a test runs as when root's privileges are dropped: "nobody",
// or uid and gid 65534 where the system has no such entry.
struct UnprivilegedAccount {
    QString name;
    uid_t uid;
    gid_t gid;
};
UnprivilegedAccount unprivilegedAccount();

// Runs `body` as an account to which file modes apply, for the cases that
// need a file or folder the test process cannot read or write. Root reads
// and writes whatever the mode says, so such a case proves nothing as root.
//
// When the process is not root, `body` simply runs here. As root, the test
// program runs again in a fresh process limited to this one test, started
// as unprivilegedAccount() (no supplementary groups, real, effective and
// saved ids all changed), and its failures are reported here as failures
// of this test, each with its own file and line; a skip there skips this
// test. `body` does not run in this process then.
//
// A fresh program rather than a fork of this one: this process has Qt's
// threads, and a forked copy of it could hang on a lock one of them held.
// The second process starts with its own event loop and its own temporary
// home (ScopedTestHome), made inside a folder that belongs to the account.
// So:
// - everything in the test before the call runs again there, as the
//   account: fixtures, temporary folders and files it makes are the
//   account's own, and need no chown. Keep that part to what an ordinary
//   user can do, and make this the test's only call of it;
// - what the test reads from outside (the test program, its libraries,
//   the source tree's fixtures) must be reachable by the account: every
//   folder above it searchable by others, the files readable by others;
// - the account has no home; its runtime folder /run/user/<uid> is made
//   for it where missing and kept, as a login would, so code that keeps
//   shared locks in the account's own folders finds a place for them;
// - nothing done in this process after the call is seen there.
void runUnprivileged(const std::function<void()>& body);

// The same over files of another owner, which an account cannot make for
// itself: as root, `prepare` first fills a folder of root's (in the system's
// temporary folder, searchable by everyone: what the account is to change
// there `prepare` opens to it by its modes), and then `body` runs with that
// folder's path in the second process, as the account. Not root, the case is
// skipped: no file of another owner can be made here.
void runUnprivilegedOverRootsFiles(
    const std::function<void(const QString&)>& prepare, const std::function<void(const QString&)>& body);

// Whether this process is the second one runUnprivileged started.
bool inUnprivilegedRun();

} // namespace velmora::test
