#pragma once

#include <QString>
#include <QStringView>

#include <unicode/unistr.h>

namespace velmora {

// A read-only ICU view of UTF-16 text without a copy. The view points into
// the given buffer, so the text must outlive it and stay unchanged meanwhile.
inline icu::UnicodeString icuAlias(QStringView text)
{
    return icu::UnicodeString(
        false, reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
}

inline QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace velmora
