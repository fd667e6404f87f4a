/*
 * Turns chain values into what the views draw and offer: labels, inks, link strokes, day texts,
 * the state of the controls and the findings still to show. Link strokes are built from points the
 * caller has already laid out by stage position. The state of the controls comes from the
 * coordinator's running and failure maps under the caller's key, and a run in flight takes
 * precedence over everything else. Nothing here keeps state of its own, so a caller asks again
 * after a change.
 */
#include "VelmoraTrovik/museum/chains/MuseumChainPresentation.h"

#include "VelmoraTrovik/museum/chains/MuseumThinkingChainCoordinator.h"

#include "VelmoraBase/core/AppLanguageLocale.h"
#include "VelmoraBase/dates/DateFormatter.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace MuseumChainFormat {

// Attempts and constraints have lanes of their own at 27 and 42; the other kinds share 12. `open`
// leaves the switch and takes the return below it, so a look comes back on every path.
MuseumChainStageLook stageLook(MuseumChainStageKind kind)
{
    using Key = MuseumL10n::Key;
    switch (kind) {
    case MuseumChainStageKind::problem:
        return { Key::chainKindProblem, MuseumChainInk::blue, 12 };
    case MuseumChainStageKind::attempt:
        return { Key::chainKindAttempt, MuseumChainInk::secondary, 27 };
    case MuseumChainStageKind::constraint:
        return { Key::chainKindConstraint, MuseumChainInk::red, 42 };
    case MuseumChainStageKind::pivot:
        return { Key::chainKindPivot, MuseumChainInk::orange, 12 };
    case MuseumChainStageKind::resolution:
        return { Key::chainKindResolution, MuseumChainInk::green, 12 };
    case MuseumChainStageKind::open:
        break;
    }
    return { Key::chainKindOpen, MuseumChainInk::red, 12 };
}

// `blockedBy` and `conflicts` are both red, so the dash is what tells them apart: solid against 3
// on, 3 off.
MuseumChainEdgeLook edgeLook(MuseumChainEdge::Kind kind)
{
    using Key = MuseumL10n::Key;
    switch (kind) {
    case MuseumChainEdge::Kind::leadsTo:
        return { Key::chainEdgeLeadsTo, MuseumChainInk::secondary, 0.6, {} };
    case MuseumChainEdge::Kind::blockedBy:
        return { Key::chainEdgeBlockedBy, MuseumChainInk::red, 0.8, {} };
    case MuseumChainEdge::Kind::answers:
        return { Key::chainEdgeAnswers, MuseumChainInk::green, 0.85, {} };
    case MuseumChainEdge::Kind::revises:
        return { Key::chainEdgeRevises, MuseumChainInk::orange, 0.9, { 5, 3 } };
    case MuseumChainEdge::Kind::conflicts:
        break;
    }
    return { Key::chainEdgeConflicts, MuseumChainInk::red, 0.9, { 3, 3 } };
}

MuseumL10n::Key findingLabel(MuseumChainFindingType type)
{
    switch (type) {
    case MuseumChainFindingType::conflict:
        return MuseumL10n::Key::findingConflict;
    case MuseumChainFindingType::premiseDiffers:
        return MuseumL10n::Key::findingPremise;
    case MuseumChainFindingType::changed:
        break;
    }
    return MuseumL10n::Key::findingChanged;
}

QList<MuseumChainEdge::Kind> legendKinds(const QList<MuseumChainEdge>& edges)
{
    QList<MuseumChainEdge::Kind> kinds;
    // Walking the kinds instead of the edges keeps the legend's order independent of the edge
    // order, and several edges of one kind add one entry.
    for (MuseumChainEdge::Kind kind : kAllMuseumChainEdgeKinds) {
        if (std::any_of(edges.begin(), edges.end(), [kind](const MuseumChainEdge& edge) { return edge.kind == kind; }))
            kinds.append(kind);
    }
    return kinds;
}

std::optional<QPainterPath> linkPath(const MuseumChainEdge& edge, const QMap<int, QPointF>& points)
{
    // QMap::value would give (0, 0) for an absent position and the stroke would run to the corner,
    // so both ends are checked first.
    if (!points.contains(edge.from) || !points.contains(edge.to))
        return std::nullopt;
    const QPointF start = points.value(edge.from);
    const QPointF end = points.value(edge.to);
    QPainterPath path(start);
    // Same lane, with half a point of tolerance because the coordinates are floating point.
    if (std::abs(start.x() - end.x()) < 0.5) {
        bool nodeBetween = false;
        // Neighbouring positions such as 3 and 4 have nothing between them; from 3 to 6, positions
        // 4 and 5 are looked at, and those without a point are passed over.
        if (edge.to - edge.from >= 2) {
            for (int k = edge.from + 1; k < edge.to; ++k) {
                if (points.contains(k) && std::abs(points.value(k).x() - start.x()) < 0.5)
                    nodeBetween = true;
            }
        }
        if (nodeBetween) {
            // The lane at 12 bends left to 3, those at 27 and 42 bend right to 36 and 51, so the
            // bend stays inside the 56-point column. With both control points 9 aside, the curve
            // itself peaks at three quarters of that, 6.75, which clears a node of radius 5.
            const qreal bx = start.x() <= 18 ? start.x() - 9 : start.x() + 9;
            const qreal dy = end.y() - start.y();
            path.cubicTo(QPointF(bx, start.y() + 0.25 * dy), QPointF(bx, start.y() + 0.75 * dy), end);
        } else {
            path.lineTo(end);
        }
    } else {
        // Each control point is straight above or below its own end, so the stroke leaves and
        // arrives vertically. From (12, 0) to (42, 40) they are (12, 20) and (42, 20).
        const qreal midY = (start.y() + end.y()) * 0.5;
        path.cubicTo(QPointF(start.x(), midY), QPointF(end.x(), midY), end);
    }
    return path;
}

