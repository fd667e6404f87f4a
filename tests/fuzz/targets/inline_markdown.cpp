// The editor's inline Markdown dialect as a document: what a save writes
// reads back to itself, and the maps stay inside the document. Each input
// starts a GUI application, so this target runs slowly; markdown_offsets
// fuzzes the maps alone.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/markdown/VelmoraInlineMarkdown.h"
#include "VelmoraTrovik/markdowntext/VelmoraInlineMarkdownRuns.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"

#include <QTextDocument>

namespace Markdown = velmora::VelmoraInlineMarkdown;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(inline_markdown, velmora::fuzz::Needs::guiApplication)
{
    QString markdown;
    if (!velmora::fuzz::decodeUtf8(input, markdown))
        return;
    // Static, so one defaults object serves every input of the process; the presentation below is
    // built on it for each input.
    static velmora::UserDefaults defaults(
        velmora::fuzz::scratchPath(QStringLiteral("defaults.json")), velmora::Clock::system());
    const Markdown::Presentation presentation { defaults, velmora::VLAppearance::light,
        velmora::AppLanguage::en };

    // The first save may normalise the Markdown, so it is not compared with the input. Only the
    // second save has to equal the first.
    const QString once = Markdown::serialize(*Markdown::parse(markdown, presentation));
    require(Markdown::serialize(*Markdown::parse(once, presentation)) == once,
        "the Markdown of a save reads back to itself");

    const qsizetype markdownCharacters = velmora::VelmoraInlineMarkdownRuns::characters(markdown).size();
    const QList<int> map = Markdown::plainToMarkdownCharacterMap(markdown);
    // An entry's index is the displayed character and its value the Markdown character it comes
    // from, so five Markdown characters allow offsets 0 to 4.
    for (const int offset : map)
        require(offset >= 0 && offset < markdownCharacters, "a displayed character maps into the Markdown");

    const std::unique_ptr<QTextDocument> document = Markdown::parse(markdown, presentation);
    const int documentLength = document->characterCount();
    // The same whole text asked for in both coordinates, Markdown and displayed characters. The
    // display range takes its length from the map, so it is empty when nothing is displayed.
    const QList<Markdown::MarkdownCharacterRange> wholeMarkdown { { 0, int(markdownCharacters) } };
    const QList<Markdown::PlainCharacterRange> wholeDisplay { { 0, int(map.size()) } };
    // These ranges are in UTF-16 units, unlike the character ranges they come from.
    // characterCount() includes the closing paragraph separator: a document showing "abc" has 4.
    for (const Markdown::DocumentRange& range : Markdown::displayUTF16Ranges(wholeMarkdown, markdown)
            + Markdown::displayUTF16Ranges(wholeDisplay, markdown))
        require(range.location >= 0 && range.length >= 0 && range.location + range.length <= documentLength,
            "a mapped range lies inside the document");
    require(velmora::VelmoraInlineMarkdownRuns::characters(Markdown::listPreviewText(markdown)).size() <= 100,
        "a list preview holds at most 100 characters");
}
