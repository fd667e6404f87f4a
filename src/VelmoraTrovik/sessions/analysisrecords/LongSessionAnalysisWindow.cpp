/*
 * Writes a window as a JSON object and reads it back by the same key names, so a key changed in
 * one method has to change in the other.
 */
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisWindow.h"

#include "VelmoraTrovik/sessions/analysisrecords/AnalysisJson.h"

namespace velmora {

JsonValue LongSessionAnalysisWindow::toJson() const
{
    JsonObject object {
        { QStringLiteral("id"), id },
        { QStringLiteral("coreSourceIDs"), analysis_json::texts(coreSourceIDs) },
        { QStringLiteral("coreStartChar"), coreStartChar },
        { QStringLiteral("coreEndChar"), coreEndChar },
        { QStringLiteral("contextBefore"), contextBefore },
        { QStringLiteral("contextAfter"), contextAfter },
    };
    // Tests presence, not content: a split piece that holds none of the targets carries an empty
    // list, and its key is still written to keep it distinct from an absent one.
    if (recoveryTargetSourceIDs)
        object.insert(
            QStringLiteral("recoveryTargetSourceIDs"), analysis_json::texts(*recoveryTargetSourceIDs));
    return object;
}

JsonReadResult<LongSessionAnalysisWindow> LongSessionAnalysisWindow::fromJson(const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    LongSessionAnalysisWindow window;
    window.id = read.required<QString>(u"id");
    window.coreSourceIDs = read.required<QStringList>(u"coreSourceIDs");
    window.coreStartChar = read.required<qint64>(u"coreStartChar");
    window.coreEndChar = read.required<qint64>(u"coreEndChar");
    window.contextBefore = read.required<QString>(u"contextBefore");
    window.contextAfter = read.required<QString>(u"contextAfter");
    window.recoveryTargetSourceIDs = read.optional<QStringList>(u"recoveryTargetSourceIDs");
    // One check after the last read covers all the fields; until it passes, `window` may be only
    // partly filled.
    if (read.failed())
        return std::unexpected(read.error());
    return window;
}

} // namespace velmora
