#pragma once

#include "VelmoraTrovik/settings/RecognitionCandidateRejectionReason.h"

#include <QString>

#include <optional>
#include <variant>

namespace velmora {

// Why a live segment, or a part of one recognised on its own, gave no text.
struct LongSessionSegmentEmptyReason {
    enum class Kind {
        // The engine returned no text.
        engineEmpty,
        // A looping segment was given up: splitting it made nothing of it, or
        // it looped again on its retry.
        decoderLoopDiscarded,
    };

    Kind kind = Kind::engineEmpty;
    // engineEmpty only: whether the segment held audible input, and its
    // measured loudness (none when the audio could not be read).
    bool inputDetected = false;
    std::optional<float> peakMeanAbs;

    static LongSessionSegmentEmptyReason engineEmpty(bool inputDetected, std::optional<float> peakMeanAbs)
    {
        return { Kind::engineEmpty, inputDetected, peakMeanAbs };
    }
    static LongSessionSegmentEmptyReason decoderLoopDiscarded()
    {
        return { Kind::decoderLoopDiscarded, false, {} };
    }

    // A voiced empty result: the engine heard input and returned nothing.
    bool isVoicedEngineEmpty() const { return kind == Kind::engineEmpty && inputDetected; }

    // The code a segment record stores: "decoder_loop_discarded", or
    // "engine_empty_input_detected=true_peak_mean_abs=0.01234" with exactly
    // five decimals, "unreadable" in place of a missing level.
    QString diagnosticCode() const;

    bool operator==(const LongSessionSegmentEmptyReason&) const = default;
};

// The one result of recognising a live segment or a part of one.
struct LongSessionSegmentOutcome {
    struct Text {
        QString text;
        std::optional<QString> detectedLanguageIdentifier;
        // Whether the next segment may be revised against the end of this
        // one at the audio overlap.
        bool continuesOverlapSeam = false;

        bool operator==(const Text&) const = default;
    };
    struct Empty {
        LongSessionSegmentEmptyReason reason;

        bool operator==(const Empty&) const = default;
    };
    // The language policy rejected the candidate text.
    struct UnresolvedLanguage {
        RecognitionCandidateRejectionReason reason;

        bool operator==(const UnresolvedLanguage&) const = default;
    };
    // The engine's output repeated itself.
    struct DecoderLoop {
        QString message;

        bool operator==(const DecoderLoop&) const = default;
    };
    struct Failed {
        QString message;

        bool operator==(const Failed&) const = default;
    };

    std::variant<Text, Empty, UnresolvedLanguage, DecoderLoop, Failed> value;

    static LongSessionSegmentOutcome text(QString text,
        std::optional<QString> detectedLanguageIdentifier = std::nullopt, bool continuesOverlapSeam = false)
    {
        return { Text { std::move(text), std::move(detectedLanguageIdentifier), continuesOverlapSeam } };
    }
    static LongSessionSegmentOutcome empty(LongSessionSegmentEmptyReason reason)
    {
        return { Empty { reason } };
    }
    static LongSessionSegmentOutcome unresolvedLanguage(RecognitionCandidateRejectionReason reason)
    {
        return { UnresolvedLanguage { reason } };
    }
    static LongSessionSegmentOutcome decoderLoop(QString message)
    {
        return { DecoderLoop { std::move(message) } };
    }
    static LongSessionSegmentOutcome failed(QString message) { return { Failed { std::move(message) } }; }

    template <class T> const T* as() const { return std::get_if<T>(&value); }
    // An empty outcome for a voiced engine-empty reason.
    bool isVoicedEmpty() const
    {
        const Empty* e = as<Empty>();
        return e && e->reason.isVoicedEngineEmpty();
    }

    bool operator==(const LongSessionSegmentOutcome&) const = default;
};

} // namespace velmora
