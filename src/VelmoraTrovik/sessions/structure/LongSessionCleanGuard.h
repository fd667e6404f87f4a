#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <set>

// Whether a chunk of a long-session transcript that a language model cleaned
// may replace the chunk it came from. The clean-up may drop fillers and
// stutters, fix punctuation and smooth wording; it may not cut large parts,
// pad the text, lose or invent numbers, or turn prose into an outline. When
// a chunk is refused, its conservative fallback (the source with only
// disfluencies removed) stands in. Pure and stateless; any thread.
namespace velmora::LongSessionCleanGuard {

enum class RejectionReason {
    excessiveOmission,
    excessiveExpansion,
    missingSourceNumber,
    inventedNumber,
    inventedOutlineStructure,
};

// The kebab-case code: "excessive-omission", "excessive-expansion",
// "missing-source-number", "invented-number", "invented-outline-structure".
QString toString(RejectionReason reason);

// Why `candidate` (the model's sanitised, trimmed, non-empty answer) may not
// replace `source`; none when it may. Length is compared against the
// disfluency-cleaned source, and a candidate that keeps the length but
// leaves out a whole paragraph of the source is refused as an omission too.
// Numbers written in digits on either side must be found on the other (in
// digits or spoken in Chinese), and headings or a bullet list the source did
// not have are refused.
std::optional<RejectionReason> validate(
    QStringView source, QStringView candidate, const QStringList& protectedTerms);

// The text that stands in for a refused or failed chunk: its disfluencies
// removed (never inside a protected term), redundant pause punctuation
// normalised and trimmed; the trimmed input when that leaves nothing.
QString conservativeFallbackText(const QString& text, const QStringList& protectedTerms);

// ---- The checks' building blocks ----

// Characters that are neither white space nor made only of punctuation,
// symbol or control scalars.
qsizetype lexicalCharacterCount(QStringView text);
// Each maximal run of ASCII digits, as written (leading zeros kept).
std::set<QString> arabicNumberTokens(QStringView text);
// The decimal values Chinese numerals of the text may be read as: digit
// runs digit by digit ("二〇二四" 2024), runs with units positionally
// ("两百五" 250 and 205, "十二万" 12 and 120000).
std::set<QString> spokenChineseNumberEquivalents(QStringView text);
bool containsMarkdownHeading(QStringView text);
qsizetype bulletLineCount(QStringView text);

} // namespace velmora::LongSessionCleanGuard
