/*
 * Prepares the phrase hints for speech recognition. Free text is split into trimmed phrases, and a
 * separate step merges such a list with the built-in Chinese hints, filtering by length and
 * removing duplicates. User phrases are offered first, so they win both the limited room and any
 * clash with a built-in hint.
 */
#include "VelmoraTrovik/audio/SpeechTranscriptionSelector.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <set>

namespace velmora {

const QStringList& SpeechTranscriptionSelector::defaultChineseContextualHints()
{
    // Built once on first use and returned by reference afterwards. Order matters: when room runs
    // out, the later hints are the ones left out.
    static const QStringList hints { QStringLiteral("我们的"), QStringLiteral("你们的"),
        QStringLiteral("他们的"), QStringLiteral("它的"), QStringLiteral("她的"), QStringLiteral("他的"),
        QStringLiteral("我们"), QStringLiteral("你们"), QStringLiteral("他们"), QStringLiteral("这个"),
        QStringLiteral("那个"), QStringLiteral("这些"), QStringLiteral("那些"), QStringLiteral("什么"),
        QStringLiteral("怎么"), QStringLiteral("为什么"), QStringLiteral("哪里"), QStringLiteral("可以"),
        QStringLiteral("不能"), QStringLiteral("已经"), QStringLiteral("还是"), QStringLiteral("还是说"),
        QStringLiteral("因为"), QStringLiteral("所以"), QStringLiteral("但是"), QStringLiteral("如果"),
        QStringLiteral("虽然"), QStringLiteral("需要"), QStringLiteral("应该"), QStringLiteral("可能"),
        QStringLiteral("大概"), QStringLiteral("今天"), QStringLiteral("明天"), QStringLiteral("现在"),
        QStringLiteral("刚才"), QStringLiteral("然后"), QStringLiteral("就是"), QStringLiteral("还有"),
        QStringLiteral("以及"), QStringLiteral("或者"), QStringLiteral("没有"), QStringLiteral("不是"),
        QStringLiteral("对的"), QStringLiteral("好的") };
    return hints;
}

QStringList SpeechTranscriptionSelector::parseUserPhrases(const QString& text)
{
    QStringList phrases;
    QString piece;
    auto flush = [&] {
        QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(piece);
        if (!trimmed.isEmpty())
            phrases << std::move(trimmed);
        // Cleared even when nothing was added, so that blanks from a skipped piece do not run into
        // the next one.
        piece.clear();
    };
    for (const QChar c : text) {
        // The full-width semicolon and spaces do not separate phrases.
        if (c == u',' || c == u'，' || c == u';' || c == u'\n' || c == u'\t')
            flush();
        else
            piece += c;
    }
    // The last phrase has no separator after it and would be lost without this call. For "a, b;;c"
    // the result is "a", "b", "c".
    flush();
    return phrases;
}

QStringList SpeechTranscriptionSelector::contextualStrings(
    const QStringList& userPhrases, const QString& recognitionLanguage, qsizetype maxCount)
{
    QStringList result;
    std::set<QString> seen;
    // Returns true once the result is full.
    auto offer = [&](const QString& phrase) {
        const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(phrase);
        // Length is counted in graphemes rather than UTF-16 units, so a character built from
        // several code units uses up one of the 40.
        if (!trimmed.isEmpty() && Graphemes::count(trimmed) <= kMaxPhraseLength) {
            // The folded form serves only as the key for comparison. The first spelling offered is
            // the one kept: "Qt" followed by "QT" yields just "Qt".
            if (seen.insert(TextFolding::folded(trimmed, FoldOption::lowercase)).second)
                result << trimmed;
        }
        return result.size() >= maxCount;
    };
    for (const QString& phrase : userPhrases) {
        if (offer(phrase))
            return result;
    }
    // A prefix test, so "zh-CN" and "ZH_tw" both qualify.
    if (recognitionLanguage.toLower().startsWith(QStringLiteral("zh"))) {
        for (const QString& hint : defaultChineseContextualHints()) {
            if (offer(hint))
                return result;
        }
    }
    return result;
}

} // namespace velmora
