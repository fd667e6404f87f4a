#include "VelmoraTrovik/llm/StructureOutputSanitizer.h"

namespace velmora {

namespace {

const QStringList& fillers(const std::optional<QString>& languageHint)
{
    static const QStringList chinese{QStringLiteral("嗯"), QStringLiteral("呃"), QStringLiteral("额")};
    static const QStringList english{QStringLiteral("um"), QStringLiteral("uh"), QStringLiteral("erm")};
    static const QStringList both = chinese + english;
    if (languageHint == QStringLiteral("zh"))
        return chinese;
    if (languageHint == QStringLiteral("en"))
        return english;
    return both;
}

bool isSeparator(QChar c)
{
    return c.isSpace() || c == u',' || c == u'，' || c == u'、' || c == u'.' || c == u'。' || c == u'…';
}

} // namespace

// Only whole filler words at the very start or end of the answer go, with the
// separators that follow or precede them; a filler inside the text stays.
StructureOutputSanitizer::Result StructureOutputSanitizer::sanitizeWithReport(
    const QString& text, Policy, const std::optional<QString>& languageHint)
{
    Result result;
    result.policyVersion = QStringLiteral("short-dictation-boundary-fillers-v1");
    QString remaining = text;
    bool changed = true;
    while (changed) {
        changed = false;
        for (const QString& filler : fillers(languageHint)) {
            const QString head = remaining.trimmed();
            if (head.startsWith(filler, Qt::CaseInsensitive)
                && (head.size() == filler.size() || isSeparator(head.at(filler.size())))) {
                qsizetype end = filler.size();
                while (end < head.size() && isSeparator(head.at(end)))
                    ++end;
                result.removedTokens.append(head.left(filler.size()));
                remaining = head.mid(end);
                changed = true;
            }
            const QString tail = remaining.trimmed();
            qsizetype cut = tail.size();
            while (cut > 0 && isSeparator(tail.at(cut - 1)))
                --cut;
            const QString body = tail.left(cut);
            if (cut < tail.size() && body.endsWith(filler, Qt::CaseInsensitive)) {
                const qsizetype start = body.size() - filler.size();
                if (start == 0 || isSeparator(body.at(start - 1))) {
                    result.removedTokens.append(body.mid(start));
                    qsizetype keep = start;
                    while (keep > 0 && isSeparator(body.at(keep - 1)))
                        --keep;
                    remaining = body.left(keep) + tail.mid(cut);
                    changed = true;
                }
            }
        }
    }
    result.text = result.removedTokens.isEmpty() ? text : remaining;
    return result;
}

} // namespace velmora
