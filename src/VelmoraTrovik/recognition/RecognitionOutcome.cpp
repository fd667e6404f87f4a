/*
 * Gives an outcome its two outward forms: a message for the user and a name for the records. The
 * message is put together from three texts, and the name depends on where it is written.
 */
#include "VelmoraTrovik/recognition/RecognitionOutcome.h"

#include "VelmoraTrovik/recognition/RecognitionTexts.h"

namespace velmora {

std::optional<QString> RecognitionOutcome::recoveryMessage(AppLanguage language, bool hasFallback) const
{
    QString head;
    if (kind == Kind::failed)
        head = RecognitionTexts::fullTranscriptionFailed(language);
    else if (kind == Kind::timeout)
        head = RecognitionTexts::fullTranscriptionTimedOut(language);
    else
        return std::nullopt;
    const QString middle = hasFallback ? RecognitionTexts::liveTextMayBeIncomplete(language)
                                       : RecognitionTexts::noFullTextAvailable(language);
    const QString tail = RecognitionTexts::canRecordAgain(language);
    // The parts carry their own joining marks, so nothing goes between them: a failure with live
    // text reads "Full transcription failed. Live text may be incomplete. You can record again."
    return head + middle + tail;
}

QString outcomeName(RecognitionOutcome::Kind kind, OutcomeNaming naming)
{
    switch (kind) {
    case RecognitionOutcome::Kind::text:
        return naming == OutcomeNaming::engineTerminal ? QStringLiteral("ready") : QStringLiteral("text");
    case RecognitionOutcome::Kind::empty:
        return QStringLiteral("empty");
    case RecognitionOutcome::Kind::failed:
        return QStringLiteral("failed");
    case RecognitionOutcome::Kind::timeout:
        return QStringLiteral("timeout");
    }
    return QStringLiteral("failed");
}

} // namespace velmora
