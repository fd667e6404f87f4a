#pragma once

#include "VelmoraBase/text/TextRange.h"
#include "VelmoraBase/text/WordTagger.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <string_view>

namespace velmora::MuseumIndex {

// The one form in which the museum compares terms, keyword names and folder
// names: trimmed of white space and line breaks at both ends, folded for case
// and width and put in composed form. Accents are kept; "ß" compares as "ss"
// and "Σ" as "ς".
QString folded(QStringView text);

// Words that never become candidate terms, in their stored order (时候 is
// listed twice). Entries are already folded.
extern const std::array<std::u16string_view, 351> kStopWordList;
// Whether a folded term is a stop word.
bool isStopWord(QStringView foldedTerm);
// The distinct stop words.
qsizetype stopWordCount();

// The passages around keyword hits that the index keeps with an excerpt.
// `ranges` are UTF-16 ranges of `text`, in ascending order of location; a
// range reaching outside the text is clamped to it. A text of at most 600
// units is its own single context (none without a range); a longer one gives
// the paragraph of each hit, or a window around the hit when the paragraph is
// longer than 1,600 units, with a window merged into the one before when they
// meet and together span at most 600 units. A context that does not start or
// end with the text carries "…" there.
QStringList contexts(QStringView text, const QList<TextRange>& ranges);

// The candidate terms of the first keyword generation: the most frequent
// nouns (and verbs when they count), acronyms, a few listed words and
// two-word phrases of `text`, at most 24 display forms, most frequent first.
// The tagger reads the text in the language it judges it to be in.
QStringList legacyCandidates(QStringView text, bool includesVerbs, WordTagger& tagger);

} // namespace velmora::MuseumIndex
