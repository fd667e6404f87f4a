#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <set>

namespace velmora {

// Picks, from a long hotword list, the entries a transcript gives evidence
// for, so a language-model prompt carries only those. Stateless; any thread.
struct AIHotwordLibrary {
    struct RankedTerm {
        QString term;
        qint64 score = 0;
        qint64 originalIndex = 0;

        bool operator==(const RankedTerm&) const = default;
    };

    // Facts about one transcript, computed once per call so that each term
    // costs only its own keys and a few look-ups.
    struct PhoneticEvidence {
        bool transcriptHasASCIILetters = false;
        bool transcriptHasCJK = false;
        // Each three-character string to the Latin windows that contain it.
        QHash<QString, QStringList> windowsByTrigram;

        explicit PhoneticEvidence(QStringView transcript);

        // A Latin window of the transcript contains the term's whole Latin key.
        bool hasExactCrossScriptMatch(QStringView term, QStringView latinTerm) const;
        // The best window similarity (c + 1000 * c / n), or nothing.
        std::optional<qint64> score(QStringView term, QStringView latinTerm) const;

    private:
        bool crossScript(QStringView term) const;
    };

    // The given terms, unchanged, in rank order: at most `limit` of them, and
    // their lengths plus 2 per separator within `characterLimit` characters.
    // Terms without evidence are never returned.
    static QStringList relevantTerms(
        const QStringList& terms, const QString& transcript, qint64 limit, qint64 characterLimit);

    // Case-, diacritic- and width-folded letters, marks and numbers only.
    static QString directKey(QStringView text);
    // Latin transliteration without diacritics, lower case, [0-9a-z] only.
    static QString latinKey(QStringView text);
    // The same transliteration split at everything outside [0-9a-z].
    static QStringList latinTokens(QStringView text);
    // Concatenations of one to `maximumTokens` consecutive tokens, each longer
    // than 2 and at most `maximumCharacters` characters.
    static std::set<QString> localLatinWindows(
        const QStringList& tokens, qsizetype maximumTokens, qsizetype maximumCharacters);
    static std::set<QString> trigrams(QStringView text);
    static qsizetype longestCommonSubstringLength(QStringView a, QStringView b);
    static bool containsASCIILetters(QStringView text);
    static bool containsCJK(QStringView text);
};

} // namespace velmora
