#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace velmora {

// The span markers and line helpers of the structure output sanitizer that
// other text passes share. Text is handled as a list of user-perceived
// characters; a protection mask holds one flag per character. All pure.
struct StructureOutputSanitizer {
    using Characters = QStringList;
    using Mask = std::vector<bool>;

    // Every filler rule on, fillers chosen by language: the one policy in use.
    enum class Policy { shortDictation };

    static inline const QString kPolicyVersion = QStringLiteral("boundary-filler-v3-language-neutral");

    // The only two languages the sanitizer knows fillers for.
    enum class DominantLanguage { english, chinese, other };
    // Which language dominates a text; nothing when it cannot tell. Must be
    // safe to call from any thread.
    using LanguageRecognizer = std::function<std::optional<DominantLanguage>(const QString& text)>;

    struct Result {
        QString text;
        QStringList removedTokens;
        QString policyVersion;

        bool operator==(const Result&) const = default;
    };

    // Removes filler words at sentence starts and between clause commas of
    // model output, outside code, links and quotations. Without a usable hint
    // the recogniser picks the vocabulary; without a recogniser such text
    // keeps its fillers.
    static Result sanitizeWithReport(const QString& text, Policy policy,
        const std::optional<QString>& languageHint, const LanguageRecognizer& recognizer = {});

    // The Chinese or English filler list for a hint ("zh-Hant", "en_US"), or
    // for the text's own language when the hint is missing or "auto".
    static QStringList boundaryFillers(const std::optional<QString>& languageHint, const QString& text,
        const LanguageRecognizer& recognizer);
    // "zh", "en" or nothing (mixed, short or other text).
    static std::optional<QString> detectedKnownLanguage(
        const QString& text, const LanguageRecognizer& recognizer);

    static const QStringList& chineseBoundaryFillers();
    static const QStringList& englishBoundaryFillers();

    // The first "\n" at or after `from`; a lone "\r" or a CR LF pair is no match.
    static std::optional<qsizetype> indexOfNewline(qsizetype from, const Characters& characters);

    // Each sets the flags of its spans and never clears one.
    static void markFencedCode(const Characters& characters, Mask& protectedMask);
    static void markInlineCode(const Characters& characters, Mask& protectedMask);
    static void markURLs(const Characters& characters, Mask& protectedMask);
    static void markQuotedSpans(const Characters& characters, Mask& protectedMask);

    // The index of a line's first content character after its Markdown
    // structure (quote, heading, bullet, task box, list number).
    static qsizetype structuralPrefixEnd(
        const Characters& characters, qsizetype lineStart, qsizetype lineEnd);
};

} // namespace velmora
