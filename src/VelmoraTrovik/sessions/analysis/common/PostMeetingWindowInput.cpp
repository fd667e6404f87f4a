/*
 * Turns an analysis window into the text a model reads, and resolves lists of source unit ids into
 * unit text. Unit ids are looked up in the caller's map, and ids it does not hold are skipped
 * without an error.
 */
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/LineBreaks.h"

#include <QSet>

#include <algorithm>

namespace velmora::PostMeetingAnalysis {

QString providerGroup(StructureProviderKind kind, const QString& modelID)
{
    if (kind == StructureProviderKind::cloud)
        return QStringLiteral("cloud");
    // The on-device kinds share this form. The "local:" prefix keeps a local model that is itself
    // named "cloud" from equalling the cloud group.
    return QStringLiteral("local:") + modelID;
}

QString extractionInput(const LongSessionAnalysisWindow& window, const UnitsByID& unitsByID, bool)
{
    QStringList blocks;
    if (!window.contextBefore.isEmpty())
        blocks.append(QStringLiteral("[CONTEXT_BEFORE_READ_ONLY]\n") + window.contextBefore);
    QStringList lines { QStringLiteral("[CORE_SOURCE_UNITS]") };
    for (const QString& id : window.coreSourceIDs) {
        const auto unit = unitsByID.constFind(id);
        // Folding the text to one line keeps a line break inside a unit from starting a line that
        // could pass for another "[id]".
        if (unit != unitsByID.constEnd())
            lines.append(LineBreaks::oneLine(u'[' + id + QStringLiteral("] ") + unit->text));
    }
    blocks.append(lines.join(u'\n'));
    if (!window.contextAfter.isEmpty())
        blocks.append(QStringLiteral("[CONTEXT_AFTER_READ_ONLY]\n") + window.contextAfter);
    return blocks.join(QStringLiteral("\n\n"));
}

QStringList orderedUnique(const QStringList& ids)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString& id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            unique.append(id);
        }
    }
    return unique;
}

QString sourceText(const QStringList& ids, const UnitsByID& unitsByID)
{
    // The pointers lead into the caller's map, which must stay unchanged until the texts are
    // joined.
    QList<const LongSessionSourceUnit*> units;
    for (const QString& id : orderedUnique(ids)) {
        const auto unit = unitsByID.constFind(id);
        if (unit != unitsByID.constEnd())
            units.append(&*unit);
    }
    std::sort(units.begin(), units.end(), [](const LongSessionSourceUnit* a, const LongSessionSourceUnit* b) {
        return a->startChar != b->startChar ? a->startChar < b->startChar : a->id < b->id;
    });
    QStringList texts;
    for (const LongSessionSourceUnit* unit : units)
        texts.append(unit->text);
    return texts.join(u'\n');
}

bool withinCharacterLimit(QStringView text, qint64 limit)
{
    // With a limit of 1, "e" plus a combining accent has two code units but counts as one
    // character, so it passes by the second test.
    return text.size() <= limit || Graphemes::count(text) <= limit;
}

} // namespace velmora::PostMeetingAnalysis
