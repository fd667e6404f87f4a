#include "VelmoraBase/format/CFormat.h"

#include <QByteArray>

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace velmora {
namespace {

// The "C" locale, made once and kept for the process. QCoreApplication sets
// the process locale from the environment, which would turn "." into ","
// under many locales; switching the thread's locale around each call keeps
// other threads unaffected.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

class ScopedCLocale {
public:
    ScopedCLocale() : m_previous(cLocale() ? uselocale(cLocale()) : static_cast<locale_t>(nullptr)) { }
    ~ScopedCLocale()
    {
        if (m_previous)
            uselocale(m_previous);
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t m_previous;
};

} // namespace

QString vcformat(const char* format, va_list arguments)
{
    ScopedCLocale cLocaleScope;
    char small[256];
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0)
        return {};
    if (static_cast<size_t>(length) < sizeof small)
        return QString::fromUtf8(small, length);

    QByteArray large(length + 1, Qt::Uninitialized);
    std::vsnprintf(large.data(), large.size(), format, arguments);
    large.truncate(length);
    return QString::fromUtf8(large);
}

QString cformat(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    QString result = vcformat(format, arguments);
    va_end(arguments);
    return result;
}

} // namespace velmora