QString day(const QDateTime& date, AppLanguage language, const QTimeZone& zone)
{
    if (language == AppLanguage::en) {
        return DateFormatter::withStyles(
            DateFormatter::Style::mediumStyle, DateFormatter::Style::none, localeNameOf(language), zone)
            .format(date);
    }
    return DateFormatter::format(date, QStringLiteral("yyyy年M月d日"), localeNameOf(language), zone);
}

QString dateRange(const QList<MuseumChainMaterial>& materials, AppLanguage language, const QTimeZone& zone)
{
    if (materials.isEmpty())
        return {};
    QDateTime earliest = materials.first().date;
    QDateTime latest = earliest;
    // The materials need not be in date order; the whole list is scanned for both ends.
    for (const MuseumChainMaterial& material : materials) {
        earliest = std::min(earliest, material.date);
        latest = std::max(latest, material.date);
    }
    const DateFormatter formatter(language == AppLanguage::en ? QStringLiteral("MMM d") : QStringLiteral("M月d日"),
        localeNameOf(language), zone);
    const QString first = formatter.format(earliest);
    const QString last = formatter.format(latest);
    // The formatted texts are compared, not the times, so a morning and an evening on one day give
    // a single day.
    return first == last ? first : first + QStringLiteral("–") + last;
}

QList<MuseumChainMaterial> stageMaterials(const MuseumThinkingChainResult& result, const MuseumChainStage& stage)
{
    QList<MuseumChainMaterial> materials;
    for (const QString& id : stage.materialIDs) {
        if (std::optional<MuseumChainMaterial> material = result.material(id))
            materials.append(*material);
    }
    return materials;
}

} // namespace MuseumChainFormat

MuseumChainControlsState MuseumChainControlsState::of(
    const MuseumThinkingChainCoordinator& coordinator, const Inputs& inputs)
{
    MuseumChainControlsState state;
    // The early return leaves the other fields at their defaults, `switchOn` included, so a view
    // must look at `running` before it reads them.
    if (const auto running = coordinator.running().find(inputs.key); running != coordinator.running().end()) {
        state.running = running->second;
        return state;
    }
    if (!inputs.hasResult) {
        state.primary = Primary::run;
    } else if (inputs.needsUpgrade) {
        state.primary = Primary::rebuildForUpgrade;
    } else {
        state.showsRebuildLink = true;
        // The order of the tests is the priority. With three new materials but `canExtend` false
        // the answer is `rebuildOnly`, and short recordings are offered for folding only when
        // there is no new material.
        if (!inputs.canExtend)
            state.primary = Primary::rebuildOnly;
        else if (inputs.newCount >= 1)
            state.primary = Primary::extend;
        else if (inputs.canFoldShort)
            state.primary = Primary::extendShort;
        else
            state.primary = Primary::upToDate;
    }
    state.showsSwitch = inputs.showsShortToggle;
    state.switchOn = coordinator.includesShortRecordings();
    // The note needs all four conditions: the switch is shown, the cloud is used, short recordings
    // are included, and sending them to the cloud is not yet allowed.
    state.showsCloudNote = inputs.showsShortToggle && inputs.usesCloud && coordinator.includesShortRecordings()
        && !coordinator.allowsCloudShortRecordings();
    // Reached only when no run is in flight, so an earlier failure stays hidden while a new run
    // works on the same key.
    if (const auto failure = coordinator.failures().find(inputs.key); failure != coordinator.failures().end())
        state.failure = failure->second;
    return state;
}

QString toString(MuseumSeedAction action)
{
    return action == MuseumSeedAction::chain ? QStringLiteral("chain") : QStringLiteral("history");
}

// Matches exactly, case included, and must accept what toString writes.
std::optional<MuseumSeedAction> museumSeedActionFromString(QStringView raw)
{
    if (raw == u"chain")
        return MuseumSeedAction::chain;
    if (raw == u"history")
        return MuseumSeedAction::history;
    return std::nullopt;
}

QString MuseumSeedRequest::id() const
{
    // The action prefix keeps a chain request and a history request on the same viewpoint apart,
    // which the seed key alone would not.
    return toString(action) + u':' + MuseumThinkingChainCoordinator::seedKey(seed, source);
}

QString MuseumSeedRequest::runKey() const
{
    return action == MuseumSeedAction::chain ? MuseumThinkingChainCoordinator::seedKey(seed, source)
                                             : MuseumThinkingChainCoordinator::historyKey(seed, source);
}

QList<MuseumHistoryFinding> museumVisibleFindings(
    const MuseumHistoryConflictResult& result, const QString& seedKey, const MuseumStringSet& dismissed)
{
    QList<MuseumHistoryFinding> visible;
    for (const MuseumHistoryFinding& finding : result.findings) {
        // Findings are filtered on reading and the stored result stays as it is. The key is made
        // from the seed key as well as the finding.
        if (!dismissed.contains(MuseumThinkingChainCoordinator::dismissalKey(seedKey, finding)))
            visible.append(finding);
    }
    return visible;
}

} // namespace velmora
