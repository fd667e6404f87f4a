/*
 * Reads a title and a summary from a model's answer, giving both as none when it holds no JSON
 * object.
 */
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingPresentation.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingAnswerReaders.h"

namespace velmora::PostMeetingAnalysis {

LongSessionPostMeetingAnalysis::ParsedPresentation parsePresentation(
    const QString& text, std::optional<qint64> summaryLimit)
{
    const QList<QJsonObject> objects = jsonObjects(text);
    if (objects.isEmpty())
        return {};
    // Later objects are ignored: a summary standing in a second object is not picked up.
    const QJsonObject& first = objects.front();
    return { nonEmptyString(first.value(QStringLiteral("title"))),
        nonEmptyString(first.value(QStringLiteral("summary")), summaryLimit) };
}

} // namespace velmora::PostMeetingAnalysis
