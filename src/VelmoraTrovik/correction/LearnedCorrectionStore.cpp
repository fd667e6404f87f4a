/*
 * Remembers confirmed text corrections per folder and turns the often repeated ones into
 * replacement rules. Entries live in one hash keyed by folder, source and replacement; the first
 * public call that needs them loads the JSON file, and a change rewrites that file in full. The
 * methods ending in "Locked" expect the caller to hold m_lock and, loadLocked aside, to have
 * loaded already. Eligibility is worked out from count and replacement length on each read and is
 * not stored. Change notifications reach observers on the application's thread.
 */
#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"

#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Graphemes.h"
#include <QSet>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

// The U+0000 separators keep the three parts apart: source "ab" with replacement "c" and source
// "a" with replacement "bc" would otherwise share one key.
QString keyOf(const QString& folder, const QString& source, const QString& replacement)
{
    return folder + QChar(u'\u0000') + source + QChar(u'\u0000') + replacement;
}

QString keyOf(const LearnedCorrectionStore::Entry& e)
{
    return keyOf(e.folderName, e.source, e.replacement);
}

bool stableLess(const QString& a, const QString& b)
{
    return CodePointOrder::compare(a, b) < 0;
}

// Orders by the same three fields that form the key, so no two entries of the hash compare equal
// and the sorted order does not depend on hash order.
bool entryLess(const LearnedCorrectionStore::Entry& a, const LearnedCorrectionStore::Entry& b)
{
    if (a.folderName != b.folderName)
        return stableLess(a.folderName, b.folderName);
    if (a.source != b.source)
        return stableLess(a.source, b.source);
    return stableLess(a.replacement, b.replacement);
}

// Both callers pass counts of at least 1, so an overflow can only go upward and the maximum is the
// right clamp.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 out = 0;
    if (__builtin_add_overflow(a, b, &out))
        return std::numeric_limits<qint64>::max();
    return out;
}

// The file keeps whole seconds, so the entries in memory do too: what this
// store hands out then equals what it reads back later, and what other
// copies of the entries (which also keep whole seconds) hold.
QDateTime wholeSeconds(const QDateTime& date)
{
    if (!date.isValid())
        return date;
    return QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch(), Qt::UTC);
}

// Writes UTC without fractions, such as "2024-01-02T03:04:05Z", which is a form parseDate accepts.
QString dateText(const QDateTime& date)
{
    return date.toUTC().toString(Qt::ISODate);
}

// The pattern demands an explicit zone and refuses fractions of a second; the conversion after it
// then rejects well-formed but impossible dates such as month 13.
std::optional<QDateTime> parseDate(const QJsonValue& value)
{
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!value.isString() || !form.match(value.toString()).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

std::optional<qint64> parseCount(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // JSON numbers may arrive as doubles, so 3.5 is refused, and the bound of 9.0e18 stays below
    // the largest qint64, about 9.22e18.
    const double d = value.toDouble();
    if (d != std::floor(d) || std::abs(d) > 9.0e18)
        return std::nullopt;
    return value.toInteger();
}

// All or nothing: one malformed element rejects the whole file, and loadLocked then marks it to be
// moved aside instead of keeping a partial list. Only folderName and contexts may be absent; they
// become an empty string and an empty list.
std::optional<QList<LearnedCorrectionStore::Entry>> decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<LearnedCorrectionStore::Entry> out;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject o = element.toObject();
        LearnedCorrectionStore::Entry e;
        const auto count = parseCount(o.value(u"count"));
        const auto first = parseDate(o.value(u"firstSeen"));
        const auto last = parseDate(o.value(u"lastSeen"));
        if (!count || !first || !last || !o.value(u"source").isString()
            || !o.value(u"replacement").isString())
            return std::nullopt;
        if (o.contains(u"folderName") && !o.value(u"folderName").isString())
            return std::nullopt;
        e.folderName = o.value(u"folderName").toString();
        e.source = o.value(u"source").toString();
        e.replacement = o.value(u"replacement").toString();
        e.count = *count;
        e.firstSeen = *first;
        e.lastSeen = *last;
        if (o.contains(u"contexts")) {
            if (!o.value(u"contexts").isArray())
                return std::nullopt;
            for (const QJsonValue& c : o.value(u"contexts").toArray()) {
                if (!c.isString())
                    return std::nullopt;
                e.contexts.append(c.toString());
            }
        }
        out.append(e);
    }
    return out;
}

