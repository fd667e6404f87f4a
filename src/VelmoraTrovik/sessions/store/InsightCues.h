#pragma once

#include "VelmoraBase/text/RegularExpression.h"

#include <QList>
#include <QStringList>
#include <QStringView>

#include <expected>
#include <optional>

namespace velmora::insight_cues {

// The cue lists the evidence, kind and rewrite checks share, each in its
// order and built once. A list is satisfied by a text that contains one of
// its cues ignoring case.
const QStringList& negation();
const QStringList& condition();
const QStringList& uncertainty();
const QStringList& deferral();
const QStringList& attributionVerbs();
const QStringList& questionWords();
const QStringList& relationVerbs();

// The text holds "等", "后" and "再" ("等…之后再…"): an action put off until
// something has happened.
bool waitsThenActs(QStringView text);

// A pattern compiled once by its owner; one that does not compile is absent
// and has no matches anywhere.
std::optional<RegularExpression> compiled(QStringView pattern);
// Whether the pattern matches anywhere in the text; an absent pattern does
// not. The error when the engine gave up: the caller's check then fails.
std::expected<bool, RegularExpressionError> matches(
    const std::optional<RegularExpression>& regex, QStringView text);
// Every match, left to right; none for an absent pattern.
std::expected<QList<RegexMatch>, RegularExpressionError> allMatches(
    const std::optional<RegularExpression>& regex, QStringView text);
// The first match, or none.
std::expected<std::optional<RegexMatch>, RegularExpressionError> firstMatch(
    const std::optional<RegularExpression>& regex, QStringView text);

} // namespace velmora::insight_cues
