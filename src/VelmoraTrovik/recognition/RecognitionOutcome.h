#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

#include <optional>

namespace velmora {

// What a final recogniser answers: never an error, always one of these.
struct RecognitionOutcome {
    enum class Kind { text, empty, failed, timeout };
    Kind kind = Kind::empty;
    // Only for `text`, as the engine returned it (not trimmed).
    QString text;

    static RecognitionOutcome makeText(QString text) { return { Kind::text, std::move(text) }; }
    static RecognitionOutcome empty() { return { Kind::empty, {} }; }
    static RecognitionOutcome failed() { return { Kind::failed, {} }; }
    static RecognitionOutcome timeout() { return { Kind::timeout, {} }; }

    bool operator==(const RecognitionOutcome&) const = default;

    // A short message for the user after the recogniser failed or timed
    // out; nothing for `text` and `empty`. `hasFallback`: a live transcript
    // is there to fall back on.
    std::optional<QString> recoveryMessage(AppLanguage language, bool hasFallback) const;
};

// Where an outcome is named. The delivery's engine terminal calls a text
// "ready"; a recogniser's own timing record calls it "text". The other
// kinds read the same in both.
enum class OutcomeNaming { engineTerminal, recognizerTiming };

QString outcomeName(RecognitionOutcome::Kind kind, OutcomeNaming naming);

} // namespace velmora
