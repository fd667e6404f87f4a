#pragma once

#include <QString>

namespace velmora {

// Why a delivery fell back from the selected recogniser's text, named where
// it happens: no audio, a capture confirmed silent, the engine giving
// nothing, failing or timing out, the raw-delivery wait running out, or
// none of these (the live transcript by default).
enum class DeliveryFallback {
    streaming,
    noAudio,
    silentCapture,
    engineEmpty,
    engineFailed,
    engineTimeout,
    rawWaitExpired,
};

} // namespace velmora
