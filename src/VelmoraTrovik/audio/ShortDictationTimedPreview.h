#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace velmora {

// One live preview whose recognised segments carry audio times.
struct ShortDictationTimedPreview {
    struct Token {
        qsizetype utf16Location = 0;
        qsizetype utf16Length = 0;
        // Seconds relative to the request's audio start.
        double start = 0;
        double end = 0;
        bool operator==(const Token&) const = default;
    };

    QString text;
    std::vector<Token> tokens;
    // A rebuilt recognition request has a higher number.
    int generation = 0;
    // Where the request's audio begins on the dictation's audio line.
    std::optional<double> audioStartSeconds;

    bool operator==(const ShortDictationTimedPreview&) const = default;

    // The text of the tokens ending after `after`, cut before the first token
    // starting at or after `before`; nothing when the tokens are not valid.
    std::optional<QString> portion(double after, std::optional<double> before = std::nullopt) const;
    // First token start to last token end, for valid tokens only.
    std::optional<std::pair<double, double>> validatedRange() const;
    bool hasValidTokens() const;
};

} // namespace velmora
