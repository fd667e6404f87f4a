/*
 * Flattens a rolling generation into one string of length-prefixed components. The public function
 * walks cards, topic updates and revisions in list order, pushes each field into a local
 * collector, and frames everything in one pass at the end. A closing section with source anchors
 * is written only when a predicate over the whole generation asks for it. Order, labels and the
 * leading tag are all part of the output, so changing any of them changes the text, and any digest
 * of it, for the same generation.
 */
#include "VelmoraTrovik/sessions/insights/InsightRollingArtifact.h"

#include <QStringList>

#include <algorithm>

namespace velmora::LongSessionInsightService {

namespace {

class Components {
public:
    void add(const QString& component) { m_components.append(component); }
    void add(qint64 number) { m_components.append(QString::number(number)); }
    // "<label>:value" and the value, or "<label>:nil" and empty text.
    void addOptional(const QString& label, const std::optional<QString>& value)
    {
        // Writes two components either way, so the component count doesn't depend on presence. An
        // absent source frames as "10:source:nil0:", an empty one as "12:source:value0:".
        add(label + (value ? QStringLiteral(":value") : QStringLiteral(":nil")));
        add(value.value_or(QString()));
    }

    QString framed() const
    {
        QString artifact;
        // The prefix counts UTF-8 bytes, not QString units: "é" becomes "2:é". With the length
        // known, a colon or digit inside a component can't be mistaken for framing.
        for (const QString& component : m_components)
            artifact += QString::number(component.toUtf8().size()) + QLatin1Char(':') + component;
        return artifact;
    }

private:
    QStringList m_components;
};

QString anchorText(const LongSessionInsightSourceAnchor& anchor)
{
    // The quote is appended after both arg() calls, so a "%1" inside it stays literal. Range 10 to
    // 16 with "Hello." gives "10:16:Hello.".
    return QStringLiteral("%1:%2:").arg(anchor.startChar).arg(anchor.endChar) + anchor.quote;
}

// One matching card is enough to bring in the section for all cards. An anchor list that is
// present but empty still counts.
bool needsSourceSection(const RollingGeneration& generation)
{
    if (generation.rejectedSourceCount >= 1)
        return true;
    return std::any_of(
        generation.items.begin(), generation.items.end(), [](const LongSessionInsightItem& item) {
            return item.evidencePolicy == LongSessionInsightEvidencePolicy::cloudSourcePointDetailV1
                && item.sourceAnchors.has_value();
        });
}

} // namespace

QString canonicalRollingArtifactForProvenance(const RollingGeneration& generation)
{
    Components parts;
    parts.add(QStringLiteral("Velmora.LongSessionRollingAcceptedArtifact.v4"));
    // Each list is preceded by its size, which marks where its entries stop and the next list
    // starts.
    parts.add(generation.items.size());
    for (const LongSessionInsightItem& item : generation.items) {
        parts.add(QStringLiteral("item"));
        parts.add(item.seq);
        parts.add(toString(item.kind));
        parts.add(toString(item.evidencePolicy));
        parts.addOptional(QStringLiteral("modelTypeHint"),
            item.modelTypeHint ? std::optional<QString>(toString(*item.modelTypeHint)) : std::nullopt);
        // A candidate ID of 0 is written as a value, "0", and so stays distinct from an absent
        // one.
        parts.addOptional(QStringLiteral("modelCandidateID"),
            item.modelCandidateID ? std::optional<QString>(QString::number(*item.modelCandidateID))
                                  : std::nullopt);
        parts.add(item.point);
        parts.add(item.detail);
        parts.add(item.startChar);
        parts.add(item.endChar);
        parts.addOptional(QStringLiteral("source"), item.sourceQuote);
        parts.add(item.revised ? QStringLiteral("revised:true") : QStringLiteral("revised:false"));
    }

    parts.add(generation.topicUpdates.size());
    for (const RollingTopicUpdate& update : generation.topicUpdates) {
        parts.add(QStringLiteral("topicUpdate"));
        parts.add(update.seq);
        parts.add(update.point);
        parts.add(update.detail);
        parts.add(update.startChar);
        parts.add(update.endChar);
        parts.addOptional(QStringLiteral("source"), update.sourceQuote);
    }

    parts.add(generation.revisions.size());
    for (const RollingRevisionDraft& revision : generation.revisions) {
        parts.add(QStringLiteral("revision"));
        parts.add(revision.seq);
        parts.addOptional(QStringLiteral("point"), revision.point);
        parts.addOptional(QStringLiteral("detail"), revision.detail);
        parts.addOptional(QStringLiteral("source"), revision.sourceQuote);
        // A missing bound is written as a word, never as a number, so it can't be confused with
        // position 0.
        parts.add(revision.startChar ? QString::number(*revision.startChar) : QStringLiteral("start:nil"));
        parts.add(revision.endChar ? QString::number(*revision.endChar) : QStringLiteral("end:nil"));
        parts.add(revision.historySourceIDs.join(QLatin1Char(',')));
        QStringList anchors;
        for (const LongSessionInsightSourceAnchor& anchor : revision.retainedHistoryAnchors)
            anchors.append(anchorText(anchor));
        parts.add(anchors.join(QLatin1Char(',')));
    }

    if (needsSourceSection(generation)) {
        parts.add(QStringLiteral("cloud-rolling-source-units-v2"));
        parts.add(generation.rejectedSourceCount);
        for (const LongSessionInsightItem& item : generation.items) {
            const QList<LongSessionInsightSourceAnchor> anchors = item.effectiveAnchors();
            // Covers every card, whatever its policy, in the same order as above. The anchor count
            // comes first because the triples after it carry no label of their own.
            parts.add(anchors.size());
            for (const LongSessionInsightSourceAnchor& anchor : anchors) {
                parts.add(anchor.startChar);
                parts.add(anchor.endChar);
                parts.add(anchor.quote);
            }
        }
    }
    return parts.framed();
}

} // namespace velmora::LongSessionInsightService
