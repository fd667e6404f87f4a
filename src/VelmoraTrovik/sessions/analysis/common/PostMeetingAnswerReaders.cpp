#include "VelmoraTrovik/sessions/analysis/common/PostMeetingAnswerReaders.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <array>
#include <vector>

namespace velmora::PostMeetingAnalysis {

namespace {

const QString kFence = QStringLiteral("```");

std::optional<QJsonValue> parsed(QStringView text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isObject())
        return QJsonValue(document.object());
    if (document.isArray())
        return QJsonValue(document.array());
    return std::nullopt;
}

QList<QJsonObject> objectsOf(const QJsonArray& array)
{
    QList<QJsonObject> objects;
    for (const QJsonValue& element : array) {
        if (element.isObject())
            objects.append(element.toObject());
    }
    return objects;
}

// The brace scan of the salvage, done for every start at once. A scan from
// a "{" only depends on whether it is inside a string, so all scans that
// are in the same string state at a position go on alike; they are kept as
// one, with the open groups of all of them. Each open group is a list of
// starts that close together.
class BraceMatcher {
public:
    explicit BraceMatcher(QStringView text) : m_text(text), m_close(text.size(), -1), m_next(text.size(), -1)
    {
    }

    // For every "{" the position of the "}" that closes the group it
    // opens, or -1 when the text ends first.
    const std::vector<qsizetype>& closes(qint64& scanned)
    {
        for (qsizetype position = 0; position < m_text.size(); ++position) {
            const char16_t c = m_text[position].unicode();
            if (c == u'{' && !m_scans[outside])
                m_scans[outside] = Scan {};
            std::array<std::optional<Scan>, 3> next;
            for (std::size_t state = 0; state < m_scans.size(); ++state) {
                if (!m_scans[state])
                    continue;
                ++scanned;
                Scan scan = std::move(*m_scans[state]);
                const std::size_t after = step(scan, state, c, position);
                if (next[after])
                    merge(*next[after], std::move(scan));
                else
                    next[after] = std::move(scan);
            }
            m_scans = std::move(next);
        }
        return m_close;
    }

private:
    enum State : std::size_t { outside, inString, escaped };
    struct Group {
        qsizetype head = -1;
        qsizetype tail = -1;
    };
    using Scan = std::vector<Group>;

    std::size_t step(Scan& scan, std::size_t state, char16_t c, qsizetype position)
    {
        switch (state) {
        case escaped:
            return inString;
        case inString:
            return c == u'\\' ? escaped : c == u'"' ? outside : inString;
        default:
            if (c == u'"')
                return inString;
            if (c == u'{') {
                scan.push_back(Group { position, position });
            } else if (c == u'}' && !scan.empty()) {
                for (qsizetype start = scan.back().head; start >= 0; start = m_next[start])
                    m_close[start] = position;
                scan.pop_back();
            }
            return outside;
        }
    }

    // Two scans in the same state from here on close their innermost open
    // groups together: the deeper one keeps going, with the other's groups
    // joined to its own level by level from the innermost.
    void merge(Scan& kept, Scan other)
    {
        if (other.size() > kept.size())
            std::swap(kept, other);
        for (std::size_t level = 0; level < other.size(); ++level) {
            Group& into = kept[kept.size() - 1 - level];
            const Group& from = other[other.size() - 1 - level];
            m_next[into.tail] = from.head;
            into.tail = from.tail;
        }
    }

    QStringView m_text;
    std::vector<qsizetype> m_close;
    std::vector<qsizetype> m_next;
    std::array<std::optional<Scan>, 3> m_scans;
};

} // namespace

QString errorDomain(const PersonalFidelityValidationError&)
{
    return QStringLiteral("Velmora.PersonalFidelityValidation");
}

int errorCode(const PersonalFidelityValidationError&)
{
    return 1;
}

QString errorMessage(const PersonalFidelityValidationError& error, AppLanguage)
{
    return QStringLiteral("personal-fidelity:") + error.reason;
}

