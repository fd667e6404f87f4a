#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Whether a model's output keeps the language and script of the transcript
// it was made from. Models asked to clean, summarise or extract sometimes
// answer in the other language, or drop the English product names and terms
// of a mixed Chinese-English discussion; such output is never shown as if it
// were the speaker's words. Pure and stateless; any thread.
namespace velmora::LongSessionLanguageGuard {

enum class RejectionReason {
    // The source is English and the output is Chinese.
    englishSourceRenderedInChinese,
    // The source is Chinese and the output is English.
    chineseSourceRenderedInEnglish,
    // The source mixes Chinese and Latin letters and the output dropped some
    // of its ASCII terms.
    mixedSourceTermsNotPreserved,
};

// The case name, as logged.
QString toString(RejectionReason reason);

// What an insight shows after the check: the trimmed point and detail, or,
// when they failed, the trimmed source excerpt as the point and no detail.
struct LinkedFields {
    QString point;
    QString detail;
    bool wasReplaced = false;
    std::optional<RejectionReason> rejection;

    bool operator==(const LinkedFields&) const = default;
};

// Why a whole output switched its source's script (a Chinese source answered
// in English or the other way round); none when it did not, when the trimmed
// candidate is empty, or when either text's language cannot be told.
std::optional<RejectionReason> rejectionReasonForWholeOutput(QStringView source, QStringView candidate);

// Checks an insight's point and detail, joined by a line feed, against the
// source excerpt it was drawn from: a switched script, or a mixed source
// whose ASCII words and numbers (runs of two or more letters and digits,
// compared in lower case) are not all kept by a candidate that holds Han
// characters, replaces the insight by the excerpt.
LinkedFields preserveLinkedFields(QStringView point, QStringView detail, QStringView source);

} // namespace velmora::LongSessionLanguageGuard
