#pragma once

#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"

#include <chrono>

namespace velmora::test {

using Session = WhisperPersistentSession;
using Stage = Session::FailureStage;
using Kind = WhisperExecutionFailureKind;
using Outcome = WhisperCandidateAttemptOutcome;

// How long a retired server is given to end after SIGTERM before it is killed.
inline constexpr Clock::Duration kTestDrain = std::chrono::milliseconds(300);

} // namespace velmora::test