std::optional<QJsonObject> decodeOuterJSONObject(const QString& text)
{
    QString body = TextTrimming::trimmedWhitespacesAndNewlines(text);
    if (body.startsWith(kFence) && body.contains(u'\n') && body.endsWith(kFence)) {
        body = body.mid(body.indexOf(u'\n') + 1);
        body = body.size() < kFence.size() ? QString() : body.chopped(kFence.size());
        body = TextTrimming::trimmedWhitespacesAndNewlines(body);
    }
    const std::optional<QJsonValue> value = parsed(body);
    if (!value || !value->isObject())
        return std::nullopt;
    return value->toObject();
}

QList<QJsonObject> unpackJSONValue(const QJsonValue& value)
{
    if (value.isArray())
        return objectsOf(value.toArray());
    if (!value.isObject())
        return {};
    const QJsonObject object = value.toObject();
    for (const QString& key : { QStringLiteral("items"), QStringLiteral("candidates"),
             QStringLiteral("operations"), QStringLiteral("notes") }) {
        const QJsonValue container = object.value(key);
        if (!container.isArray())
            continue;
        const QJsonArray array = container.toArray();
        if (!array.isEmpty())
            return objectsOf(array);
        if (key == u"operations")
            return {};
        return { QJsonObject { { kNoValidContentKey, true } } };
    }
    return { object };
}

QList<QJsonObject> salvagedBalancedObjects(QStringView text, qint64* scannedCharacters)
{
    qint64 scanned = 0;
    BraceMatcher matcher(text);
    const std::vector<qsizetype>& closes = matcher.closes(scanned);
    if (scannedCharacters)
        *scannedCharacters = scanned;

    QList<QJsonObject> records;
    qsizetype start = text.indexOf(u'{');
    while (start >= 0) {
        const qsizetype close = closes[std::size_t(start)];
        qsizetype resume = start + 1;
        if (close >= 0) {
            if (const std::optional<QJsonValue> value = parsed(text.mid(start, close - start + 1))) {
                records.append(unpackJSONValue(*value));
                resume = close + 1;
            }
        }
        start = resume < text.size() ? text.indexOf(u'{', resume) : -1;
    }
    return records;
}

QList<QJsonObject> jsonLineObjects(QStringView line)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(line);
    if (trimmed.isEmpty() || trimmed.startsWith(kFence))
        return {};
    const std::optional<QJsonValue> value = parsed(trimmed);
    return value ? unpackJSONValue(*value) : QList<QJsonObject>();
}

QList<QJsonObject> jsonObjects(const QString& text)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(text);
    if (trimmed.isEmpty())
        return {};
    if (const std::optional<QJsonValue> value = parsed(trimmed))
        return unpackJSONValue(*value);
    QList<QJsonObject> records = salvagedBalancedObjects(trimmed);
    if (!records.isEmpty())
        return records;
    for (const QStringView line : QStringView(trimmed).split(u'\n', Qt::SkipEmptyParts))
        records.append(jsonLineObjects(line));
    return records;
}

std::expected<QJsonObject, PersonalFidelityValidationError> personalJSONObject(const QString& text)
{
    QString body = TextTrimming::trimmedWhitespacesAndNewlines(text);
    const QString closing = u'\n' + kFence;
    if (body.startsWith(kFence + QStringLiteral("json\n")) && body.endsWith(closing) && body.size() >= 12)
        body = body.mid(8).chopped(4);
    else if (body.startsWith(kFence + u'\n') && body.endsWith(closing) && body.size() >= 8)
        body = body.mid(4).chopped(4);
    const std::optional<QJsonValue> value = parsed(body);
    if (!value || !value->isObject())
        return std::unexpected(PersonalFidelityValidationError { QStringLiteral("invalid-json") });
    return value->toObject();
}

std::optional<QString> nonEmptyString(const QJsonValue& value, std::optional<qint64> limit)
{
    if (!value.isString())
        return std::nullopt;
    QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(value.toString());
    if (trimmed.isEmpty() || (limit && Graphemes::count(trimmed) > *limit))
        return std::nullopt;
    return trimmed;
}

QStringList stringArray(const QJsonValue& value)
{
    QStringList strings;
    if (!value.isArray())
        return strings;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            continue;
        const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(element.toString());
        if (!trimmed.isEmpty())
            strings.append(trimmed);
    }
    return strings;
}

} // namespace velmora::PostMeetingAnalysis
