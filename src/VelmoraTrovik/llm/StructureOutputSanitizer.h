#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velmora {

// The span markers and line helpers of the structure output sanitizer that
// other text passes share. Text is handled as a list of user-perceived
// characters; a protection mask holds one flag per character. All pure.
struct StructureOutputSanitizer {
    using Characters = QStringList;
    using Mask = std::vector<bool>;

    enum class Policy { shortDictation };

    struct Result {
        QString text;
        QStringList removedTokens;
        QString policyVersion;

        bool operator==(const Result&) const = default;
    };

    // Removes boundary filler words of model output outside protected spans.
    static Result sanitizeWithReport(
        const QString& text, Policy policy, const std::optional<QString>& languageHint);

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
