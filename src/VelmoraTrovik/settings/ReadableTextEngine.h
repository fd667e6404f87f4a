#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>

namespace velmora {

// Removes stutters from dictated text: a character or short word said
// several times in a row ("我我我", "这个这个"). Three or more copies are
// always collapsed; exactly two only when the unit is a known stutter unit,
// because many Chinese words are legitimately doubled ("谢谢", "看看").
// Pure; safe from any thread.
class ReadableTextEngine {
public:
    enum class DeletionReason { stutter };

    // One removal.
    struct Deletion {
        // Every copy after the first, concatenated.
        QString fragment;
        DeletionReason reason = DeletionReason::stutter;
        // The copy that stays in the text.
        QString keptCopy;

        bool operator==(const Deletion&) const = default;
    };

    struct Result {
        QString text;
        // In text order.
        QList<Deletion> deletions;

        bool operator==(const Result&) const = default;
    };

    // Units (Simplified Chinese) whose doubling is a stutter rather than a word.
    static const QSet<QString>& safeTwoFoldUnits();

    // Units are one to four user-perceived characters; the shortest unit
    // that repeats wins at each position. Units in `additionalSafeTwoFoldUnits`
    // count exactly like the built-in ones. Characters compare by canonical
    // equivalence.
    static Result collapseStutters(QStringView text, const QSet<QString>& additionalSafeTwoFoldUnits = {});
};

// Raw value "stutter".
QString toString(ReadableTextEngine::DeletionReason reason);
std::optional<ReadableTextEngine::DeletionReason> deletionReasonFromString(QStringView raw);

} // namespace velmora
