#pragma once

#include "VelmoraTrovik/museum/index/MuseumReading.h"

#include "VelmoraBase/core/AppLanguage.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <map>
#include <memory>
#include <optional>
#include <tuple>

namespace velmora {

class DateFormatter;

// One project (record folder) of the cards the reading panel shows.
struct MuseumReadingProjectSection {
    // The folded folder name, "_default" for records without a folder.
    QString key;
    QString title;
    QList<MuseumReadingCard> cards;

    bool operator==(const MuseumReadingProjectSection&) const = default;
};

// What one drawing of the reading panel shows.
struct MuseumReadingPresentation {
    // The shown cards: no unorganized stand-ins, and no alias-only cards
    // unless every card is alias-only.
    QList<MuseumReadingCard> primary;
    QList<MuseumReadingProjectSection> projects;
    // The shown cards in on-screen order.
    QList<MuseumReadingCard> visible;
    // The reading items `primary` offers.
    int viewpointCount = 0;
};

// The width-dependent measures of the reading panel (W is the panel width).
struct MuseumReadingMetrics {
    int horizontalInset = 20;
    int gap = 16;
    int topSpace = 16;
    bool roomy = false;
    int readingMaxWidth = 320;

    static MuseumReadingMetrics forWidth(int width);
};

// The pure layout rules of the reading panel; the panel computes them once
// per drawing. Safe from any thread.
namespace MuseumReadingLayout {

// The display name of a folder: the first matching entry of `folders` as
// written there, the name itself when none matches, and for the empty name
// the "Default folder" text when `folders` lists it, else nothing.
std::optional<QString> folderDisplayName(const QString& folder, const QStringList& folders, AppLanguage language);

// The cards grouped by folded folder name, in the order of `folders` (the
// first of two entries with one folded form gives the position), then larger
// groups first, then by key.
QList<MuseumReadingProjectSection> projectSections(
    const QList<MuseumReadingCard>& cards, const QStringList& folders, AppLanguage language);

// Earlier date first; equal dates by record id.
bool isEarlier(const MuseumReadingCard& a, const MuseumReadingCard& b);

MuseumReadingPresentation presentation(
    const QList<MuseumReadingCard>& cards, const QStringList& folders, bool sortByTimeline, AppLanguage language);

// The widest the reading column gets in a panel `width` wide.
int readingMaxWidth(int width);

// The mode pills sit in the header's first row.
bool pillsInFirstRow(int width, qsizetype shownCards, bool showsRoute);

} // namespace MuseumReadingLayout

// Card frames in the reading area's coordinates (y = 0 is the top of the
// visible area), by record id.
using MuseumReadingFrames = QMap<QString, QRectF>;

namespace MuseumReadingScrollFocus {

// The record whose card is nearest the anchor line min(H × 0.25, 100):
// spanning it counts as distance 0; ties go to the higher card, then the
// smaller id. Nothing when no card shows.
std::optional<QString> record(const MuseumReadingFrames& frames, double height);

} // namespace MuseumReadingScrollFocus

// Which scroll requests the reading panel has acted on, so that a focus
// reported by scrolling never scrolls and a scroll made by the panel never
// reports a focus. One per panel.
class MuseumReadingScrollIntent {
public:
    // The user scrolled; the next frame change reports a focus.
    void markUserScroll() { m_pending = true; }
    bool isPending() const { return m_pending; }

    // At a frame change: the record to report as focused, if the user
    // scrolled since the last change and the nearest card is not the focused
    // one already.
    std::optional<QString> takeFocus(
        const MuseumReadingFrames& frames, double height, const std::optional<QString>& focusedID);

    // A new scroll revision: true when it was not acted on yet.
    bool actOnRevision(int revision);
    // A new list of shown cards: true when it differs from the one acted on.
    bool actOnCardList(const QStringList& ids);

private:
    bool m_pending = false;
    std::optional<int> m_handledRevision;
    std::optional<QStringList> m_handledCardIDs;
};

// What an editorial card shows of its record, from the panel's state.
struct MuseumEditorialCardState {
    bool focused = false;
    // 3, or 2 when the record has more than 20 reading insights.
    int visibleLimit = 3;
    bool showsAll = false;
    qsizetype shownViewpoints = 0;
    // May be negative.
    qsizetype hiddenCount = 0;
    qsizetype passageIndex = 0;
    bool plainExpanded = false;
    bool openable = false;
    bool showsMoreLink() const { return hiddenCount >= 1; }
    // No viewpoints and at least two passages.
    bool showsStepper = false;

    static MuseumEditorialCardState of(const MuseumReadingCard& card, const std::optional<QString>& focusedID,
        bool showsAll, bool plainExpanded, std::optional<int> storedPassageIndex);
};

class MuseumReadingQuoteMemo;

// What one viewpoint item shows.
struct MuseumViewpointItemState {
    QString point;
    QString detail;
    QStringList verifiedQuotes;
    std::optional<QString> preview;
    bool hasMore() const { return !detail.isEmpty() || !verifiedQuotes.isEmpty(); }

    static MuseumViewpointItemState of(
        const MuseumSource& source, const MuseumReadingInsight& item, bool expanded, MuseumReadingQuoteMemo& memo);
    // Record id, "#", position.
    static QString expansionKey(const QString& recordID, int index);
};

// The detail of a viewpoint as cards show it: trimmed and without inline
// sentence metadata.
QString museumShownDetail(const QString& detail);

// Whether quotes occur literally in their record, with one verifier per
// record kept while the memo lives and rebuilt when the record text changes.
// Emptied once it holds more than 400 records. The museum page keeps one for
// all its panels. Main thread only.
class MuseumReadingQuoteMemo {
public:
    MuseumReadingQuoteMemo();
    ~MuseumReadingQuoteMemo();
    MuseumReadingQuoteMemo(const MuseumReadingQuoteMemo&) = delete;
    MuseumReadingQuoteMemo& operator=(const MuseumReadingQuoteMemo&) = delete;

    bool contains(const QString& quote, const MuseumSource& source);
    qsizetype recordCount() const;
    // How many verifiers were built so far.
    qsizetype buildCount() const { return m_builds; }
    bool holds(const QString& recordID) const;

private:
    struct Entry;
    QHash<QString, std::shared_ptr<Entry>> m_entries;
    qsizetype m_builds = 0;
};

// Dates and provenance lines of the reading cards: "yyyy年M月d日" and
// "M月d日 HH:mm" in Chinese, the medium style (with the short time) in
// English, in the device's zone unless told otherwise. Keeps its formatters,
// one per language, time flag and zone. Main thread only.
class MuseumReadingDates {
public:
    explicit MuseumReadingDates(std::optional<QTimeZone> zone = std::nullopt);
    ~MuseumReadingDates();
    MuseumReadingDates(const MuseumReadingDates&) = delete;
    MuseumReadingDates& operator=(const MuseumReadingDates&) = delete;

    QString formattedShortDate(const QDateTime& date, bool includesTime, AppLanguage language);
    // The compact title and the date, or the dated recording attribution for
    // a default or machine-made title.
    QString provenanceText(const MuseumSource& source, AppLanguage language);

private:
    std::optional<QTimeZone> m_zone;
    std::map<std::tuple<int, bool, QByteArray>, std::unique_ptr<DateFormatter>> m_formatters;
};

} // namespace velmora
