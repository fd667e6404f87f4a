// A Whisper model download's identity sidecar (".identity.part") as a crash
// or another copy left it: what reads writes back and reads again as the
// same identity, which the download then compares with the model's own.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/engines/whisper/WhisperModelIntegrity.h"

using Identity = velmora::WhisperModelIntegrity::Identity;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(whisper_model_sidecar)
{
    const auto identity = Identity::fromJson(input.toByteArray());
    if (!identity)
        return;
    const auto reread = Identity::fromJson(identity->toJson());
    require(reread.has_value(), "a written identity reads back");
    require(*reread == *identity, "a written identity reads back the same");
}
