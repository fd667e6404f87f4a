/*
 * Compares a model's text with its source and decides whether to keep it or show the source
 * instead. The tests run from coarse to fine: empty texts, then a switch of language, then lost
 * ASCII terms, and the first one that settles the matter returns. Whatever cannot be judged, such
 * as a text of unknown language, is kept. The language test can also be used alone, on a whole
 * output.
 */
#include "VelmoraTrovik/sessions/store/LongSessionLanguageGuard.h"

#include "VelmoraTrovik/values/LongSessionLanguage.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <algorithm>
#include <set>

namespace velmora::LongSessionLanguageGuard {

namespace {

bool isAsciiLetter(char32_t c)
{
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

bool isAsciiAlphanumeric(char32_t c)
{
    return isAsciiLetter(c) || (c >= U'0' && c <= U'9');
}

// The maximal runs of ASCII letters and digits longer than one character,
// lower-cased: "GPT-4, API and x86" gives gpt, api, x86.
std::set<QString> asciiTerms(QStringView text)
{
    // The set merges repeated terms and keeps them sorted, which std::includes in
    // preserveLinkedFields relies on.
    std::set<QString> terms;
    QString run;
    const auto close = [&] {
        if (run.size() > 1)
            terms.insert(run.toLower());
        run.clear();
    };
    UnicodeProperties::forEachScalar(text, [&](char32_t c) {
        // Only ASCII gets here, so narrowing to one UTF-16 unit loses nothing.
        if (isAsciiAlphanumeric(c))
            run.append(QChar(char16_t(c)));
        else
            close();
        return true;
    });
    // A run at the end of the text has no separator after it; without this call "use API" would
    // give only "use".
    close();
    return terms;
}

// Together with replaced() this keeps the result consistent: a reason is set exactly when
// wasReplaced is true.
LinkedFields kept(const QString& point, const QString& detail)
{
    return LinkedFields { point, detail, false, std::nullopt };
}

LinkedFields replaced(const QString& source, RejectionReason reason)
{
    return LinkedFields { source, QString(), true, reason };
}

} // namespace

QString toString(RejectionReason reason)
{
    switch (reason) {
    case RejectionReason::englishSourceRenderedInChinese:
        return QStringLiteral("englishSourceRenderedInChinese");
    case RejectionReason::chineseSourceRenderedInEnglish:
        return QStringLiteral("chineseSourceRenderedInEnglish");
    case RejectionReason::mixedSourceTermsNotPreserved:
        // Shares the return after the switch, which gives the function a result on every path.
        break;
    }
    return QStringLiteral("mixedSourceTermsNotPreserved");
}

std::optional<RejectionReason> rejectionReasonForWholeOutput(QStringView source, QStringView candidate)
{
    const QString trimmedCandidate = TextTrimming::trimmedWhitespacesAndNewlines(candidate);
    if (trimmedCandidate.isEmpty())
        return std::nullopt;
    const std::optional<LongSessionLanguage> sourceLanguage = detectLongSessionLanguage(source);
    if (!sourceLanguage)
        return std::nullopt;
    const std::optional<LongSessionLanguage> candidateLanguage = detectLongSessionLanguage(trimmedCandidate);
    if (!candidateLanguage)
        return std::nullopt;
    // Only the two opposite pairs are rejected; texts of the same language pass.
    if (*sourceLanguage == LongSessionLanguage::zh && *candidateLanguage == LongSessionLanguage::en)
        return RejectionReason::chineseSourceRenderedInEnglish;
    if (*sourceLanguage == LongSessionLanguage::en && *candidateLanguage == LongSessionLanguage::zh)
        return RejectionReason::englishSourceRenderedInChinese;
    return std::nullopt;
}

LinkedFields preserveLinkedFields(QStringView point, QStringView detail, QStringView source)
{
    const QString trimmedPoint = TextTrimming::trimmedWhitespacesAndNewlines(point);
    const QString trimmedDetail = TextTrimming::trimmedWhitespacesAndNewlines(detail);
    const QString trimmedSource = TextTrimming::trimmedWhitespacesAndNewlines(source);

    // Point and detail are judged as one text, so a term kept in either of them counts. If one is
    // empty, no line feed is added.
    QString candidate = trimmedPoint;
    if (!trimmedDetail.isEmpty())
        candidate = candidate.isEmpty() ? trimmedDetail : candidate + QLatin1Char('\n') + trimmedDetail;
    // With an empty source there is nothing to compare with, and a replacement would blank the
    // insight.
    if (candidate.isEmpty() || trimmedSource.isEmpty())
        return kept(trimmedPoint, trimmedDetail);

    // Runs before the term test, so a switched language is reported as such even if terms were
    // lost too.
    if (const std::optional<RejectionReason> reason = rejectionReasonForWholeOutput(trimmedSource, candidate))
        return replaced(trimmedSource, *reason);

    const HanLatinCounts sourceCounts = hanAndLatinCounts(trimmedSource);
    const HanLatinCounts candidateCounts = hanAndLatinCounts(candidate);
    // The term test is for mixed sources only, and a candidate without Han characters is kept
    // here.
    if (sourceCounts.han == 0 || sourceCounts.latin == 0 || candidateCounts.han == 0)
        return kept(trimmedPoint, trimmedDetail);

    const std::set<QString> sourceTerms = asciiTerms(trimmedSource);
    // Happens when the Latin letters stand alone, as in "选 A 还是 B".
    if (sourceTerms.empty())
        return kept(trimmedPoint, trimmedDetail);
    const std::set<QString> candidateTerms = asciiTerms(candidate);
    // Extra terms do no harm: a source with api and x86 accepts api, gpt, x86 but not api alone.
    if (std::includes(candidateTerms.begin(), candidateTerms.end(), sourceTerms.begin(), sourceTerms.end()))
        return kept(trimmedPoint, trimmedDetail);
    return replaced(trimmedSource, RejectionReason::mixedSourceTermsNotPreserved);
}

} // namespace velmora::LongSessionLanguageGuard
