#include "VelmoraTrovik/llm/ShortStructureQualityEvidence.h"

#include "VelmoraBase/text/TextTrimming.h"

#include <QJsonArray>

namespace velmora {

namespace {

template <class T> void putOptional(QJsonObject& object, const QString& key, const std::optional<T>& value)
{
    if (value)
        object.insert(key, *value);
}

QJsonArray editsToJson(const QList<ShortStructureQualityEvidence::Edit>& edits)
{
    QJsonArray array;
    for (const auto& edit : edits)
        array.append(
            QJsonObject { { QStringLiteral("offset"), edit.offset }, { QStringLiteral("text"), edit.text } });
    return array;
}

QJsonObject differenceToJson(const ShortStructureQualityEvidence::Difference& difference)
{
    QJsonObject object;
    object.insert(QStringLiteral("removals"), editsToJson(difference.removals));
    object.insert(QStringLiteral("insertions"), editsToJson(difference.insertions));
    putOptional(object, QStringLiteral("omittedReason"), difference.omittedReason);
    return object;
}

// Reads required and optional keys; any wrong or missing required one
// spoils the whole record.
class Reader {
public:
    explicit Reader(const QJsonObject& object) : m_object(object) { }
    explicit Reader(const QJsonObject&& object) = delete;

    bool ok() const { return m_ok; }

    QString string(const QString& key)
    {
        const QJsonValue value = m_object.value(key);
        m_ok = m_ok && value.isString();
        return value.toString();
    }
    bool boolean(const QString& key)
    {
        const QJsonValue value = m_object.value(key);
        m_ok = m_ok && value.isBool();
        return value.toBool();
    }
    qint64 integer(const QString& key)
    {
        const QJsonValue value = m_object.value(key);
        m_ok = m_ok && value.isDouble() && value.toDouble() == static_cast<double>(value.toInteger());
        return value.toInteger();
    }
    QJsonObject object(const QString& key)
    {
        const QJsonValue value = m_object.value(key);
        m_ok = m_ok && value.isObject();
        return value.toObject();
    }
    QJsonArray array(const QString& key)
    {
        const QJsonValue value = m_object.value(key);
        m_ok = m_ok && value.isArray();
        return value.toArray();
    }
    std::optional<QString> optionalString(const QString& key)
    {
        return m_object.contains(key) ? std::optional(string(key)) : std::nullopt;
    }
    std::optional<bool> optionalBoolean(const QString& key)
    {
        return m_object.contains(key) ? std::optional(boolean(key)) : std::nullopt;
    }
    void fail() { m_ok = false; }

private:
    const QJsonObject& m_object;
    bool m_ok = true;
};

std::optional<QList<ShortStructureQualityEvidence::Edit>> editsFromJson(const QJsonArray& array)
{
    QList<ShortStructureQualityEvidence::Edit> edits;
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        Reader reader(object);
        ShortStructureQualityEvidence::Edit edit { reader.integer(QStringLiteral("offset")),
            reader.string(QStringLiteral("text")) };
        if (!reader.ok())
            return std::nullopt;
        edits.append(edit);
    }
    return edits;
}

std::optional<ShortStructureQualityEvidence::Difference> differenceFromJson(
    Reader& outer, const QJsonObject& parent, const QString& key)
{
    if (!parent.contains(key))
        return std::nullopt;
    const QJsonObject object = outer.object(key);
    Reader reader(object);
    const QJsonArray removals = reader.array(QStringLiteral("removals"));
    const QJsonArray insertions = reader.array(QStringLiteral("insertions"));
    ShortStructureQualityEvidence::Difference difference;
    difference.omittedReason = reader.optionalString(QStringLiteral("omittedReason"));
    const auto removed = editsFromJson(removals);
    const auto inserted = editsFromJson(insertions);
    if (!reader.ok() || !removed || !inserted) {
        outer.fail();
        return std::nullopt;
    }
    difference.removals = *removed;
    difference.insertions = *inserted;
    return difference;
}

std::optional<QString> reasonOf(const StrictCleanIntegrityGate::Decision& decision)
{
    if (decision.accepted || !decision.reason)
        return std::nullopt;
    return StrictCleanIntegrityGate::rawValue(*decision.reason);
}

} // namespace

ShortStructureQualityEvidence::Snapshot ShortStructureQualityEvidence::Snapshot::fill(const QString& source,
    const QString& parsedOutput, bool requiresStrictClean, const QStringList& glossary,
    const std::optional<QString>& languageHint, const ShortDictationTextProcessing::CheckedOutput& checked)
{
    Snapshot snapshot;
    snapshot.source = source;
    snapshot.parsedOutput = parsedOutput;
    snapshot.requiresStrictClean = requiresStrictClean;
    snapshot.glossary = glossary;
    snapshot.languageHint = languageHint;
    snapshot.sanitizerVersion = checked.sanitizer.policyVersion;
    snapshot.sanitizedCandidate = TextTrimming::trimmedWhitespacesAndNewlines(checked.sanitizer.text);
    snapshot.checkedText = checked.text;
    if (!requiresStrictClean || !checked.initialIntegrity)
        return snapshot;
    const StrictCleanIntegrityGate::Decision& initial = *checked.initialIntegrity;
    snapshot.initialAccepted = initial.accepted;
    snapshot.initialReason = reasonOf(initial);
    const StrictCleanIntegrityGate::Decision& final = checked.integrity.value_or(initial);
    snapshot.finalAccepted = final.accepted;
    snapshot.finalReason = reasonOf(final);
    if (checked.punctuationProjection) {
        snapshot.projectionApplied = true;
        snapshot.transferredPunctuationCount = checked.punctuationProjection->transferredPunctuationCount;
        snapshot.transferredBoundaryCount = checked.punctuationProjection->transferredBoundaryCount;
    }
    return snapshot;
}

