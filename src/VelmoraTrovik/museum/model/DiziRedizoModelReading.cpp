/*
 * Fills the reading panel for the chosen topic and answers the search field, each through a worker
 * job whose result is published back on the model. Both paths follow one pattern: cancel the
 * previous task, store a new handle, hand copies to runBlocking, then check that the model still
 * exists and the job is still wanted before touching members. Search works on two lists matched by
 * index, the scoped sources and their folded texts. The folded texts are kept in m_searchTexts
 * between keystrokes, and a rebuild drops them when the scope is replaced.
 */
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

// Reads the topic's cards on a worker and publishes them if the request is still the latest one.
// The focused record is kept when its card is still there, otherwise focus moves to the first
// card.
QCoro::Task<> DiziRedizoModel::prepareReading()
{
    const std::optional<MuseumTopic> topic = readingTopic();
    if (!topic) {
        closeReading();
        co_return;
    }
    const QUuid token = QUuid::createUuid();
    // The token marks this run as the latest. It is set before the old task is cancelled, so when
    // that run resumes it finds a different token and leaves the loading flag to this one.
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
    // The model can be destroyed while the job runs. Up to the null check below, the resumed code
    // may touch its own locals but no member.
    QPointer<DiziRedizoModel> self(this);
    const Result<QList<MuseumReadingCard>> cards = co_await runBlocking(std::move(work));
    handle.markFinished();
    if (!self)
        co_return;
    const bool current = m_readingRequest == token;
    if (cards) {
        // The token alone is not enough: the topic can have changed while the token stayed, and
        // cards of the old topic must not appear under the new one.
        if (current && !handle.isCancelled() && m_readingTopicID == topic->keyword.id) {
            publish(m_readingCards, *cards, &DiziRedizoModel::readingCardsChanged);
            // Suppose the focus is on record b. Cards a, b, c leave it there, cards a, c move it
            // to a, and an empty list clears it.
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
    // The token is read again instead of reusing the earlier result, because publishing above can
    // run handlers that start a newer request.
    if (m_readingRequest == token)
        publish(m_readingLoading, false, &DiziRedizoModel::readingLoadingChanged);
}

QString DiziRedizoModel::searchKey(QStringView text)
{
    // Query and record texts both pass through this one folding, which is what makes a plain
    // substring test between them meaningful. A change here affects both sides, and texts already
    // folded no longer match.
    const QString folded = TextFolding::folded(
        text.trimmed(), FoldOption::composed | FoldOption::caseFold | FoldOption::width);
    return MuseumConceptMatcher::withoutScriptGaps(folded);
}

QString DiziRedizoModel::searchableText(const MuseumSource& source)
{
    // The overview comes first, then a point and its detail for each insight. The newline between
    // parts keeps the end of one from running straight into the start of the next.
    QStringList parts { source.overview.value_or(QString()) };
    for (const MuseumReadingInsight& insight : source.readingInsights) {
        QString detail = insight.detail.trimmed();
        if (!detail.isEmpty())
            detail = MuseumViewpointEditorial::withoutInlineSentenceMeta(detail).trimmed();
        parts.push_back(MuseumViewpointEditorial::cleanPoint(insight.point) + u'\n' + detail);
    }
    return parts.join(u'\n');
}

QStringList DiziRedizoModel::searchTexts(
    const QList<MuseumSource>& sources, const CancellationToken& cancellation)
{
    QStringList texts;
    texts.reserve(sources.size());
    for (const MuseumSource& source : sources) {
        // Stopping early leaves the list shorter than the sources. updateSemanticSearch recognises
        // an incomplete list by that length and does not keep it.
        if (cancellation.isCancelled())
            break;
        // A raw transcript has no viewpoints worth finding.
        texts.push_back(source.isUnorganizedRawTranscript ? QString() : searchKey(searchableText(source)));
    }
    // An unorganized transcript still takes a slot, as an empty string, so that texts[i] belongs
    // to sources[i].
    return texts;
}

// Walks the sources in their own order and returns the graph nodes of the first matches, without
// ranking them. A cancelled search returns an empty list instead of a partial one.
MuseumGraphNodes DiziRedizoModel::semanticMatches(const QList<MuseumSource>& sources,
    const QStringList& searchTexts, const QList<MuseumGraphNode>& graphNodes, const QString& query,
    const CancellationToken& cancellation)
{
    const QString trimmed = query.trimmed();
    // The length is counted in graphemes, so a character built from several code units still
    // counts as one. The query " a " trims to one grapheme and finds nothing, while "ab" is
    // searched.
    if (Graphemes::count(trimmed) < 2)
        return {};
    const QString key = searchKey(trimmed);
    std::map<QString, const MuseumGraphNode*, CodePointOrder> nodes;
    // The map points into graphNodes, which must stay unchanged while the loop below runs. If two
    // nodes share an id, emplace keeps the first.
    for (const MuseumGraphNode& node : graphNodes)
        nodes.emplace(node.id, &node);

    MuseumGraphNodes found;
    MuseumStringSet seen;
    // The second bound covers a text list cut short by cancellation.
    for (qsizetype index = 0; index < sources.size() && index < searchTexts.size(); ++index) {
        if (cancellation.isCancelled())
            return {};
        const MuseumSource& source = sources[index];
        if (source.isUnorganizedRawTranscript || !searchTexts[index].contains(key))
            continue;
        const QString id = QStringLiteral("r:") + source.id;
        const auto node = nodes.find(id);
        // A source can match and still have no node in the graph, in which case it is skipped
        // without using up one of the result places.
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
    // A query that is too short clears the results at once, without a worker. The previous search
    // is already cancelled by then, so it cannot bring its results back.
    if (Graphemes::count(query.trimmed()) < 2) {
        publish(m_semanticSearchResults, MuseumGraphNodes(), &DiziRedizoModel::semanticSearchResultsChanged);
        co_return;
    }
    TaskHandle handle;
    m_semanticSearchTask = handle;
    // At a year of use the search reads thousands of records: on a worker,
    // over the records' texts folded once per scope, and each key cancels
    // the one before.
    struct Found {
        MuseumGraphNodes nodes;
        std::shared_ptr<const QStringList> texts;
    };
    // This copy shares its buffer with the model's list and holds it through the wait. The address
    // comparison after the await relies on that, since a buffer still held cannot be freed and
    // reused by another list.
    const QList<MuseumSource> sources = m_scopedSnapshot.sources;
    auto work = [sources, texts = m_searchTexts, nodes = m_graph.nodes, query, handle, cancellation] {
        CancellationToken either = handle.token();
        if (cancellation.isCancelled())
            either.cancel();
        Found found { {}, texts };
        if (!found.texts)
            found.texts = std::make_shared<const QStringList>(searchTexts(sources, either));
        found.nodes = semanticMatches(sources, *found.texts, nodes, query, either);
        return found;
    };
    QPointer<DiziRedizoModel> self(this);
    Found found = co_await runBlocking(std::move(work));
    handle.markFinished();
    if (!self)
        co_return;
    // The folded texts serve the next keys while the scope stays.
    if (!m_searchTexts && found.texts->size() == sources.size()
        && m_scopedSnapshot.sources.constData() == sources.constData()
        && m_scopedSnapshot.sources.size() == sources.size())
        m_searchTexts = found.texts;
    // The check comes after the texts are stored, so a search overtaken by the next key can still
    // leave its complete folded texts for later ones.
    if (handle.isCancelled() || cancellation.isCancelled())
        co_return;
    // A newer search cancels this handle before storing its own, so an uncancelled run that gets
    // here is not clearing its successor's handle.
    m_semanticSearchTask.reset();
    publish(m_semanticSearchResults, std::move(found.nodes), &DiziRedizoModel::semanticSearchResultsChanged);
}

} // namespace velmora
