#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

class LanguageDetector;

// Removes spoken fillers and collapses stuttered repeats from recognised
// Chinese and English text, narrowly: only in well-defined positions and
// never inside protected spans (terms, code, links, quotations).
struct ConservativeDisfluencyCleaner {
    struct Result {
        QString text;
        QStringList removedFillers;
        // Chinese repetitions first, then English ones.
        QStringList collapsedStutters;
        QString policyVersion;

        bool operator==(const Result&) const = default;
    };

    static inline const QString kPolicyVersion = QStringLiteral("conservative-disfluency-v1");

    // Never fails; returns the input unchanged when nothing safe can be done.
    // `languageHint` is a recognition language code ("zh-CN", "en-US", "auto").
    static Result cleanWithReport(
        const QString& text, const std::optional<QString>& languageHint, const QStringList& protectedTerms);
    static Result cleanWithReport(const QString& text, const std::optional<QString>& languageHint,
        const QStringList& protectedTerms, const LanguageDetector& detector);
};

} // namespace velmora