QJsonObject ShortStructureQualityEvidence::toJson() const
{
    const Snapshot& s = snapshot;
    QJsonObject snapshotObject {
        { QStringLiteral("schemaVersion"), s.schemaVersion },
        { QStringLiteral("source"), s.source },
        { QStringLiteral("parsedOutput"), s.parsedOutput },
        { QStringLiteral("sanitizedCandidate"), s.sanitizedCandidate },
        { QStringLiteral("checkedText"), s.checkedText },
        { QStringLiteral("requiresStrictClean"), s.requiresStrictClean },
        { QStringLiteral("glossary"), QJsonArray::fromStringList(s.glossary) },
        { QStringLiteral("sanitizerVersion"), s.sanitizerVersion },
        { QStringLiteral("integrityVersion"), s.integrityVersion },
        { QStringLiteral("projectionVersion"), s.projectionVersion },
        { QStringLiteral("projectionApplied"), s.projectionApplied },
        { QStringLiteral("transferredPunctuationCount"), s.transferredPunctuationCount },
        { QStringLiteral("transferredBoundaryCount"), s.transferredBoundaryCount },
    };
    putOptional(snapshotObject, QStringLiteral("languageHint"), s.languageHint);
    putOptional(snapshotObject, QStringLiteral("initialAccepted"), s.initialAccepted);
    putOptional(snapshotObject, QStringLiteral("initialReason"), s.initialReason);
    putOptional(snapshotObject, QStringLiteral("finalAccepted"), s.finalAccepted);
    putOptional(snapshotObject, QStringLiteral("finalReason"), s.finalReason);
    if (s.sourceToCandidate)
        snapshotObject.insert(QStringLiteral("sourceToCandidate"), differenceToJson(*s.sourceToCandidate));
    if (s.parsedToSanitized)
        snapshotObject.insert(QStringLiteral("parsedToSanitized"), differenceToJson(*s.parsedToSanitized));
    if (s.candidateToChecked)
        snapshotObject.insert(QStringLiteral("candidateToChecked"), differenceToJson(*s.candidateToChecked));

    QJsonObject object { { QStringLiteral("requestID"), requestID.toString(QUuid::WithoutBraces) },
        { QStringLiteral("snapshot"), snapshotObject } };
    putOptional(object, QStringLiteral("providerOutput"), providerOutput);
    return object;
}

std::optional<ShortStructureQualityEvidence> ShortStructureQualityEvidence::fromJson(
    const QJsonObject& object)
{
    Reader outer(object);
    ShortStructureQualityEvidence evidence;
    const QString id = outer.string(QStringLiteral("requestID"));
    evidence.requestID = QUuid::fromString(id);
    if (id.size() != 36 || evidence.requestID.isNull())
        return std::nullopt;
    evidence.providerOutput = outer.optionalString(QStringLiteral("providerOutput"));
    const QJsonObject snapshotObject = outer.object(QStringLiteral("snapshot"));
    if (!outer.ok())
        return std::nullopt;

    Reader r(snapshotObject);
    Snapshot& s = evidence.snapshot;
    s.schemaVersion = r.integer(QStringLiteral("schemaVersion"));
    s.source = r.string(QStringLiteral("source"));
    s.parsedOutput = r.string(QStringLiteral("parsedOutput"));
    s.sanitizedCandidate = r.string(QStringLiteral("sanitizedCandidate"));
    s.checkedText = r.string(QStringLiteral("checkedText"));
    s.requiresStrictClean = r.boolean(QStringLiteral("requiresStrictClean"));
    s.glossary.clear();
    for (const QJsonValue& term : r.array(QStringLiteral("glossary"))) {
        if (!term.isString())
            return std::nullopt;
        s.glossary.append(term.toString());
    }
    s.languageHint = r.optionalString(QStringLiteral("languageHint"));
    s.sanitizerVersion = r.string(QStringLiteral("sanitizerVersion"));
    s.integrityVersion = r.string(QStringLiteral("integrityVersion"));
    s.projectionVersion = r.string(QStringLiteral("projectionVersion"));
    s.initialAccepted = r.optionalBoolean(QStringLiteral("initialAccepted"));
    s.initialReason = r.optionalString(QStringLiteral("initialReason"));
    s.finalAccepted = r.optionalBoolean(QStringLiteral("finalAccepted"));
    s.finalReason = r.optionalString(QStringLiteral("finalReason"));
    s.projectionApplied = r.boolean(QStringLiteral("projectionApplied"));
    s.transferredPunctuationCount = r.integer(QStringLiteral("transferredPunctuationCount"));
    s.transferredBoundaryCount = r.integer(QStringLiteral("transferredBoundaryCount"));
    s.sourceToCandidate = differenceFromJson(r, snapshotObject, QStringLiteral("sourceToCandidate"));
    s.parsedToSanitized = differenceFromJson(r, snapshotObject, QStringLiteral("parsedToSanitized"));
    s.candidateToChecked = differenceFromJson(r, snapshotObject, QStringLiteral("candidateToChecked"));
    if (!r.ok())
        return std::nullopt;
    return evidence;
}

} // namespace velmora
