#pragma once

#include "VelmoraBase/text/TextRange.h"
#include "VelmoraTrovik/settings/RecognitionLanguageFamily.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <set>

namespace velmora {

enum class LongSessionLanguage;

// What the recogniser is asked to do; only verbatim transcription exists.
enum class RecognitionTask { verbatimTranscription };

// Raw value "verbatimTranscription".
QString toString(RecognitionTask task);
std::optional<RecognitionTask> recognitionTaskFromString(QStringView raw);

// A writing system the letters of a recognised text may use.
enum class RecognitionScript { han, latin };

// Raw values "han", "latin".
QString toString(RecognitionScript script);
std::optional<RecognitionScript> recognitionScriptFromString(QStringView raw);

// A stretch of a candidate text in one detected language.
struct RecognitionLanguageSpan {
    // UTF-16 offsets into the candidate text.
    TextRange utf16Range;
    QString detectedLanguageIdentifier;

    bool operator==(const RecognitionLanguageSpan&) const = default;
};

// One recognised text as an engine delivered it.
struct RecognitionCandidate {
    // Untrimmed.
    QString text;
    // A language tag, or a list of tags, for the whole text.
    std::optional<QString> detectedLanguageIdentifier;
    QList<RecognitionLanguageSpan> languageSpans;
    bool isFinal = false;

    bool operator==(const RecognitionCandidate&) const = default;
};

// The languages and writing systems a session accepts from its recogniser.
struct RecognitionLanguagePolicy {
    RecognitionTask task = RecognitionTask::verbatimTranscription;
    std::set<RecognitionLanguageFamily> allowedLanguageFamilies;
    std::set<RecognitionScript> allowedScripts;

    // The one policy of a long session: Chinese with Han and Latin letters,
    // English with Latin letters, or both for a mixed session.
    static RecognitionLanguagePolicy forSession(LongSessionLanguage language);

    bool operator==(const RecognitionLanguagePolicy&) const = default;
};

} // namespace velmora
