#include "VelmoraTrovik/markdown/VelmoraMarkdownSerializationCache.h"

#include "VelmoraTrovik/markdown/VelmoraInlineMarkdown.h"
#include "VelmoraTrovik/markdowntext/VelmoraInlineMarkdownRuns.h"

#include <QTextBlock>
#include <QTextDocument>

namespace velmora {

namespace Markdown = VelmoraInlineMarkdown;

namespace {

// What a line's Markdown depends on: its characters, the formats of its
// runs and the format of the line break after it.
struct LineKey {
    QString text;
    QList<int> formats;
    bool operator==(const LineKey&) const = default;
};

class CachedLine final : public QTextBlockUserData {
public:
    LineKey key;
    QString markdown;
};

LineKey keyOf(const QTextBlock& block)
{
    LineKey key { block.text(), {} };
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        key.formats.append(fragment.charFormatIndex());
        key.formats.append(fragment.length());
    }
    const QTextBlock next = block.next();
    key.formats.append(next.isValid() ? next.charFormatIndex() : -1);
    return key;
}

bool hasFence(const QTextBlock& block)
{
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().charFormat().hasProperty(Markdown::codeFenceKey))
            return true;
    }
    return false;
}

// Whether the Markdown may be cut after `block`: its separator is a line
// end of the Markdown ("\n", "\r\n" or "\r") and no fenced code runs
// across it.
bool endsCleanly(const QTextBlock& block)
{
    const QTextBlock next = block.next();
    if (!next.isValid())
        return true;
    const QTextCharFormat separator = next.charFormat();
    const QVariant original = separator.property(VelmoraInlineMarkdownRuns::lineBreakTextProperty);
    if ((original.isValid() && !VelmoraInlineMarkdownRuns::isLineBreak(original.toString()))
        || separator.hasProperty(Markdown::codeFenceKey))
        return false;
    return !hasFence(block) && !hasFence(next);
}

// A lone "\r" that ends one part and a "\n" that starts the next stay two
// line ends, as the whole serialization writes them.
void append(QString& out, const QString& part)
{
    if (part.startsWith(u'\n') && out.endsWith(u'\r'))
        out += u'\r';
    out += part;
}

} // namespace

QString VelmoraMarkdownSerializationCache::serialize(const QTextDocument& document)
{
    QString out;
    out.reserve(document.characterCount() + document.characterCount() / 8);
    const int end = document.characterCount();
    QTextBlock block = document.begin();
    while (block.isValid()) {
        const QTextBlock first = block;
        while (!endsCleanly(block))
            block = block.next();
        const QTextBlock next = block.next();
        const int to = next.isValid() ? next.position() : end;
        if (first == block) {
            const LineKey key = keyOf(block);
            auto* cached = static_cast<CachedLine*>(block.userData());
            if (!cached || !(cached->key == key)) {
                auto* line = new CachedLine;
                line->key = key;
                line->markdown = Markdown::serialize(document, block.position(), to);
                QTextBlock(block).setUserData(line);
                cached = line;
            }
            append(out, cached->markdown);
        } else {
            append(out, Markdown::serialize(document, first.position(), to));
        }
        block = next;
    }
    return out;
}

} // namespace velmora
