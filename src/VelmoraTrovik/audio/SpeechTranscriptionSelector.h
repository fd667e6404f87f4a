#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// Turns the user's custom recognition phrases into the contextual hints the
// speech recogniser accepts, followed, for Chinese, by common function words.
class SpeechTranscriptionSelector {
public:
    // Longest phrase, in user-perceived characters, worth passing as a hint.
    static constexpr qsizetype kMaxPhraseLength = 40;

    // The built-in Chinese hints, in the order they are offered.
    static const QStringList& defaultChineseContextualHints();

    // Splits the free text at ",", "，", ";", newline and tab; trims the
    // pieces and drops empty ones. Order and duplicates stay.
    static QStringList parseUserPhrases(const QString& text);

    // The user's phrases first, then (for a locale starting with "zh", in any
    // letter case) the built-in hints in the room that is left; duplicates
    // regardless of letter case and phrases longer than kMaxPhraseLength are
    // left out. At most `maxCount` phrases.
    static QStringList contextualStrings(
        const QStringList& userPhrases, const QString& recognitionLanguage, qsizetype maxCount);
};

} // namespace velmora
