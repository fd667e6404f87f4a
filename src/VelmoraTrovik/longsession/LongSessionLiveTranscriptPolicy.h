#pragma once

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace velmora {

// When recognised live text is worth committing, and how much of the text
// before a segment travels with it.
struct LongSessionLiveTranscriptPolicy {
    // The characters (graphemes) of preceding text an engine is given and
    // the pre-contextual tail keeps.
    static constexpr qsizetype kContinuityCharacters = 400;

    // The text without leading and trailing white space and line breaks;
    // none when nothing is left.
    static std::optional<QString> textToCommit(QStringView text)
    {
        QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(text);
        if (trimmed.isEmpty())
            return std::nullopt;
        return trimmed;
    }

    // The last `count` characters of `text`, whole graphemes.
    static QString lastCharacters(QStringView text, qsizetype count = kContinuityCharacters)
    {
        const QList<qsizetype> bounds = Graphemes::boundaries(text);
        const qsizetype clusters = bounds.size() - 1;
        if (clusters <= count)
            return text.toString();
        return text.mid(bounds.at(clusters - count)).toString();
    }
};

} // namespace velmora
