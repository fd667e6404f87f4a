/*
 * Turns the reading cards and the panel's view state into plain values that a widget can draw:
 * which cards show, in which order and under which project, how wide the column is, and what a
 * card or viewpoint displays. The layout functions keep no state, so equal input gives equal
 * results. Three classes remember something between calls: the scroll intent holds what was
 * already acted on, the quote memo holds verifiers by record, and the dates object holds
 * formatters. A viewpoint item's state is built through the memo, so its quotes are checked
 * against the record text first.
 */
#include "VelmoraTrovik/museum/reading/MuseumReadingPresentation.h"

#include "VelmoraTrovik/museum/text/MuseumConceptMatcher.h"
#include "VelmoraTrovik/museum/text/MuseumKeywordDiscovery.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"
#include "VelmoraTrovik/museum/text/MuseumTextForms.h"
#include "VelmoraTrovik/museum/text/MuseumViewpointEditorial.h"

#include "VelmoraBase/core/AppLanguageLocale.h"
#include "VelmoraBase/dates/DateFormatter.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

namespace velmora {

namespace {

QString defaultFolderText(AppLanguage language)
{
    return MuseumL10n::format(MuseumL10n::Key::defaultFolder, language);
}

} // namespace

MuseumReadingMetrics MuseumReadingMetrics::forWidth(int width)
{
    MuseumReadingMetrics metrics;
    // The thresholds differ on purpose of each measure, so they do not switch together: at width
    // 930 the inset is still 20 while the gap is already 20, the top space 22 and roomy true.
    metrics.horizontalInset = width >= 960 ? 32 : 20;
    metrics.gap = width >= 900 ? 20 : 16;
    metrics.topSpace = width >= 900 ? 22 : 16;
    metrics.roomy = width >= 820;
    metrics.readingMaxWidth = MuseumReadingLayout::readingMaxWidth(width);
    return metrics;
}

namespace MuseumReadingLayout {

std::optional<QString> folderDisplayName(const QString& folder, const QStringList& folders, AppLanguage language)
{
    if (folder.isEmpty()) {
        // The empty name has a title only when the list itself holds an empty entry; otherwise the
        // caller gets nothing and picks its own fallback, as projectSections does.
        if (folders.contains(QString()))
            return defaultFolderText(language);
        return std::nullopt;
    }
    // Both sides are folded before comparing, so a folder that differs only in what folding
    // removes still gets the list's spelling.
    const QString key = MuseumIndex::folded(folder);
    for (const QString& entry : folders) {
        if (MuseumIndex::folded(entry) == key)
            return entry;
    }
    return folder;
}

// Cards are grouped in one pass and only the keys are sorted, so within a section they keep their
// input order. The hash has no order of its own; the key list carries it.
QList<MuseumReadingProjectSection> projectSections(
    const QList<MuseumReadingCard>& cards, const QStringList& folders, AppLanguage language)
{
    QHash<QString, QList<MuseumReadingCard>> groups;
    QHash<QString, QString> titles;
    QStringList keys;
    for (const MuseumReadingCard& card : cards) {
        const QString key = MuseumIndex::folded(card.source.folder);
        if (!groups.contains(key)) {
            keys.append(key);
            // The first card of a group settles its title; later cards with the same folded key
            // only join it.
            titles.insert(key, folderDisplayName(card.source.folder, folders, language).value_or(defaultFolderText(language)));
        }
        groups[key].append(card);
    }
    QHash<QString, int> positions;
    for (int index = 0; index < folders.size(); ++index) {
        const QString key = MuseumIndex::folded(folders[index]);
        if (!positions.contains(key))
            positions.insert(key, index);
    }
    const auto position = [&](const QString& key) {
        // A folder missing from the list gets the largest position and so sorts after the listed
        // ones. With folders B, A and further groups x of one card and y of three, the order is b,
        // a, y, x.
        return positions.value(key, std::numeric_limits<int>::max());
    };
    std::sort(keys.begin(), keys.end(), [&](const QString& a, const QString& b) {
        if (position(a) != position(b))
            return position(a) < position(b);
        if (groups[a].size() != groups[b].size())
            return groups[a].size() > groups[b].size();
        // Keys are unique, so this last comparison leaves no ties and the unstable sort still
        // gives one fixed order.
        return a < b;
    });
    QList<MuseumReadingProjectSection> sections;
    for (const QString& key : keys) {
        const QList<MuseumReadingCard>& group = groups[key];
        if (group.isEmpty())
            continue;
        sections.append({ key.isEmpty() ? QStringLiteral("_default") : key, titles.value(key), group });
    }
    return sections;
}

bool isEarlier(const MuseumReadingCard& a, const MuseumReadingCard& b)
{
    if (a.source.date != b.source.date)
        return a.source.date < b.source.date;
    return a.source.id < b.source.id;
}

MuseumReadingPresentation presentation(
    const QList<MuseumReadingCard>& cards, const QStringList& folders, bool sortByTimeline, AppLanguage language)
{
    MuseumReadingPresentation result;
    QList<MuseumReadingCard> organized;
    for (const MuseumReadingCard& card : cards) {
        if (!card.isUnorganizedFallback)
            organized.append(card);
    }
    for (const MuseumReadingCard& card : organized) {
        if (!card.aliasOnly)
            result.primary.append(card);
    }
    if (result.primary.isEmpty())
        result.primary = organized;
    result.projects = projectSections(result.primary, folders, language);
    // Timeline order ignores the sections, though they are still filled in. Otherwise two or more
    // projects put the cards in section order, which can differ from the input order.
    if (sortByTimeline) {
        result.visible = result.primary;
        std::stable_sort(result.visible.begin(), result.visible.end(), isEarlier);
    } else if (result.projects.size() < 2) {
        result.visible = result.primary;
    } else {
        for (const MuseumReadingProjectSection& section : result.projects)
            result.visible.append(section.cards);
    }
    for (const MuseumReadingCard& card : result.primary) {
        const int viewpoints = int(card.viewpoints.size());
        // A card with passages but no viewpoints counts as one item, since it still offers
        // something to read. Cards with 3 viewpoints, with passages only, and with neither add 3,
        // 1 and 0.
        result.viewpointCount += card.passages.isEmpty() ? viewpoints : std::max(viewpoints, 1);
    }
    return result;
}

int readingMaxWidth(int width)
{
    // The floor of 320 applies even when the panel is narrower, so a width of 300 gives 320, not
    // 260.
    const int base = std::max(width >= 960 ? width - 72 : width - 40, 320);
    if (width < 760)
        return base;
    // From 760 up the column takes 82 percent of the width, held between 680 and 1080: 800 gives
    // 680, 1000 gives 820 and 1400 gives 1080.
    const int scaled = std::clamp(int(std::lround(width * 0.82)), 680, 1080);
    return std::min(base, scaled);
}

bool pillsInFirstRow(int width, qsizetype shownCards, bool showsRoute)
{
    return width >= 700 && shownCards >= 2 && !showsRoute;
}

} // namespace MuseumReadingLayout

namespace MuseumReadingScrollFocus {

std::optional<QString> record(const MuseumReadingFrames& frames, double height)
{
    // A height of 600 puts the anchor at 100, a height of 300 at 75.
    const double anchor = std::min(height * 0.25, 100.0);
    std::optional<std::tuple<double, double, QString>> best;
    for (auto it = frames.cbegin(); it != frames.cend(); ++it) {
        const QRectF& frame = it.value();
        const double top = frame.y();
        // Strict comparisons leave out a card that merely touches an edge, such as one whose
        // bottom is exactly 0.
        const double bottom = frame.y() + frame.height();
        if (!(bottom > 0 && top < height))
            continue;
        // Off the anchor only one of the two differences is positive, so the larger is the gap.
        // With the anchor at 100, a card from -50 to 80 gets max(-150, 20) = 20.
        const double distance = (top <= anchor && anchor <= bottom) ? 0.0 : std::max(top - anchor, anchor - bottom);
        std::tuple<double, double, QString> candidate { distance, top, it.key() };
        // Tuples compare field by field, so distance decides first, then top, then id.
        if (!best || candidate < *best)
            best = candidate;
    }
    if (!best)
        return std::nullopt;
    return std::get<2>(*best);
}

} // namespace MuseumReadingScrollFocus

std::optional<QString> MuseumReadingScrollIntent::takeFocus(
    const MuseumReadingFrames& frames, double height, const std::optional<QString>& focusedID)
{
    if (!m_pending)
        return std::nullopt;
    // Cleared before the search, so one user scroll is used up even when no card is found or the
    // focus is unchanged. Later frame changes caused by layout or by a jump then report nothing.
    m_pending = false;
    std::optional<QString> found = MuseumReadingScrollFocus::record(frames, height);
    if (!found || found == focusedID)
        return std::nullopt;
    return found;
}

bool MuseumReadingScrollIntent::actOnRevision(int revision)
{
    // The handled value starts out empty, which equals no revision, so the first call returns true
    // even for 0. The call records the revision, so asking twice gives true, then false.
    if (m_handledRevision == revision)
        return false;
    m_handledRevision = revision;
    return true;
}

bool MuseumReadingScrollIntent::actOnCardList(const QStringList& ids)
{
    // Order counts: the same ids in another sequence are a new list. The first call returns true
    // even for an empty list.
    if (m_handledCardIDs == ids)
        return false;
    m_handledCardIDs = ids;
    return true;
}

MuseumEditorialCardState MuseumEditorialCardState::of(const MuseumReadingCard& card,
    const std::optional<QString>& focusedID, bool showsAll, bool plainExpanded, std::optional<int> storedPassageIndex)
{
    MuseumEditorialCardState state;
    state.focused = focusedID && *focusedID == card.source.id;
    state.visibleLimit = card.source.readingInsights.size() <= 20 ? 3 : 2;
    state.showsAll = showsAll;
    state.shownViewpoints = showsAll ? card.viewpoints.size() : std::min<qsizetype>(card.viewpoints.size(), state.visibleLimit);
    // Measured against the limit and not against what is shown, so it stays the same when the card
    // is expanded and the more link does not vanish. Two viewpoints with a limit of 3 give -1.
    state.hiddenCount = card.viewpoints.size() - state.visibleLimit;
    // The stored index may come from a longer list of passages, so it is clamped: 5 with three
    // passages becomes 2, and a negative one becomes 0.
    state.passageIndex = card.passages.isEmpty()
        ? 0
        : std::min<qsizetype>(std::max(storedPassageIndex.value_or(0), 0), card.passages.size() - 1);
    state.plainExpanded = plainExpanded;
    state.openable = card.source.sessionDirectory.has_value() || card.source.fileURL.has_value();
    state.showsStepper = card.viewpoints.isEmpty() && card.passages.size() >= 2;
    return state;
}

QString museumShownDetail(const QString& detail)
{
    const QString trimmed = detail.trimmed();
    if (trimmed.isEmpty())
        return {};
    // The second trim removes whitespace left at the ends once the metadata is gone; without it a
    // blank detail could count as more to show.
    return MuseumViewpointEditorial::withoutInlineSentenceMeta(trimmed).trimmed();
}

MuseumViewpointItemState MuseumViewpointItemState::of(
    const MuseumSource& source, const MuseumReadingInsight& item, bool expanded, MuseumReadingQuoteMemo& memo)
{
    MuseumViewpointItemState state;
    state.point = MuseumViewpointEditorial::cleanPoint(item.point);
    state.detail = museumShownDetail(item.detail);
    // A quote that the memo does not find in the record text is dropped, so it neither shows nor
    // makes hasMore true.
    for (const QString& quote : item.quotes) {
        if (memo.contains(quote, source))
            state.verifiedQuotes.append(quote);
    }
    // Only a collapsed item gets a preview. It is made from the raw point and detail, not from the
    // cleaned ones above.
    if (!expanded)
        state.preview = MuseumViewpointEditorial::microPreview(item.point, item.detail);
    return state;
}

QString MuseumViewpointItemState::expansionKey(const QString& recordID, int index)
{
    // Position 2 of record "r7" gives "r7#2". The key follows the position, so it points at
    // another viewpoint if the list is reordered.
    return recordID + QLatin1Char('#') + QString::number(index);
}

struct MuseumReadingQuoteMemo::Entry {
    // The length rides along with the hash so that an edit rarely keeps the
    // old verifier by a hash collision.
    std::pair<size_t, qsizetype> fingerprint;
    MuseumQuoteVerifier verifier;
};

MuseumReadingQuoteMemo::MuseumReadingQuoteMemo() = default;
MuseumReadingQuoteMemo::~MuseumReadingQuoteMemo() = default;

bool MuseumReadingQuoteMemo::contains(const QString& quote, const MuseumSource& source)
{
    if (quote.isEmpty())
        return false;
    // Hashes the full text on every call, which is how an edit under the same record id is
    // noticed.
    const std::pair<size_t, qsizetype> fingerprint { qHash(source.text), source.text.size() };
    std::shared_ptr<Entry> entry = m_entries.value(source.id);
    if (!entry || entry->fingerprint != fingerprint) {
        // Checked only on a miss and before inserting, so the memo can reach 401 entries; the next
        // miss empties it and starts again at one.
        if (m_entries.size() > 400)
            m_entries.clear();
        entry = std::make_shared<Entry>(Entry { fingerprint, MuseumQuoteVerifier(source.text) });
        m_entries.insert(source.id, entry);
        // Counts rebuilds after a text change or a clearing as well as first builds.
        ++m_builds;
    }
    return entry->verifier.firstRange(quote).has_value();
}

qsizetype MuseumReadingQuoteMemo::recordCount() const
{
    return m_entries.size();
}

bool MuseumReadingQuoteMemo::holds(const QString& recordID) const
{
    // Tells only that an entry exists, not that it still matches the record's current text.
    return m_entries.contains(recordID);
}

namespace {

DateFormatter makeFormatter(AppLanguage language, bool includesTime, const QTimeZone& zone)
{
    // A language with its own pattern uses it; one without falls back to the locale's medium date
    // style.
    if (const std::optional<QString> pattern = MuseumL10n::readingDatePattern(language, includesTime))
        return DateFormatter(*pattern, localeNameOf(language), zone);
    return DateFormatter::withStyles(DateFormatter::Style::mediumStyle,
        includesTime ? DateFormatter::Style::shortStyle : DateFormatter::Style::none, localeNameOf(language), zone);
}

} // namespace

MuseumReadingDates::MuseumReadingDates(std::optional<QTimeZone> zone) : m_zone(std::move(zone)) { }
// Defined here because the map owns DateFormatter objects, and destroying them needs the complete
// type, which the header only declares.
MuseumReadingDates::~MuseumReadingDates() = default;

QString MuseumReadingDates::formattedShortDate(const QDateTime& date, bool includesTime, AppLanguage language)
{
    // Keyed by the zone too, so a change of the device zone makes new ones.
    const QTimeZone zone = m_zone.value_or(QTimeZone::systemTimeZone());
    const std::tuple<int, bool, QByteArray> key { int(language), includesTime, zone.id() };
    auto found = m_formatters.find(key);
    // Formatters are built on first use and then reused for the same language, time flag and zone.
    if (found == m_formatters.end())
        found = m_formatters
                    .emplace(key, std::make_unique<DateFormatter>(makeFormatter(language, includesTime, zone)))
                    .first;
    return found->second->format(date);
}

QString MuseumReadingDates::provenanceText(const MuseumSource& source, AppLanguage language)
{
    // Both tests must pass before a title is shown. The titled form carries the date alone, while
    // the attribution adds the time.
    if (!source.usesDefaultTitle
        && !MuseumKeywordDiscovery::isGeneratedTitle(source.title, source.text, false, source.folder)) {
        return MuseumViewpointEditorial::compactCanvasTitle(source.title) + QStringLiteral(" · ")
            + formattedShortDate(source.date, false, language);
    }
    return MuseumL10n::format(MuseumL10n::Key::defaultRecordingAttribution, language,
        { formattedShortDate(source.date, true, language) });
}

} // namespace velmora
