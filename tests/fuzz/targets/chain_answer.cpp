// The readers of the thinking-chain answers: stages, links, extensions,
// history checks and short screenings cite only the materials the call
// supplied, edges join existing stages, and prose keeps to its limit.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/museum/chains/MuseumChainParser.h"

#include <QSet>

namespace Parser = velmora::MuseumChainParser;
using velmora::MuseumChainMaterial;
using velmora::MuseumChainStage;
using velmora::fuzz::require;

namespace {

// Four materials, M1 to M4, that differ where a reader may branch: the kinds include a note and a
// short recording between two viewpoints, and M4 alone has no quote.
QList<MuseumChainMaterial> materials()
{
    QList<MuseumChainMaterial> all;
    const MuseumChainMaterial::Kind kinds[]
        = { MuseumChainMaterial::Kind::viewpoint, MuseumChainMaterial::Kind::note,
              MuseumChainMaterial::Kind::shortRecording, MuseumChainMaterial::Kind::viewpoint };
    for (int n = 1; n <= 4; ++n) {
        MuseumChainMaterial material;
        material.id = QStringLiteral("M%1").arg(n);
        // Integer division pairs the materials by source: n = 1 and 2 give record-1, n = 3 and 4
        // give record-2.
        material.sourceID = QStringLiteral("record-%1").arg((n + 1) / 2);
        material.sourceTitle = QStringLiteral("周会 %1").arg(n);
        material.folder = QStringLiteral("工作");
        material.date = QDateTime(QDate(2026, 1, n), QTime(9, 0), Qt::UTC);
        material.kind = kinds[n - 1];
        material.text = QStringLiteral("预算第 %1 次调整为 300。").arg(n);
        if (n != 4)
            material.quote = QStringLiteral("预算要压到 300");
        all.append(material);
    }
    return all;
}

// Shared by the linked, extended and plain stage readings, so all three keep the same rules. An
// empty list passes, and the first stage that breaks a rule throws.
void requireStages(const QList<MuseumChainStage>& stages, const QSet<QString>& ids)
{
    for (const MuseumChainStage& stage : stages) {
        // Counted in grapheme clusters, not UTF-16 units, so an emoji built of several code units
        // counts once against the limit.
        require(velmora::fuzz::characterCount(stage.summary) <= Parser::kProseLimit,
            "a stage summary keeps to the prose limit");
        for (const QString& id : stage.materialIDs)
            require(ids.contains(id), "a stage cites only supplied materials");
    }
}

} // namespace

VELMORA_FUZZ_TARGET(chain_answer)
{
    QString answer;
    if (!velmora::fuzz::decodeUtf8(input, answer))
        return;
    // Built once and const: every input in the process meets the same materials, and no reader can
    // alter them for the next one.
    static const QList<MuseumChainMaterial> supplied = materials();
    QSet<QString> ids;
    for (const MuseumChainMaterial& material : supplied)
        ids.insert(material.id);

    // An answer the reader refuses is no violation; only what it returns is checked. The same text
    // then goes to each of the other readers, whatever this one made of it.
    if (const auto stages = Parser::nodes(answer, supplied))
        requireStages(*stages, ids);

    if (const auto linked = Parser::link(answer, supplied)) {
        require(linked->stages.size() <= Parser::kLinkStageCap, "a linked chain keeps to its stage cap");
        requireStages(linked->stages, ids);
        // The strict order rules out self-edges and cycles. With three stages, 0 to 2 passes,
        // while 2 to 2, 2 to 1 and 1 to 3 fail.
        for (const velmora::MuseumChainEdge& edge : linked->edges)
            require(edge.from >= 0 && edge.from < edge.to && edge.to < linked->stages.size(),
                "an edge joins two stages, lower first");
        for (const velmora::MuseumChainConflict& conflict : linked->conflicts)
            require(
                ids.contains(conflict.a) && ids.contains(conflict.b), "a conflict names supplied materials");

        // The chain to extend is built from this answer's own link result, so extend is reached
        // only when link accepts the text. It holds M1 and M2 as its materials and gets M3 and M4
        // as new ones, though the linked stages may already cite any of the four.
        velmora::MuseumThinkingChainResult existing;
        existing.scopeKey = QStringLiteral("folder:工作");
        existing.materials = supplied.mid(0, 2);
        existing.stages = linked->stages;
        existing.conflicts = linked->conflicts;
        existing.edges = linked->edges;
        // A fixed time rather than the clock, so an input replays with the same arguments on every
        // run.
        const QDateTime now(QDate(2026, 2, 1), QTime(12, 0), Qt::UTC);
        if (const auto extended = Parser::extend(answer, existing, supplied.mid(2), now)) {
            // Checked against all four ids, since an extended stage may cite old and new materials
            // alike.
            requireStages(extended->stages, ids);
            // The edges of a chain are optional; a chain without them passes.
            if (extended->edges) {
                for (const velmora::MuseumChainEdge& edge : *extended->edges)
                    require(edge.from >= 0 && edge.from < edge.to && edge.to < extended->stages.size(),
                        "an extended chain's edge joins two stages, lower first");
            }
        }
    }

    if (const auto findings = Parser::history(answer, supplied)) {
        for (const velmora::MuseumHistoryFinding& finding : *findings)
            require(ids.contains(finding.material.id), "a history finding is a supplied material");
    }
    if (const auto screened = Parser::shortScreening(answer, ids)) {
        for (const auto& [id, point] : *screened) {
            require(ids.contains(id), "a screening verdict is for a supplied entry");
            // A verdict may come without a point, and then only its id is checked.
            require(!point || velmora::fuzz::characterCount(*point) <= Parser::kShortPointLimit,
                "a short point keeps to its limit");
        }
    }
    // The result is dropped: this call only has to return without crashing, also for answers every
    // reader above refused.
    Parser::sanitizeProse(answer);
}
