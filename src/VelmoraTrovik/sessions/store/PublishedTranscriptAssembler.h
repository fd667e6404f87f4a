#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace velmora {

struct LongSessionSegmentRecord;

// The one rule for appending recognised text to text already published:
// pieces are joined without separators, since Chinese needs none, and a
// single space goes in only where English words or numbers would otherwise
// run together. Pure; safe from any thread.
struct PublishedTranscriptAssembler {
    // One assembled transcript.
    struct Document {
        // The pieces, each trimmed and with its lines joined, joined by the
        // boundary rule.
        QString text;
        // `text` in display paragraphs (LongSessionRawFormatter): what
        // "raw.txt" holds.
        QString formattedText;

        bool operator==(const Document&) const = default;

        // User-perceived characters of `text` that are not white space.
        qsizetype characterCount() const { return nonWhitespaceCharacterCount(text); }
    };

    // The published texts of the records in index order (a stable sort): of
    // each "completed" or "empty" record its revised text, else its text;
    // other records and records with neither add nothing.
    static Document assemble(const QList<LongSessionSegmentRecord>& segments);
    // The pieces appended in order by appendPublishedPiece.
    static Document assemblePublishedPieces(const QStringList& pieces);

    // Appends `piece` to `transcript`: trimmed of white space and line
    // breaks, its inner lines joined (LongSessionRawFormatter::joinLines: one
    // space only between two sentences of Latin script), and nothing at all
    // when that leaves it empty.
    static void appendPublishedPiece(const QString& piece, QString& transcript);

    // Whether a space must separate `committed` from `incoming`: the
    // incoming text starts with an ASCII letter or digit, and the committed
    // text ends with one or with closing punctuation (. , ! ? ; : ) ] } " ').
    static bool needsEnglishBoundarySpace(QStringView committed, QStringView incoming);

    // User-perceived characters (extended grapheme clusters) that are not
    // white space; line breaks count as white space. The character count of
    // every transcript the store keeps.
    static qsizetype nonWhitespaceCharacterCount(QStringView text);
};

} // namespace velmora
