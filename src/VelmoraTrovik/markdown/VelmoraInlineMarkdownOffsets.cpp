#include "VelmoraTrovik/markdown/VelmoraInlineMarkdown.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/markdown/VelmoraInlineMarkdownRuns.h"

#include <QRegularExpression>

namespace velmora::VelmoraInlineMarkdown {

namespace {

using Run = VelmoraInlineMarkdownRuns::Run;

QString joined(const QList<Run>& runs)
{
    QString text;
    for (const Run& run : runs)
        text += run.text;
    return text;
}

// Document positions a displayed character takes: a line break is one
// separator whatever characters it was.
int documentLength(const QString& character)
{
    return VelmoraInlineMarkdownRuns::becomesSeparator(character) ? 1 : int(character.size());
}

QList<int> characterMap(const QList<Run>& runs)
{
    QList<int> map;
    for (const Run& run : runs)
        map.append(run.sources);
    return map;
}

} // namespace

QList<int> plainToMarkdownCharacterMap(const QString& markdown)
{
    return characterMap(VelmoraInlineMarkdownRuns::parse(markdown, nullptr));
}

QString displayText(const QString& markdown)
{
    return joined(VelmoraInlineMarkdownRuns::parse(markdown, nullptr));
}

QList<DocumentRange> displayUTF16Ranges(const QList<MarkdownCharacterRange>& ranges, const QString& markdown)
{
    QList<DocumentRange> result;
    if (ranges.isEmpty())
        return result;
    const int markdownCount = int(Graphemes::count(markdown));
    const QList<Run> runs = VelmoraInlineMarkdownRuns::parse(markdown, nullptr);
    const QList<int> map = characterMap(runs);
    const QStringList display = VelmoraInlineMarkdownRuns::characters(joined(runs));
    // Document position of every shown Markdown character.
    QList<std::optional<int>> shown(markdownCount);
    int displayLength = 0;
    if (map.size() == display.size()) {
        for (qsizetype i = 0; i < display.size(); ++i) {
            if (map[i] >= 0 && map[i] < markdownCount)
                shown[map[i]] = displayLength;
            displayLength += documentLength(display[i]);
        }
    }
    const auto extentEnd = [&](int k) {
        for (int next = k + 1; next < markdownCount; ++next) {
            if (shown[next])
                return std::max(*shown[next], *shown[k] + 1);
        }
        return std::max(displayLength, *shown[k] + 1);
    };
    for (const MarkdownCharacterRange& range : ranges) {
        if (range.lower < 0 || range.lower >= range.upper || range.upper > markdownCount)
            continue;
        std::optional<int> start;
        int end = 0;
        for (int k = range.lower; k < range.upper; ++k) {
            if (!shown[k])
                continue;
            if (!start)
                start = *shown[k];
            end = extentEnd(k);
        }
        if (start)
            result.append(DocumentRange { *start, end - *start });
    }
    return result;
}

QList<DocumentRange> displayUTF16Ranges(const QList<PlainCharacterRange>& ranges, const QString& markdown)
{
    QList<DocumentRange> result;
    if (ranges.isEmpty())
        return result;
    const QStringList display = VelmoraInlineMarkdownRuns::characters(displayText(markdown));
    QList<int> offsets { 0 };
    offsets.reserve(display.size() + 1);
    for (const QString& character : display)
        offsets.append(offsets.last() + documentLength(character));
    for (const PlainCharacterRange& range : ranges) {
        if (range.lower < 0 || range.lower == range.upper || range.upper > display.size())
            continue;
        if (range.lower > range.upper)
            continue;
        result.append(DocumentRange { offsets[range.lower], offsets[range.upper] - offsets[range.lower] });
    }
    return result;
}

QString listPreviewText(const QString& markdown)
{
    static const QRegularExpression spaces(QStringLiteral(" {2,}"));
    const QList<Run> runs = VelmoraInlineMarkdownRuns::parse(Graphemes::prefix(markdown, 400), nullptr);
    QString text;
    for (const Run& run : runs) {
        if (!run.format.hasProperty(headingLevelKey))
            text += run.text;
    }
    text.remove(QChar(QChar::ObjectReplacementCharacter));
    text.replace(u'\n', u' ');
    text.replace(spaces, QStringLiteral(" "));
    return Graphemes::prefix(TextTrimming::trimmedWhitespacesAndNewlines(text), 100);
}

} // namespace velmora::VelmoraInlineMarkdown