// New contexts are appended at the end, so cutting from the front drops the oldest ones.
void keepLastContexts(QStringList& contexts)
{
    if (contexts.size() > LearnedCorrectionStore::kMaximumContexts)
        contexts = contexts.mid(contexts.size() - LearnedCorrectionStore::kMaximumContexts);
}

} // namespace

LearnedCorrectionStore::LearnedCorrectionStore(const QString& directory, NotificationCenter& notifications)
    : m_directory(directory), m_notifications(notifications)
{
}

// Notifications still waiting in the event queue check this flag and do nothing once it is false.
LearnedCorrectionStore::~LearnedCorrectionStore()
{
    *m_alive = false;
}

QString LearnedCorrectionStore::defaultDirectory(const QString& applicationSupport)
{
    return QDir(applicationSupport).filePath(QStringLiteral("Velmora/CorrectionLearning"));
}

// The smallest count that makes a replacement of this length eligible, matching isEligible. Length
// 1 needs 9, length 2 needs 5 (4 times 2 is only 8), and length 3 or more needs 3. A length of 0
// is treated as 1, which avoids dividing by zero.
int LearnedCorrectionStore::minimumConfirmations(qsizetype replacementLength)
{
    const double m = static_cast<double>(std::min<qsizetype>(std::max<qsizetype>(replacementLength, 1), 20));
    return std::max(3, static_cast<int>(std::ceil(9.0 / m)));
}

// Count times the replacement's length in graphemes, capped at 20 so that a long replacement does
// not outweigh repetition without limit. Four confirmations of a 30-grapheme replacement score 80.
qint64 LearnedCorrectionStore::score(const Entry& entry)
{
    const qint64 length = std::min<qint64>(Graphemes::count(entry.replacement), 20);
    qint64 out = 0;
    if (__builtin_mul_overflow(entry.count, length, &out))
        return std::numeric_limits<qint64>::max();
    return out;
}

bool LearnedCorrectionStore::isEligible(const Entry& entry)
{
    return entry.count >= 3 && score(entry) > 8;
}

void LearnedCorrectionStore::loadLocked()
{
    if (m_loaded)
        return;
    // Set before reading, so the file is read at most once per store; afterwards the hash is the
    // authority and later writes replace the file from it.
    m_loaded = true;
    QFile file(QDir(m_directory).filePath(kFileName));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return;
    const auto decoded = decode(bytes);
    if (!decoded) {
        // Keep the user's data: the file is moved aside before anything replaces it.
        m_moveAsidePending = true;
        return;
    }
    for (const Entry& e : *decoded) {
        // Keeps the rule that entries have a source, a replacement and a count of at least 1,
        // which the scoring and adding rely on. If the file repeats a key, the later element wins.
        if (e.source.isEmpty() || e.replacement.isEmpty() || e.count < 1)
            continue;
        m_entries.insert(keyOf(e), e);
    }
}

// Keeps the entries with the highest score and, among equals, the most recently seen. A correction
// recorded a moment ago can itself be dropped: with a one-grapheme replacement it scores just 1.
void LearnedCorrectionStore::evictOverflowLocked()
{
    if (m_entries.size() <= kMaximumEntries)
        return;
    // Starting from key order and sorting stably makes the choice repeatable when score and date
    // both tie.
    QList<Entry> all = sortedLocked();
    std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
        const qint64 sa = score(a);
        const qint64 sb = score(b);
        if (sa != sb)
            return sa > sb;
        return a.lastSeen > b.lastSeen;
    });
    m_entries.clear();
    // The early return above guarantees more than kMaximumEntries elements, so the index stays in
    // range.
    for (qsizetype k = 0; k < kMaximumEntries; ++k)
        m_entries.insert(keyOf(all[k]), all[k]);
}

