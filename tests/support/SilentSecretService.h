#pragma once

#include <functional>

namespace velmora::test {

// Runs `body` against a keyring that never answers, as a locked one that
// waits for a password nobody types: a Secret Service on a private session
// bus that takes every call to "org.freedesktop.secrets" and replies to none.
//
// The process's session bus is chosen once, at its first use, so the test
// program runs again in a fresh process limited to this one test, its
// session bus a dbus-daemon of its own that this process starts and stops;
// `body` runs there, after the stand-in took its name, and that process's
// failures fail this test. Everything in the test before the call runs there
// too. Skips where the machine has no dbus-daemon.
void runWithSilentKeyring(const std::function<void()>& body);

} // namespace velmora::test
