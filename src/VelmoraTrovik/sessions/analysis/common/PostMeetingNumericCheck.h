#pragma once

#include <QSet>
#include <QString>

#include <optional>

// The literal check of numbers in generated text against its cited source.
// Pure functions; any thread; the patterns are compiled once.
namespace velmora::PostMeetingAnalysis {

// The numbers written in digits in the text after NFKC ("３５％" is "35%"):
// an optional sign, digits with dot or comma groups and an optional percent
// sign, not glued to an ASCII letter, digit or underscore. Compared as
// written: "1,000" is not "1000". None when the text could not be read
// through (the pattern gave up on it).
std::optional<QSet<QString>> explicitNumericTokens(const QString& text);

// Whether every number of `generated` is also written so in `source`; a
// source that spells numbers out (English number words, Chinese numerals)
// cannot be checked literally and allows every number. A text or source whose
// numbers cannot be read does not pass.
bool literalNumericCheckAllows(const QString& generated, const QString& source);

} // namespace velmora::PostMeetingAnalysis
