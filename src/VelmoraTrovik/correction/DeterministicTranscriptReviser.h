#pragma once

#include "VelmoraBase/text/TextRange.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <span>

namespace velmora {

class ASRPronunciationLexicon;

// Puts glossary terms that were recognised with the right letters but the
// wrong shape back to their glossary spelling: split by spaces or dots, two
// letters spelled apart beside Chinese, or Han characters that sound like the
// term's. A snapshot does all preparation once; revising is then lookups.
// Everything here is a pure function over values, safe from any thread. The
// overloads without a lexicon read the process-wide pronunciation lexicon.
struct DeterministicTranscriptReviser {
    // Separator, short-acronym and phonetic matches, two-character cores.
    static inline const QString kGlossaryPolicyVersion = QStringLiteral("term-glossary-v2");
    // Separator matches only, three-character cores.
    static inline const QString kSeparatorPolicyVersion = QStringLiteral("term-separator-v1");
    static constexpr qsizetype kMaximumTermCharacters = 120;

    struct TermEntry {
        QString term;
        // The separator-free folded core, or the phonetic signature.
        QString core;
        // Letters and numbers of the core, or phonetic units.
        qsizetype coreCharacterCount = 0;

        bool operator==(const TermEntry&) const = default;
    };

    // One character of analysed text; the sound is "a:" plus the folded
    // character for ASCII letters and digits, "h:" plus the syllable for Han.
    struct PhoneticUnit {
        QString character;
        TextRange range;
        std::optional<QString> sound;

        bool operator==(const PhoneticUnit&) const = default;
    };
    using PhoneticRun = QList<PhoneticUnit>;

    struct RepairDescriptor {
        QString signature;
        qsizetype unitCount = 0;

        bool operator==(const RepairDescriptor&) const = default;
    };

    struct GlossarySnapshot {
        // One representative per folded term, in code-point order.
        QStringList terms;
        QString policyVersion;
        // Only cores and signatures claimed by exactly one term are kept.
        QHash<QString, TermEntry> uniqueEntriesByCore;
        qsizetype maximumCoreCharacters = 0;
        QHash<QString, TermEntry> uniquePhoneticEntries;
        QSet<qsizetype> phoneticCoreLengths;

        // No terms under the glossary policy.
        GlossarySnapshot();
        GlossarySnapshot(const QStringList& terms, const QString& policyVersion);
        GlossarySnapshot(
            const QStringList& terms, const QString& policyVersion, const ASRPronunciationLexicon& lexicon);

        bool operator==(const GlossarySnapshot&) const = default;
    };

    enum class EditReason { exactGlossarySeparatorMatch, exactGlossaryPhoneticMatch };

    // One replacement; offsets are UTF-16 units of the input text.
    struct Edit {
        QString source;
        QString replacement;
        qint64 sourceUTF16Offset = 0;
        qint64 sourceUTF16Length = 0;
        EditReason reason = EditReason::exactGlossarySeparatorMatch;
        QString policyVersion;

        bool operator==(const Edit&) const = default;

        QJsonObject toJson() const;
        // Nothing when a key is missing, of another type, or the reason is unknown.
        static std::optional<Edit> fromJson(const QJsonObject& object);
    };

    struct Result {
        QString text;
        // In text order, never overlapping.
        QList<Edit> edits;

        bool operator==(const Result&) const = default;
    };

    struct FoldedCore {
        QString text;
        qsizetype characterCount = 0;

        bool operator==(const FoldedCore&) const = default;
    };

    // Letters and numbers folded one character at a time, dots and white
    // space other than line breaks skipped; nothing when any other character
    // occurs. The key that makes 'Open AI' and 'OpenAI' the same term.
    static std::optional<FoldedCore> foldedCore(QStringView text);

    // The term with outer white space trimmed and inner runs collapsed to one
    // space, in NFC; nothing when blank, over 120 characters or holding a
    // control or format character.
    static std::optional<QString> sanitizeTerm(QStringView term);

    static QList<PhoneticRun> phoneticRuns(QStringView text);
    static QList<PhoneticRun> phoneticRuns(QStringView text, const ASRPronunciationLexicon& lexicon);
    // Nothing when any unit has no sound.
    static std::optional<QString> phoneticSignature(std::span<const PhoneticUnit> units);
    static std::optional<RepairDescriptor> phoneticDescriptor(QStringView term);
    static std::optional<RepairDescriptor> phoneticDescriptor(
        QStringView term, const ASRPronunciationLexicon& lexicon);

    static Result revise(const QString& text, const GlossarySnapshot& snapshot);
    static Result revise(
        const QString& text, const GlossarySnapshot& snapshot, const ASRPronunciationLexicon& lexicon);
};

// Raw values "exact_glossary_separator_match", "exact_glossary_phonetic_match".
QString toString(DeterministicTranscriptReviser::EditReason reason);
std::optional<DeterministicTranscriptReviser::EditReason> deterministicEditReasonFromString(QStringView raw);

} // namespace velmora