QList<LearnedCorrectionStore::Entry> LearnedCorrectionStore::sortedLocked() const
{
    QList<Entry> all = m_entries.values();
    std::sort(all.begin(), all.end(), entryLess);
    return all;
}

// Returns true only once the file is written. After a failure the entries in memory keep the
// change, and the next persisting call writes them along with its own. Sorted entries and a
// compact form give the same bytes for the same content.
bool LearnedCorrectionStore::persistLocked(bool notify)
{
    QJsonArray array;
    for (const Entry& e : sortedLocked()) {
        array.append(QJsonObject {
            { QStringLiteral("contexts"), QJsonArray::fromStringList(e.contexts) },
            { QStringLiteral("count"), e.count },
            { QStringLiteral("firstSeen"), dateText(e.firstSeen) },
            { QStringLiteral("folderName"), e.folderName },
            { QStringLiteral("lastSeen"), dateText(e.lastSeen) },
            { QStringLiteral("replacement"), e.replacement },
            { QStringLiteral("source"), e.source },
        });
    }
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    const QString path = QDir(m_directory).filePath(kFileName);
    if (!QDir().mkpath(m_directory)) {
        TROVLOG_ERROR(
            Trovlog::general, "CorrectionLearning: persist failed error=%s", "cannot create folder");
        return false;
    }
    ::chmod(QFile::encodeName(m_directory).constData(), 0700);
    // The move must come before the write, which would otherwise overwrite the data that could not
    // be decoded.
    if (m_moveAsidePending) {
        const QString aside = path + QStringLiteral(".corrupt-")
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        // QFile::rename refuses an existing target, so an earlier file set aside is not
        // overwritten. On failure the flag stays set and nothing is written, leaving the original
        // in place for another try.
        if (!QFile::rename(path, aside)) {
            TROVLOG_ERROR(Trovlog::general, "CorrectionLearning: persist failed error=%s",
                "cannot move the unreadable file aside");
            return false;
        }
        TROVLOG_WARNING(
            Trovlog::general, "CorrectionLearning: unreadable file moved aside to %s", qUtf8Printable(aside));
        m_moveAsidePending = false;
    }
    AtomicWriteOptions options;
    options.mode = 0600;
    if (auto written = AtomicFile::replace(path, bytes, options); !written) {
        TROVLOG_ERROR(Trovlog::general, "CorrectionLearning: persist failed error=%s",
            qUtf8Printable(written.error().logDescription()));
        return false;
    }
    if (notify)
        postOnMainThread();
    return true;
}

// Queued even when called from the application's thread, because persistLocked calls it with
// m_lock held and observers must not run inside that call. Without an application object there is
// no event loop to post to, and nothing is sent.
void LearnedCorrectionStore::postOnMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The lambda may run after the store is gone, so it captures a weak token and the center's
    // address rather than this.
    std::weak_ptr<bool> alive = m_alive;
    NotificationCenter* center = &m_notifications;
    QMetaObject::invokeMethod(
        app,
        [alive, center] {
            if (const auto token = alive.lock(); token && *token)
                center->post(kDidChangeNotification);
        },
        Qt::QueuedConnection);
}

