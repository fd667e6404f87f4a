#pragma once

#include "VelmoraTrovik/museum/chains/MuseumChainValues.h"
#include "VelmoraTrovik/values/StructureMode.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <optional>
#include <utility>

namespace velmora {

class RegularExpression;

// What the thinking chains say to a language model: the four structure
// modes and the plain-text inputs that go with them. Inputs are marker lines
// ("[SUBJECT]") and numbered lines whose ids ("M1", "N1", "S1", "A1") the
// answer cites. Dates are days ("yyyy-MM-dd") in the zone given, the
// device's zone in the application. Pure.
namespace MuseumChainPrompts {

inline constexpr qsizetype kBatchBudget = 3800;
inline constexpr qsizetype kLinkTextLimit = 90;
inline constexpr qsizetype kEarlierTextLimit = 70;
inline constexpr qsizetype kShortEntryLimit = 360;

// `inputCharacters` is the input's character count plus 256.
StructureMode nodesMode(qint64 inputCharacters);
StructureMode linkMode(qint64 inputCharacters);
StructureMode historyMode(qint64 inputCharacters);
StructureMode extendMode(qint64 inputCharacters);
// The short-dictation screening ("museum_chain_short_v1").
StructureMode shortMode(qint64 inputCharacters);
// The input's characters plus 256, the input limit every chain call sets.
qint64 inputCharacters(QStringView input);

QString nodesInput(const QString& subject, const QList<MuseumChainMaterial>& batch, const QTimeZone& zone);
QString linkInput(const QString& subject, const QList<MuseumChainStage>& nodes,
    const QList<MuseumChainMaterial>& materials, const QTimeZone& zone);
QString extendInput(const QString& subject, const QList<MuseumChainStage>& existing,
    const QList<MuseumChainStage>& nodes, const QList<MuseumChainMaterial>& newMaterials,
    const QList<MuseumChainMaterial>& oldMaterials, const QTimeZone& zone);
QString historyInput(
    const MuseumChainMaterial& now, const QList<MuseumChainMaterial>& history, const QTimeZone& zone);
// Entries under the ids the caller gives them, without dates.
QString shortInput(const QString& subject, const QList<std::pair<QString, MuseumShortEntry>>& entries);

// "[M3] 2025-03-14 | folder | kind/role | text", the text whole.
QString line(const MuseumChainMaterial& material, const QTimeZone& zone);
// Consecutive batches whose full lines, one line break each, stay within
// the budget; a material over it alone.
QList<QList<MuseumChainMaterial>> batches(
    const QList<MuseumChainMaterial>& materials, qsizetype budget, const QTimeZone& zone);

// The marker lines and line prefixes of these inputs.
const RegularExpression& protocolPrefixPattern();
// The input with those removed, the text whose language is judged; none
// when the pattern gave up on it.
std::optional<QString> withoutProtocolPrefixes(const QString& input);

} // namespace MuseumChainPrompts

} // namespace velmora
