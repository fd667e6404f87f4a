/*
 * Builds the language line of a prompt by narrowing the choice step by step. A hint other than
 * "mixed" settles it at once; otherwise the lead of the whole meeting decides, and failing that
 * the letters counted in the speech part of this input. When the count gives no clear lead either,
 * the general instruction stands alone.
 */
#include "VelmoraTrovik/sessions/insights/LocalMeetingInsightPrompts.h"

namespace velmora::LocalMeetingInsightPrompts {

QString speechPortion(QStringView text)
{
    constexpr QStringView core = u"[CORE_SOURCE_UNITS]";
    constexpr QStringView after = u"[CONTEXT_AFTER_READ_ONLY]";
    constexpr QStringView evidence = u"[SOURCE_EVIDENCE]";
    if (const qsizetype at = text.indexOf(core); at >= 0) {
        QStringView taken = text.sliced(at + core.size());
        // Searched only in what follows the core marker, so an earlier occurrence of the closing
        // marker cannot cut the text.
        if (const qsizetype end = taken.indexOf(after); end >= 0)
            taken = taken.first(end);
        return taken.toString();
    }
    if (const qsizetype at = text.indexOf(evidence); at >= 0)
        return text.sliced(at + evidence.size()).toString();
    return text.toString();
}

std::optional<LongSessionLanguage> leadingProse(QStringView text)
{
    const auto [han, latin] = hanAndLatinCounts(text);
    if (han == 0 && latin == 0)
        return std::nullopt;
    // A tie counts as Chinese: 10 Han characters and 10 letters give zh.
    if (han >= latin)
        return LongSessionLanguage::zh;
    // With 10 Han characters, 60 letters give en and 30 give no lead. Without Han characters a
    // single letter is enough for en.
    if (latin >= 6 * han)
        return LongSessionLanguage::en;
    return std::nullopt;
}

QString language(
    const QString& hint, const QString& transcript, const std::optional<QString>& wholeMeetingLead)
{
    QString line = QStringLiteral("Language: ") + hint
        + QStringLiteral(
            ". Chinese mode uses Chinese prose with necessary original terms; English mode uses English "
            "prose; mixed mode follows the source's main prose language and preserves meaningful "
            "code-switching. Do not translate whole passages merely because a few foreign terms occur.");
    if (hint != u"mixed")
        return line;
    // An absent lead, or one that is neither "zh" nor "en", matches neither test and leaves the
    // choice to the speech below.
    if (wholeMeetingLead == u"zh") {
        return line
            + QStringLiteral(
                " The main prose of the whole meeting is Chinese, whatever language this part of the "
                "material is in. Write every title and summary as Chinese sentences, keeping English "
                "terms, codes and names exactly as spoken inside them. Never write a whole title or "
                "summary in English.");
    }
    if (wholeMeetingLead == u"en") {
        return line
            + QStringLiteral(
                " The main prose of the whole meeting is English, whatever language this part of the "
                "material is in. Write every title and summary as English sentences, keeping Chinese "
                "terms and names exactly as spoken.");
    }
    // `mixed` stands here for "no clear lead", a value leadingProse itself never returns, so the
    // switch can cover that case as well.
    switch (leadingProse(speechPortion(transcript)).value_or(LongSessionLanguage::mixed)) {
    case LongSessionLanguage::zh:
        return line
            + QStringLiteral(
                " The main prose of this material is Chinese. Write every title and detail as Chinese "
                "sentences, keeping English terms, codes and names exactly as spoken inside them. Never "
                "write a whole title or detail in English.");
    case LongSessionLanguage::en:
        return line
            + QStringLiteral(
                " The main prose of this material is English. Write every title and detail as English "
                "sentences, keeping Chinese terms and names exactly as spoken.");
    case LongSessionLanguage::mixed:
        break;
    }
    return line;
}

} // namespace velmora::LocalMeetingInsightPrompts