// Each sample adds 1 to its entry or creates one with count 1. The batch ends in one eviction, one
// write and at most one notification, however many samples it holds.
void LearnedCorrectionStore::record(
    const QList<CorrectionSample>& samples, const QString& folderName, const QDateTime& now)
{
    if (samples.isEmpty())
        return;
    const QDateTime seen = wholeSeconds(now);
    std::lock_guard lock(m_lock);
    loadLocked();
    for (const CorrectionSample& sample : samples) {
        const QString key = keyOf(folderName, sample.source, sample.replacement);
        // The triangles mark where the source stood, as in "ask ◀Open AI▶ today".
        const QString context = sample.contextBefore + QChar(u'\u25C0') + sample.source + QChar(u'\u25B6')
            + sample.contextAfter;
        auto found = m_entries.find(key);
        if (found != m_entries.end()) {
            found->count = saturatingAdd(found->count, 1);
            found->lastSeen = seen;
            // A context already kept is not added again and keeps its position, so repeats do not
            // push out different examples.
            if (!found->contexts.contains(context)) {
                found->contexts.append(context);
                keepLastContexts(found->contexts);
            }
        } else {
            m_entries.insert(
                key, Entry { folderName, sample.source, sample.replacement, 1, seen, seen, { context } });
        }
    }
    evictOverflowLocked();
    persistLocked(true);
}

// Drops a source altogether when two or more of its replacements are eligible in this folder, as
// there is no single answer to apply. Ineligible rivals do not count: "a" to "b" seen 9 times
// stays enabled beside "a" to "c" seen twice.
QList<LearnedCorrectionStore::Entry> LearnedCorrectionStore::enabledEntriesLocked(
    const QString& folderName) const
{
    QList<Entry> eligible;
    QHash<QString, QSet<QString>> replacements;
    for (const Entry& e : m_entries) {
        if (e.folderName == folderName && isEligible(e)) {
            eligible.append(e);
            replacements[e.source].insert(e.replacement);
        }
    }
    QList<Entry> out;
    for (const Entry& e : eligible) {
        if (replacements.value(e.source).size() < 2)
            out.append(e);
    }
    return out;
}

QList<UserLearnedCorrectionReviser::Rule> LearnedCorrectionStore::eligibleRules(const QString& folderName)
{
    std::lock_guard lock(m_lock);
    loadLocked();
    QList<UserLearnedCorrectionReviser::Rule> rules;
    for (const Entry& e : enabledEntriesLocked(folderName))
        rules.append({ e.source, e.replacement, score(e) });
    // The entries come out of a hash in no fixed order; sorting gives callers the same list for
    // the same content.
    std::sort(rules.begin(), rules.end(), [](const auto& a, const auto& b) {
        if (a.source != b.source)
            return stableLess(a.source, b.source);
        return stableLess(a.replacement, b.replacement);
    });
    return rules;
}

QList<LearnedCorrectionStore::RuleGroup> LearnedCorrectionStore::activeRuleGroups(const QString& folderName)
{
    std::lock_guard lock(m_lock);
    loadLocked();
    return groupedByReplacement(enabledEntriesLocked(folderName));
}

// Ignores the folder of each entry and records eligibility per source, so it also accepts lists
// holding ineligible entries.
QList<LearnedCorrectionStore::RuleGroup> LearnedCorrectionStore::groupedByReplacement(
    const QList<Entry>& entries)
{
    QHash<QString, RuleGroup> groups;
    for (const Entry& e : entries) {
        RuleGroup& group = groups[e.replacement];
        group.replacement = e.replacement;
        group.sources.append({ e.source, e.count, isEligible(e) });
    }
    QList<RuleGroup> out;
    for (RuleGroup& group : groups) {
        std::sort(group.sources.begin(), group.sources.end(), [](const auto& a, const auto& b) {
            if (a.count != b.count)
                return a.count > b.count;
            return stableLess(a.source, b.source);
        });
        out.append(group);
    }
    // Groups with an eligible source come first, then those with the higher top count, then by
    // text. Taking first() is valid because a group is created only together with a source, and
    // after the sort above it is the one with the highest count.
    std::sort(out.begin(), out.end(), [](const RuleGroup& a, const RuleGroup& b) {
        const auto anyEligible = [](const RuleGroup& g) {
            return std::any_of(
                g.sources.begin(), g.sources.end(), [](const auto& s) { return s.isEligible; });
        };
        if (anyEligible(a) != anyEligible(b))
            return anyEligible(a);
        if (a.sources.first().count != b.sources.first().count)
            return a.sources.first().count > b.sources.first().count;
        return stableLess(a.replacement, b.replacement);
    });
    return out;
}

