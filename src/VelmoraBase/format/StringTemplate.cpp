/*
 * Builds the result in one pass from left to right. Inserted arguments are not scanned again, so a
 * "%@" inside an argument stays as it is.
 */
#include "VelmoraBase/format/StringTemplate.h"

namespace velmora {

QString fillTemplate(const QString& text, const QStringList& arguments)
{
    QString result;
    result.reserve(text.size());
    qsizetype nextArgument = 0;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = text[i];
        if (c != u'%' || i + 1 == size) {
            result.append(c);
            ++i;
            continue;
        }
        const QChar after = text[i + 1];
        if (after == u'%') {
            result.append(u'%');
            i += 2;
            continue;
        }
        if (after == u'@') {
            if (nextArgument < arguments.size())
                result.append(arguments[nextArgument]);
            ++nextArgument;
            i += 2;
            continue;
        }
        // Positional: "%" digits "$@".
        qsizetype j = i + 1;
        qsizetype index = 0;
        // isDigit also accepts digits of other scripts, hence the ASCII test. The bound stops the
        // number before it can overflow; a longer run of digits then fails the "$@" test and stays
        // literal.
        while (j < size && text[j].isDigit() && text[j].unicode() < 0x80 && index < 1000000) {
            index = index * 10 + (text[j].unicode() - u'0');
            ++j;
        }
        // For "%12$@" at i = 0, j stops at 3 with index 12, and the scan resumes at 5.
        if (j > i + 1 && j + 1 < size && text[j] == u'$' && text[j + 1] == u'@') {
            // "%0$@" has the right form but no argument, so it becomes empty.
            if (index >= 1 && index <= arguments.size())
                result.append(arguments[index - 1]);
            i = j + 2;
            continue;
        }
        // Copies just the "%"; what follows is read as ordinary text.
        result.append(c);
        ++i;
    }
    return result;
}

} // namespace velmora
