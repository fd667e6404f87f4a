#include "VelmoraTrovik/museum/model/DiziRedizoModel.h"

#include "VelmoraTrovik/museum/text/MuseumConceptMatcher.h"
#include "VelmoraTrovik/museum/text/MuseumViewpointEditorial.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/LexicalTagger.h"
#include "VelmoraBase/text/TextFolding.h"

#include <QPointer>

#include <map>

namespace velmora {

namespace {

// The search field lists at most this many records.
constexpr qsizetype kSearchResultLimit = 8;

} // namespace

QCoro::Task<> DiziRedizoModel::prepareReading()
{
    const std::optional<MuseumTopic> topic = readingTopic();
    if (!topic) {
        closeReading();
        co_return;
    }
    const QUuid token = QUuid::createUuid();
    m_readingRequest = token;
    publish(m_readingLoading, true, &DiziRedizoModel::readingLoadingChanged);
    if (m_readingTask)
        m_readingTask->cancel();
    TaskHandle handle;
    m_readingTask = handle;

    auto work = [topic = *topic, cancellation = handle.token()] {
        // A tagger of the job's own: a tagger belongs to one thread at a time.
        LexicalTagger tagger;
        return MuseumReading::cards(topic, tagger, cancellation);
    };
    QPointer<DiziRedizoModel> self(this);
    const Result<QList<MuseumReadingCard>> cards = co_await runBlocking(std::move(work));
    handle.markFinished();
    if (!self)
        co_return;
    const bool current = m_readingRequest == token;
    if (cards) {
        if (current && !handle.isCancelled() && m_readingTopicID == topic->keyword.id) {
            publish(m_readingCards, *cards, &DiziRedizoModel::readingCardsChanged);
            const bool focusKept = std::any_of(cards->cbegin(), cards->cend(),
                [&](const MuseumReadingCard& card) { return card.source.id == m_readingRecordID; });
            if (!focusKept) {
                const MuseumOptionalString first = cards->isEmpty()
                    ? MuseumOptionalString()
                    : MuseumOptionalString(cards->first().source.id);
                publish(m_readingRecordID, first, &DiziRedizoModel::readingRecordIDChanged);
                if (first)
                    sendCommand(MuseumCanvasCommand::EnsureVisible { QStringLiteral("r:") + *first });
            }
        }
    } else if (!cards.error().isCancelled() && current) {
        publish(m_error, MuseumOptionalMessage(MuseumMessage { MuseumL10n::Key::readingError, {} }),
            &DiziRedizoModel::errorChanged);
    }
    if (m_readingRequest == token)
        publish(m_readingLoading, false, &DiziRedizoModel::readingLoadingChanged);
}

QString DiziRedizoModel::searchKey(QStringView text)
{
    const QString folded = TextFolding::folded(
        text.trimmed(), FoldOption::composed | FoldOption::caseFold | FoldOption::width);
    return MuseumConceptMatcher::withoutScriptGaps(folded);
}

QString DiziRedizoModel::searchableText(const MuseumSource& source)
{
    QStringList parts { source.overview.value_or(QString()) };
    for (const MuseumReadingInsight& insight : source.readingInsights) {
        QString detail = insight.detail.trimmed();
        if (!detail.isEmpty())
            detail = MuseumViewpointEditorial::withoutInlineSentenceMeta(detail).trimmed();
        parts.push_back(MuseumViewpointEditorial::cleanPoint(insight.point) + u'\n' + detail);
    }
    return parts.join(u'\n');
}

MuseumGraphNodes DiziRedizoModel::semanticMatches(const QList<MuseumSource>& sources,
    const QList<MuseumGraphNode>& graphNodes, const QString& query, const CancellationToken& cancellation)
{
    const QString trimmed = query.trimmed();
    if (Graphemes::count(trimmed) < 2)
        return {};
    const QString key = searchKey(trimmed);
    std::map<QString, const MuseumGraphNode*, CodePointOrder> nodes;
    for (const MuseumGraphNode& node : graphNodes)
        nodes.emplace(node.id, &node);

    MuseumGraphNodes found;
    MuseumStringSet seen;
    for (const MuseumSource& source : sources) {
        if (cancellation.isCancelled())
            return {};
        // A raw transcript has no viewpoints worth finding.
        if (source.isUnorganizedRawTranscript)
            continue;
        if (!searchKey(searchableText(source)).contains(key))
            continue;
        const QString id = QStringLiteral("r:") + source.id;
        const auto node = nodes.find(id);
        if (node == nodes.end() || !seen.insert(id).second)
            continue;
        found.push_back(*node->second);
        if (found.size() == kSearchResultLimit)
            break;
    }
    if (cancellation.isCancelled())
        return {};
    return found;
}

QCoro::Task<> DiziRedizoModel::updateSemanticSearch(QString query, CancellationToken cancellation)
{
    if (m_semanticSearchTask)
        m_semanticSearchTask->cancel();
    m_semanticSearchTask.reset();
    if (Graphemes::count(query.trimmed()) < 2) {
        publish(m_semanticSearchResults, MuseumGraphNodes(), &DiziRedizoModel::semanticSearchResultsChanged);
        co_return;
    }
    TaskHandle handle;
    m_semanticSearchTask = handle;
    // At a year of use the search folds the text of thousands of records:
    // it reads copies on a worker, and each key cancels the one before.
    auto work = [sources = m_scopedSnapshot.sources, nodes = m_graph.nodes, query, handle, cancellation] {
        CancellationToken either = handle.token();
        if (cancellation.isCancelled())
            either.cancel();
        return semanticMatches(sources, nodes, query, either);
    };
    QPointer<DiziRedizoModel> self(this);
    MuseumGraphNodes found = co_await runBlocking(std::move(work));
    handle.markFinished();
    if (!self || handle.isCancelled() || cancellation.isCancelled())
        co_return;
    m_semanticSearchTask.reset();
    publish(m_semanticSearchResults, std::move(found), &DiziRedizoModel::semanticSearchResultsChanged);
}

} // namespace velmora
