#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"

#include "VelmoraBase/core/AppLanguage.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The body of a long-session record: title, summary, insight cards, draft and
// transcript in that order, empty sections left out, one blank line between
// blocks and one final line feed. It carries neither the metadata line nor
// the session marker; the record document adds those. Pure; any thread.
namespace velmora::LongSessionMarkdownExporter {

// The body in the headings of `language`; empty when nothing is left to
// write.
QString document(const QString& title, const std::optional<QString>& overview,
    const QList<LongSessionInsightItem>& insights, const QString& structuredText, const QString& rawText,
    AppLanguage language);

// Whether a session has anything to keep: a non-blank summary, draft or
// transcript, or at least one insight (even one that renders to nothing).
bool hasExportableContent(const std::optional<QString>& overview,
    const QList<LongSessionInsightItem>& insights, const QString& structuredText, const QString& rawText);

// The pieces joined with one space after splitting at white space and line
// breaks; none when nothing is left. Titles, points and detail lines never
// span lines.
std::optional<QString> headingText(QStringView text);

} // namespace velmora::LongSessionMarkdownExporter
