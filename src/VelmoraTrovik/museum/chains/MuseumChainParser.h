#pragma once

#include "VelmoraTrovik/museum/chains/MuseumChainValues.h"

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/json/EmbeddedJsonScan.h"
#include "VelmoraBase/text/RegularExpression.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <expected>
#include <map>
#include <optional>
#include <span>

namespace velmora {

// The error of every chain run. Its text is the case name.
enum class MuseumChainError { invalidResponse, noMaterials, pausedForLiveCapture, providerUnavailable };

QString toString(MuseumChainError error);
// Converts into velmora::Error; the message is the run's failure text.
QString errorDomain(MuseumChainError error);
int errorCode(MuseumChainError error);
QString errorMessage(MuseumChainError error, AppLanguage language);

// Reads the language model's answers to the chain prompts: lenient about
// prose or fences around the JSON, strict about what is inside. Every item
// is checked on its own and a bad one dropped; only an answer without
// usable JSON of the expected shape fails, with `invalidResponse`. Ids are
// kept only when the call supplied them. Prose is cleaned of id codes and
// speaker labels and cut to 160 characters (200 for short-recording points).
// Model output is data only. Pure; safe from any thread.
namespace MuseumChainParser {

inline constexpr qsizetype kProseLimit = 160;
inline constexpr qsizetype kShortPointLimit = 200;
inline constexpr qsizetype kLinkStageCap = 12;
inline constexpr qsizetype kExtendStageCap = 6;

template <class T> using ChainResult = std::expected<T, MuseumChainError>;

struct LinkedChain {
    QList<MuseumChainStage> stages;
    QList<MuseumChainConflict> conflicts;
    QList<MuseumChainEdge> edges;

    bool operator==(const LinkedChain&) const = default;
};

// The longest answer read, in characters, far beyond what a model writes in
// one answer: a longer one fails with `invalidResponse` (`jsonArray` gives
// none), as an answer without usable JSON does.
inline constexpr qsizetype kAnswerCharacterLimit = qsizetype(1) << 20;

// The first balanced object of the answer that parses as strict JSON. Time
// linear in the answer: the decoder reads only the object returned. `cost`,
// when given, is added to.
ChainResult<QJsonObject> jsonObject(QStringView answer, EmbeddedJsonReadCost* cost = nullptr);
// The first balanced array that parses and holds only objects.
std::optional<QJsonArray> jsonArray(QStringView answer, EmbeddedJsonReadCost* cost = nullptr);

// Sanitized, fully trimmed and cut to `limit`; none for a non-string or an
// empty result. A clean-up pattern that gives up makes the answer
// unreadable: invalidResponse, as an answer without usable JSON is.
ChainResult<std::optional<QString>> clean(const QJsonValue& value, qsizetype limit);
// A Boolean, a non-zero number, or "true", "1" or "yes" in any case.
bool parseKeepFlag(const QJsonValue& value);
// The usable entries; invalidResponse when the clean-up of one gave up.
ChainResult<QList<MuseumChainStage>> stages(const QJsonValue& value, const QSet<QString>& validIDs);
ChainResult<QList<MuseumChainConflict>> conflicts(
    const QJsonValue& value, const QList<MuseumChainMaterial>& materials);
// The kind to store for a link between the earlier stage `from` and the
// later stage `to`, or none when the two kinds do not allow it.
std::optional<MuseumChainEdge::Kind> normalizedEdgeKind(
    MuseumChainEdge::Kind requested, MuseumChainStageKind from, MuseumChainStageKind to);

ChainResult<QList<MuseumChainStage>> nodes(QStringView answer, const QList<MuseumChainMaterial>& batch);
ChainResult<LinkedChain> link(QStringView answer, const QList<MuseumChainMaterial>& materials);
// The saved chain with the new material folded in, dated `now`.
ChainResult<MuseumThinkingChainResult> extend(QStringView answer, const MuseumThinkingChainResult& existing,
    const QList<MuseumChainMaterial>& newMaterials, const QDateTime& now);
ChainResult<QList<MuseumHistoryFinding>> history(
    QStringView answer, const QList<MuseumChainMaterial>& history);
// Entry id to its point; an entry kept without a point, or not kept, maps
// to none.
ChainResult<std::map<QString, std::optional<QString>>> shortScreening(
    QStringView answer, const QSet<QString>& ids);

// Prose without bracketed id lists, speaker labels before a verb, codes
// before a speech verb and the blanks around view labels; fully trimmed.
// None where a pattern gives up (runs past its time limit): the text is
// then not what the clean-up makes of it. The answer readers fail on it.
std::optional<QString> cleanedProse(const QString& text);
// The sanitizers of stored fields never fail: where a pattern gives up the
// result is empty, so the field is dropped as one with no text rather than
// kept uncleaned.
QString sanitizeProse(const QString& text);
// One step of the clean-up: every match replaced by the template.
struct ProsePattern {
    RegularExpression pattern;
    QString replacement;
};
// The same clean-up with other steps, applied in order.
std::optional<QString> cleanedProse(const QString& text, std::span<const ProsePattern> patterns);
QString sanitizedProse(const QString& text, std::span<const ProsePattern> patterns);
// The two ids as "earlier view" and "later view" in the note's language,
// any other code before a speech verb as "another view", then the prose
// clean-up; none where a pattern gives up.
std::optional<QString> cleanedConflictNote(
    const QString& note, const QString& earlierID, const QString& laterID);
QString sanitizeConflictNote(const QString& note, const QString& earlierID, const QString& laterID);
// "NOW" as the current view and the history id as the past view.
std::optional<QString> cleanedHistoryNote(const QString& note, const QString& historyID);
QString sanitizeHistoryNote(const QString& note, const QString& historyID);
// Drops pivots and resolutions that end before the first problem or
// constraint begins, then orders stages by their earliest material, keeping
// ties in input order.
QList<MuseumChainStage> enforceChronology(
    const QList<MuseumChainStage>& stages, const QList<MuseumChainMaterial>& materials);

} // namespace MuseumChainParser

} // namespace velmora
