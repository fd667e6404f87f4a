#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// Live segments share a stretch of audio, so a segment's text often begins
// with the words the previous segment ended on. This removes such a repeated
// prefix from the incoming text, and only when the repetition is exact but
// for letter case, and unambiguous: quotes, numbers, acronyms, periodic or
// doubled text, glossary terms and unusual layout all leave the text as it
// is. An apostrophe between two ASCII letters ("I'm") is part of its word,
// not a quote. Pure; safe from any thread.
//
// Characters are user-perceived characters (extended grapheme clusters);
// token positions count them. Only the edit's range is in UTF-16 units.
struct LongSessionLiveOverlapReviser {
    static inline const QString kPolicyID = QStringLiteral("live-adjacent-overlap-v1");

    enum class TokenKind { cjk, word, number };

    // One CJK character, a run of ASCII letters (with the apostrophes
    // between two of them) or a run of ASCII digits;
    // `end` is the position after its last character.
    struct Token {
        QString value;
        TokenKind kind = TokenKind::cjk;
        qsizetype start = 0;
        qsizetype end = 0;

        bool operator==(const Token&) const = default;
    };

    struct Match {
        qsizetype count = 0;
        // The largest length the rule allows; a match of that length is refused.
        qsizetype cap = 0;
        TokenKind kind = TokenKind::cjk;

        bool operator==(const Match&) const = default;
    };

    // The session's glossary terms: trimmed, blanks dropped, each once, in
    // code-point order.
    struct GlossarySnapshot {
        QStringList terms;

        GlossarySnapshot() = default;
        explicit GlossarySnapshot(const QStringList& terms);

        bool operator==(const GlossarySnapshot&) const = default;
    };

    enum class EditReason { exactAdjacentAudioOverlap };

    // The removed prefix of the incoming text.
    struct Edit {
        QString policyID = kPolicyID;
        EditReason reason = EditReason::exactAdjacentAudioOverlap;
        // Always 0: only a prefix is ever removed.
        qint64 incomingUTF16Location = 0;
        qint64 incomingUTF16Length = 0;
        // The repeated tokens, the layout before and between them and the
        // pads after them up to the next token.
        QString removedText;
        // The repeated tokens, words joined by one space, CJK characters by nothing.
        QString matchedLexicalText;

        bool operator==(const Edit&) const = default;

        QJsonObject toJson() const;
        // Nothing when a key is missing, of another type or an unknown reason.
        static std::optional<Edit> fromJson(const QJsonObject& object);
    };

    struct Result {
        QString revisedText;
        std::optional<Edit> edit;

        bool changed() const { return edit.has_value(); }
        bool operator==(const Result&) const = default;
    };

    // `previousVisibleSegment` is the published text of the segment before
    // (empty when there is none). Without an edit the result is the
    // incoming text unchanged. With one it is the text after the removed
    // prefix, whose first word takes the capital of a removed repeat that
    // began with one when the previous text ends a sentence (".", "!", "?"
    // or their fullwidth forms).
    static Result revise(const QString& previousVisibleSegment, const QString& incomingEngineText,
        const GlossarySnapshot& glossary);
};

QString toString(LongSessionLiveOverlapReviser::EditReason reason);

} // namespace velmora
