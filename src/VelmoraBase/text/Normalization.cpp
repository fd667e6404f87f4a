/*
 * Runs ICU's shared normalizers over a text and hands back a copy of the input whenever there is
 * nothing to change or ICU reports an error. The form methods only choose a normalizer, and
 * canonicallyEqual() compares decomposed copies.
 */
#include "VelmoraBase/text/Normalization.h"

#include "VelmoraBase/text/IcuString.h"

#include <unicode/normalizer2.h>

namespace velmora {

namespace {

enum class Form { nfc, nfd, nfkc };

// The instances are owned by ICU, immutable and shareable between threads.
const icu::Normalizer2* normalizer(Form form)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* result = nullptr;
    switch (form) {
    case Form::nfc:
        result = icu::Normalizer2::getNFCInstance(status);
        break;
    case Form::nfd:
        result = icu::Normalizer2::getNFDInstance(status);
        break;
    case Form::nfkc:
        result = icu::Normalizer2::getNFKCInstance(status);
        break;
    }
    return U_SUCCESS(status) ? result : nullptr;
}

QString normalized(QStringView text, Form form)
{
    const icu::Normalizer2* n = normalizer(form);
    if (!n)
        return text.toString();
    const icu::UnicodeString source = icuAlias(text);
    UErrorCode status = U_ZERO_ERROR;
    // Most text is already normalized; skip the copy then.
    if (n->quickCheck(source, status) == UNORM_YES && U_SUCCESS(status))
        return text.toString();
    // A failed quick check leaves its error in status, and ICU functions do nothing when handed an
    // error, so it is cleared first.
    status = U_ZERO_ERROR;
    const icu::UnicodeString result = n->normalize(source, status);
    return U_SUCCESS(status) ? fromIcu(result) : text.toString();
}

} // namespace

QString Normalization::nfc(QStringView text)
{
    return normalized(text, Form::nfc);
}

QString Normalization::nfd(QStringView text)
{
    return normalized(text, Form::nfd);
}

QString Normalization::nfkc(QStringView text)
{
    return normalized(text, Form::nfkc);
}

bool Normalization::canonicallyEqual(QStringView a, QStringView b)
{
    if (a == b)
        return true;
    // Decomposing both sides brings different spellings together: U+00E9 becomes U+0065 U+0301,
    // which the other string may already hold.
    return nfd(a) == nfd(b);
}

} // namespace velmora
