#pragma once

#include "VelmoraBase/text/RegularExpression.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The stricter checks for text a cloud model wrote from a cloud card's
// verbatim quote. Such a rewrite may reword the quote but must keep its
// status, pronouns, time words, role relations and numbers, and may add no
// Chinese character the quote lacks beyond a few function characters. Pure,
// stateless functions; any thread.
namespace velmora::LongSessionInsightService {

// Function characters a rewrite may add: "暂待需在于把将由为的和并且对与".
const QString& cloudRewriteOnlyCharacters();
// Someone taking charge of, handing over, submitting, completing or
// accepting something ("由小王负责报价单").
const std::optional<RegularExpression>& cloudRoleRelationRegex();

inline constexpr qsizetype kMaxCloudRewritePointChars = 80;
inline constexpr qsizetype kMaxCloudRewriteDetailChars = 220;

// A pronoun of several characters is contained; a single-character one only
// where "们" does not follow it ("他" is not found in "他们").
bool containsDirectPersonalPronoun(QStringView pronoun, QStringView text);
// The local cue rules, loosened for a rewrite: "待" keeps a condition, an
// answered question need not stay a question, and "我们" / "咱们" may change.
bool preservesProtectedCuesCloud(QStringView field, QStringView source);
// The above, and "等…后…再" kept as "后" and "再" with "等" or "待".
bool preservesCloudProtectedCues(QStringView field, QStringView source);
// Every ideograph (U+4E00–U+9FFF) of the field occurs in the source or is
// one of the function characters.
bool introducesNoCloudContentCharacters(QStringView field, QStringView source);
// Every match of the pattern, as written; none when the pattern gave up.
std::optional<QStringList> rawSensitiveTokens(
    QStringView text, const std::optional<RegularExpression>& regex);
// Relation verbs of the field's clauses and its role relations, as
// written, all occur in the source.
bool hasCloudRelationLocalSupport(QStringView field, QStringView source);
// The point keeps the quote's negation, deferral, doubt and open question.
bool preservesCloudPointStatus(QStringView point, QStringView source);

// Whether a cloud rewrite (a point, optionally with a detail) is backed by a
// card's quote: within 80 and 220 characters, the quote a whole sentence,
// every number and code of the quote kept as written, and the checks above.
bool isCloudCardSupported(QStringView point, QStringView detail, QStringView sourceQuote);

} // namespace velmora::LongSessionInsightService
