#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

namespace velmora {

// Lines that give the original back byte for byte: each keeps its own line
// end ("\n" or "\r\n"; a lone "\r" is not a line end), the last line may
// have none, and a leading byte order mark is held apart.
template <class Text> struct SplitLinesOf {
    struct Line {
        Text content;
        Text ending; // "", "\n" or "\r\n"

        bool operator==(const Line&) const = default;
    };

    Text byteOrderMark; // empty, or the mark the text started with
    QList<Line> lines; // empty for an empty text; no empty last line after a final line end

    Text joined() const
    {
        Text result = byteOrderMark;
        for (const Line& line : lines) {
            result += line.content;
            result += line.ending;
        }
        return result;
    }

    bool operator==(const SplitLinesOf&) const = default;
};

using SplitLines = SplitLinesOf<QString>;
using SplitByteLines = SplitLinesOf<QByteArray>;

class LineSplitter {
public:
    // The mark is U+FEFF at the start of the text.
    static SplitLines split(QStringView text);
    // The mark is the bytes EF BB BF at the start.
    static SplitByteLines split(QByteArrayView bytes);
};

} // namespace velmora
