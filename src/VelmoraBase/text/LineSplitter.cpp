/*
 * Cuts a text or byte array into lines that keep their own ends, after setting a leading byte
 * order mark aside. Both overloads run the same template and differ in the mark they look for.
 */
#include "VelmoraBase/text/LineSplitter.h"

namespace velmora {

namespace {

QString owned(QStringView text)
{
    return text.toString();
}
QByteArray owned(QByteArrayView bytes)
{
    return bytes.toByteArray();
}

template <class Result, class View> void splitAfterMark(View text, Result& result)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype newline = text.indexOf('\n', start);
        if (newline < 0) {
            result.lines.append({ owned(text.sliced(start)), {} });
            break;
        }
        // For "a\r\nb", newline is 2 and contentEnd 1, which gives the content "a" and the ending
        // "\r\n". The test against start keeps the look back inside the current line.
        const qsizetype contentEnd = (newline > start && text[newline - 1] == '\r') ? newline - 1 : newline;
        result.lines.append({ owned(text.sliced(start, contentEnd - start)),
            owned(text.sliced(contentEnd, newline + 1 - contentEnd)) });
        start = newline + 1;
    }
}

} // namespace

SplitLines LineSplitter::split(QStringView text)
{
    SplitLines result;
    if (text.startsWith(QChar(0xFEFF))) {
        result.byteOrderMark = QString(QChar(0xFEFF));
        text = text.sliced(1);
    }
    splitAfterMark(text, result);
    return result;
}

SplitByteLines LineSplitter::split(QByteArrayView bytes)
{
    SplitByteLines result;
    static constexpr QByteArrayView kMark("\xEF\xBB\xBF");
    if (bytes.startsWith(kMark)) {
        result.byteOrderMark = kMark.toByteArray();
        bytes = bytes.sliced(kMark.size());
    }
    splitAfterMark(bytes, result);
    return result;
}

} // namespace velmora