QList<LearnedCorrectionStore::Entry> LearnedCorrectionStore::allEntries()
{
    std::lock_guard lock(m_lock);
    loadLocked();
    return sortedLocked();
}

// Returns whether the stored set changed. Invalid entries are skipped, a later duplicate of a key
// replaces the earlier one, and an unchanged set causes neither a write nor a notification.
bool LearnedCorrectionStore::replaceAllEntries(const QList<Entry>& entries, bool postNotification)
{
    {
        std::lock_guard lock(m_lock);
        loadLocked();
        QHash<QString, Entry> next;
        for (Entry e : entries) {
            if (e.source.isEmpty() || e.replacement.isEmpty() || e.count < 1)
                continue;
            keepLastContexts(e.contexts);
            e.firstSeen = wholeSeconds(e.firstSeen);
            e.lastSeen = wholeSeconds(e.lastSeen);
            next.insert(keyOf(e), e);
        }
        // The comparison comes after trimming, rounding and eviction, so input that differs only
        // in what those steps discard counts as unchanged.
        const QList<Entry> before = sortedLocked();
        m_entries = std::move(next);
        evictOverflowLocked();
        if (sortedLocked() == before)
            return false;
        // No notification from here: it is sent below, after the lock is released, because on the
        // application's thread it is posted directly.
        persistLocked(false);
    }
    if (!postNotification)
        return true;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        m_notifications.post(kDidChangeNotification);
    else
        postOnMainThread();
    return true;
}

void LearnedCorrectionStore::remove(
    const QString& folderName, const QString& source, const QString& replacement)
{
    std::lock_guard lock(m_lock);
    loadLocked();
    // Removing an entry that does not exist leaves the file alone and notifies nobody.
    if (m_entries.remove(keyOf(folderName, source, replacement)) > 0)
        persistLocked(true);
}

void LearnedCorrectionStore::removeAll(const QString& folderName)
{
    std::lock_guard lock(m_lock);
    loadLocked();
    const auto removed
        = m_entries.removeIf([&](const auto& item) { return item.value().folderName == folderName; });
    if (removed > 0)
        persistLocked(true);
}

// Entries whose source and replacement already exist in the target folder are merged, the others
// are re-keyed. The total can only stay equal or shrink, so no eviction is needed.
void LearnedCorrectionStore::moveFolder(const QString& from, const QString& to)
{
    if (from == to)
        return;
    std::lock_guard lock(m_lock);
    loadLocked();
    // Keys are gathered first because the loop below removes from and inserts into the hash, which
    // would invalidate an iterator walking it.
    QStringList keys;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it->folderName == from)
            keys.append(it.key());
    }
    if (keys.isEmpty())
        return;
    for (const QString& key : keys) {
        Entry moved = m_entries.take(key);
        const QString target = keyOf(to, moved.source, moved.replacement);
        auto existing = m_entries.find(target);
        if (existing != m_entries.end()) {
            // Merging can make a rule eligible: a one-grapheme replacement seen 4 times in one
            // folder and 5 in the other has score 9 afterwards, above the limit of 8.
            existing->count = saturatingAdd(existing->count, moved.count);
            existing->firstSeen = std::min(existing->firstSeen, moved.firstSeen);
            existing->lastSeen = std::max(existing->lastSeen, moved.lastSeen);
            // Moved contexts go behind the existing ones, so when the list is too long the target
            // folder's oldest contexts are dropped first.
            for (const QString& c : moved.contexts) {
                if (!existing->contexts.contains(c))
                    existing->contexts.append(c);
            }
            keepLastContexts(existing->contexts);
        } else {
            moved.folderName = to;
            m_entries.insert(target, moved);
        }
    }
    persistLocked(true);
}

} // namespace velmora
