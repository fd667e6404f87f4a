#pragma once

#include "VelmoraTrovik/museum/chains/MuseumChainValues.h"
#include "VelmoraTrovik/museum/index/MuseumReadingInsight.h"
#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"

#include "VelmoraBase/core/AppLanguage.h"

#include <QList>
#include <QMap>
#include <QPainterPath>
#include <QPointF>
#include <QTimeZone>
#include <QVector>

#include <optional>

namespace velmora {

class MuseumThinkingChainCoordinator;

// The colours chain views draw stage kinds and links in.
enum class MuseumChainInk { secondary, blue, red, green, orange };

struct MuseumChainStageLook {
    MuseumL10n::Key label;
    MuseumChainInk ink;
    // The node's distance from the leading edge of the 56-point lane column.
    int laneOffset;
};

struct MuseumChainEdgeLook {
    MuseumL10n::Key label;
    MuseumChainInk ink;
    qreal opacity;
    // On, off; empty for a solid line.
    QVector<qreal> dash;
};

// The pure drawing rules of the chain views. Safe from any thread.
namespace MuseumChainFormat {

inline constexpr qreal kNodeRadius = 5;
inline constexpr int kLaneColumnWidth = 56;

MuseumChainStageLook stageLook(MuseumChainStageKind kind);
MuseumChainEdgeLook edgeLook(MuseumChainEdge::Kind kind);
MuseumL10n::Key findingLabel(MuseumChainFindingType type);

// The link kinds that occur, in declaration order.
QList<MuseumChainEdge::Kind> legendKinds(const QList<MuseumChainEdge>& edges);

// The stroke of one link between node centres (stage position to point):
// straight within a lane, bent 9 points aside when a node of that lane lies
// between, an S-curve through the vertical midpoint between lanes. Nothing
// when either end has no point.
std::optional<QPainterPath> linkPath(const MuseumChainEdge& edge, const QMap<int, QPointF>& points);

// A calendar day: "yyyy年M月d日" in Chinese, the medium style in English.
QString day(const QDateTime& date, AppLanguage language, const QTimeZone& zone = QTimeZone::systemTimeZone());

// Earliest to latest as "M月d日" or "MMM d", one day when both read alike;
// empty without materials.
QString dateRange(const QList<MuseumChainMaterial>& materials, AppLanguage language,
    const QTimeZone& zone = QTimeZone::systemTimeZone());

// The stage's materials in its order; ids without a material are skipped.
QList<MuseumChainMaterial> stageMaterials(const MuseumThinkingChainResult& result, const MuseumChainStage& stage);

} // namespace MuseumChainFormat

// What the chain controls show for one key.
struct MuseumChainControlsState {
    enum class Primary { run, rebuildForUpgrade, extend, extendShort, upToDate, rebuildOnly };

    struct Inputs {
        QString key;
        bool hasResult = false;
        bool usesCloud = false;
        bool showsShortToggle = false;
        int newCount = 0;
        bool canFoldShort = false;
        bool needsUpgrade = false;
        bool canExtend = false;
    };

    // The stage text while a run is in flight; nothing else shows then.
    std::optional<MuseumMessage> running;
    Primary primary = Primary::run;
    bool showsRebuildLink = false;
    bool showsSwitch = false;
    bool switchOn = true;
    bool showsCloudNote = false;
    std::optional<MuseumMessage> failure;

    static MuseumChainControlsState of(const MuseumThinkingChainCoordinator& coordinator, const Inputs& inputs);
};

// The two actions on a viewpoint.
enum class MuseumSeedAction { chain, history };

// "chain", "history".
QString toString(MuseumSeedAction action);
std::optional<MuseumSeedAction> museumSeedActionFromString(QStringView raw);

// A request for one seed action on one viewpoint of one record.
struct MuseumSeedRequest {
    MuseumSeedAction action = MuseumSeedAction::chain;
    MuseumReadingInsight seed;
    MuseumSource source;

    // The action's raw value, ":" and the seed key.
    QString id() const;
    // The seed key for a chain, the history key for a history check.
    QString runKey() const;
    bool operator==(const MuseumSeedRequest&) const = default;
};

// The history findings not dismissed, in stored order.
QList<MuseumHistoryFinding> museumVisibleFindings(const MuseumHistoryConflictResult& result,
    const QString& seedKey, const MuseumStringSet& dismissed);

} // namespace velmora
