/*
 * Splits raw text into the transcript and its language. A reported language wins; otherwise the
 * name comes from a leading header, so "language English", the marker and "Hello" give "Hello" and
 * English. Header, damaged prefix and left-over markers are removed even when the language is
 * already known.
 */
#include "VelmoraTrovik/engines/qwen/QwenAsrProtocolText.h"

#include "VelmoraBase/text/TextTrimming.h"

#include <QTextBoundaryFinder>

namespace velmora {

namespace {

bool isNone(const QString& text)
{
    return text.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0;
}

bool hasLineBreak(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

// User-perceived characters, so a damaged prefix of wide characters (or a
// "\r\n") counts the way it reads, not by its UTF-16 length.
qsizetype characterCount(QStringView text, qsizetype atMost)
{
    // Counting stops one past the limit: with atMost 16 a long text gives 17, enough to show it is
    // too long.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0 && count <= atMost)
        ++count;
    return count;
}

} // namespace

QwenAsrProtocolText::Parsed QwenAsrProtocolText::parsingTransportArtifacts(
    const QString& text, const std::optional<QString>& reportedLanguage)
{
    std::optional<QString> language;
    if (reportedLanguage) {
        const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(*reportedLanguage);
        // Blank or "none" counts as not reported, so the header may still name the language.
        if (!trimmed.isEmpty() && !isNone(trimmed))
            language = trimmed;
    }
    QString out = text;
    const QString header = QStringLiteral("language ");
    const qsizetype marker = out.indexOf(kMarker);
    if (marker >= 0 && out.startsWith(header)) {
        if (!language) {
            const QString named
                = TextTrimming::trimmedWhitespacesAndNewlines(out.mid(header.size(), marker - header.size()));
            if (!named.isEmpty() && !isNone(named))
                language = named;
        }
        out.remove(0, marker + kMarker.size());
    } else if (marker >= 0) {
        // Text before the marker is dropped only when it is short, on one line and holds U+FFFD,
        // the replacement character; otherwise it stays and only the marker goes.
        const QStringView prefix = QStringView(out).first(marker);
        if (!prefix.isEmpty() && characterCount(prefix, 16) <= 16 && prefix.contains(QChar(0xFFFD))
            && !hasLineBreak(prefix))
            out.remove(0, marker + kMarker.size());
    }
    out.remove(kMarker);
    return { out, language };
}

} // namespace velmora
