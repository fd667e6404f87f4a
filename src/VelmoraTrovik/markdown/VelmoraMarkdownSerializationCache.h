#pragma once

#include <QString>

class QTextDocument;

namespace velmora {

// The Markdown of an editor's document, written again after every key:
// lines that have not changed since the last time give their Markdown from a
// cache kept on each line, so a keystroke in a long record costs the line
// it changed, not the whole text. The result is always what
// VelmoraInlineMarkdown::serialize writes for the document. Lines of fenced
// code, and lines joined by a kept paragraph separator, are written together
// each time. Main thread only.
class VelmoraMarkdownSerializationCache {
public:
    static QString serialize(const QTextDocument& document);
};

} // namespace velmora
