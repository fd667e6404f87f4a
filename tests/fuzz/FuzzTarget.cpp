/*
 * Holds the registry that static Registration objects fill before a driver reads it, and the
 * checks and text helpers the target bodies share.
 */
#include "fuzz/FuzzTarget.h"

#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>

namespace velmora::fuzz {

std::vector<Target>& targets()
{
    // Local to the function, so the list exists before the first Registration pushes into it,
    // whichever source file is initialised first.
    static std::vector<Target> all;
    return all;
}

Registration::Registration(const char* name, Harness run, Needs needs)
{
    targets().push_back({ name, run, needs });
}

void require(bool condition, const char* what)
{
    if (!condition)
        throw PropertyViolation(what);
}

qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString scratchPath(const QString& name)
{
    static QTemporaryDir folder;
    return folder.filePath(name);
}

bool decodeUtf8(QByteArrayView input, QString& text)
{
    // Stateless makes a sequence cut off at the end of the input an error instead of bytes kept
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = decoder.decode(input);
    return !decoder.hasError();
}

} // namespace velmora::fuzz
