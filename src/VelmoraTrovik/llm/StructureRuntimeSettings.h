#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraTrovik/llm/StructureRuntimeConfig.h"

#include <QCoro/QCoroTask>

namespace velmora {

class AppSettings;

// The structure runtime configurations built from the settings, computed
// afresh from the stored values at every call.

// The configuration of short-dictation structuring. Writes nothing. With
// the online provider it waits for the keyring's answer on the calling
// thread: the main thread takes one of the two below instead.
StructureRuntimeConfig structureRuntimeConfig(const AppSettings& settings);

// The same, its cloud API key read on a worker, so the calling thread's event
// loop turns while the keyring is asked. When `cancel` ends the wait first,
// the configuration holds no key (and does not call it unreadable). The
// settings must outlive the read: the worker asks their key store.
QCoro::Task<StructureRuntimeConfig> structureRuntimeConfigReadingKeyAside(
    const AppSettings& settings, CancellationToken cancel);

// The same without any cloud API key, for what uses only the local server's
// parts: never asks the keyring.
StructureRuntimeConfig localStructureRuntimeConfig(const AppSettings& settings);

// The configuration of long-session model calls: the short-dictation one,
// with the long-session models and cloud connection when separate
// long-session models are on. Seeds the long-session cloud connection first
// in that case, so it may write. With the online provider it waits for the
// keyring's answer on the calling thread: the main thread takes one of the
// two below instead.
StructureRuntimeConfig longSessionStructureRuntimeConfig(AppSettings& settings);

// The same, its seeding and its cloud API key done on a worker, so the
// calling thread's event loop turns while the keyring is asked; nothing
// leaves the calling thread with a local provider. When `cancel` ends the
// wait first, the configuration holds no key (and does not call it
// unreadable). The settings must outlive the read.
QCoro::Task<StructureRuntimeConfig> longSessionStructureRuntimeConfigReadingKeyAside(
    AppSettings& settings, CancellationToken cancel);

// The same without any cloud API key and without seeding, for what reads
// only the models, addresses and time limits: never asks the keyring and
// writes nothing. A long-session cloud connection not seeded yet reads as
// it is stored.
StructureRuntimeConfig longSessionStructureRuntimeConfigWithoutKey(const AppSettings& settings);

// The long-session cloud API key a provider's text may quote back, to be
// masked in it: the key of the long-session scope as this session last had
// it. Never asks the keyring: a key that was sent was read first.
std::optional<QString> longSessionCloudAPIKeyToMask(const AppSettings& settings);

// Whether a finished long-session transcript is cleaned by the language model
// on its own: the stored clean-up policy, and whether the effective
// long-session provider is usable. Only "always" with the online provider
// needs to know that a key is saved: that key is read on a worker as above,
// and the event loop of the calling thread turns meanwhile.
QCoro::Task<bool> shouldAutoCleanLongSessionTranscript(AppSettings& settings, CancellationToken cancel);

} // namespace velmora
