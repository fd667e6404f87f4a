#pragma once

#include <QString>
#include <QStringView>

namespace velmora::LineBreaks {

// Every character that ends a line for some reader of a text: LF, VT, FF, CR,
// NEL, the file, group and record separators (which Python's and many model
// tokenizers' line splitting honour), LS and PS.
bool isLineBreak(char32_t c);

// `text` as one line: every line break a space. A prompt built of lines
// (an id, then a record's text) passes each piece of text through this, so a
// break inside the text cannot start a line of its own that reads as another
// id.
QString oneLine(QStringView text);

} // namespace velmora::LineBreaks
