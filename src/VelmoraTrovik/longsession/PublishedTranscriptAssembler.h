#pragma once

#include <QString>
#include <QStringView>

namespace velmora {

// The one rule for appending recognised text to text already published:
// pieces are joined without separators, since Chinese needs none, and a
// single space goes in only where English words or numbers would otherwise
// run together. Pure; safe from any thread.
struct PublishedTranscriptAssembler {
    // Appends `piece` to `transcript`: trimmed of white space and line
    // breaks, its inner line breaks dropped, and nothing at all when that
    // leaves it empty.
    static void appendPublishedPiece(const QString& piece, QString& transcript);

    // Whether a space must separate `committed` from `incoming`: the
    // incoming text starts with an ASCII letter or digit, and the committed
    // text ends with one or with closing punctuation (. , ! ? ; : ) ] } " ').
    static bool needsEnglishBoundarySpace(QStringView committed, QStringView incoming);
};

} // namespace velmora
