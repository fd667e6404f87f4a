// The offset maps of the editor's inline Markdown dialect, which find, the
// highlights and the selection restore use without a document: every map
// stays inside the texts it maps, and the displayed text is the one the map
// was made for.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/markdown/VelmoraInlineMarkdown.h"
#include "VelmoraTrovik/markdowntext/VelmoraInlineMarkdownRuns.h"

namespace Markdown = velmora::VelmoraInlineMarkdown;
namespace Runs = velmora::VelmoraInlineMarkdownRuns;
using velmora::fuzz::require;

// One parse serves as the reference: its positions are checked first, then the separately called
// map and range functions are held against it. Input that decodeUtf8 turns down ends the run with
// nothing checked.
VELMORA_FUZZ_TARGET(markdown_offsets)
{
    QString markdown;
    if (!velmora::fuzz::decodeUtf8(input, markdown))
        return;
    // Map offsets count the units that Runs::characters splits the text into, not UTF-16 units, so
    // markdown.size() would be too loose a bound wherever one character takes several units.
    const qsizetype markdownCharacters = Runs::characters(markdown).size();

    const Runs::Parsed& parsed = Runs::parsed(markdown);
    require(parsed.markdown == markdown, "a parse is of the Markdown asked for");
    // The extra position is the end of the displayed text: three mapped characters need four
    // positions, and an empty map still needs one.
    require(
        parsed.documentOffsets.size() == parsed.map.size() + 1, "each displayed character has a position");
    // Neighbouring positions may be equal; only a step backwards fails.
    for (qsizetype i = 1; i < parsed.documentOffsets.size(); ++i)
        require(parsed.documentOffsets[i] >= parsed.documentOffsets[i - 1], "positions never go back");
    const QList<int> map = Markdown::plainToMarkdownCharacterMap(markdown);
    require(map == parsed.map, "the map is the parse's");
    for (const int offset : map)
        require(offset >= 0 && offset < markdownCharacters, "a displayed character maps into the Markdown");

    // The last position doubles as the document's length, which bounds the UTF-16 ranges checked
    // below.
    const int documentLength = parsed.documentOffsets.isEmpty() ? 0 : parsed.documentOffsets.last();
    // Seven characters give { 0, 7 }, { 3, 4 } and { 0, 3 }. With no characters the second becomes
    // { 0, 1 }, past the text, and its mapped ranges must still lie inside the document.
    const int half = int(markdownCharacters / 2);
    const QList<Markdown::MarkdownCharacterRange> markdownRanges { { 0, int(markdownCharacters) },
        { half, half + 1 }, { 0, half } };
    const QList<Markdown::PlainCharacterRange> plainRanges { { 0, int(map.size()) },
        { int(map.size() / 2), int(map.size()) } };
    for (const Markdown::DocumentRange& range : Markdown::displayUTF16Ranges(markdownRanges, markdown)
            + Markdown::displayUTF16Ranges(plainRanges, markdown))
        require(range.location >= 0 && range.length >= 0 && range.location + range.length <= documentLength,
            "a mapped range lies inside the document");

    // The result is dropped, so this call only has to get through any input.
    Markdown::displayText(markdown);
    for (const Runs::Run& run : Runs::parse(markdown, nullptr))
        require(
            run.sources.size() == Runs::characters(run.text).size(), "each displayed character has a source");
    require(Runs::characters(Markdown::listPreviewText(markdown)).size() <= 100,
        "a list preview holds at most 100 characters");
}
