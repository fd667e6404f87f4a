/*
 * Derives a short log name from the runtime type held in the std::any: demangle, drop template
 * arguments, keep what follows the last "::".
 */
#include "VelmoraBase/core/Error.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace velmora {

QString Error::typeName() const
{
    if (!m_original.has_value())
        return QStringLiteral("Error");
    const char* mangled = m_original.type().name();
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter.
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    const QString full = QString::fromUtf8(status == 0 && demangled ? demangled.get() : mangled);
    // Template arguments and namespaces say nothing a log reader needs.
    QString name;
    // Arguments go before the search for "::", so a::Box<b::C> yields Box, not C>.
    int depth = 0;
    for (const QChar c : full) {
        if (c == u'<')
            ++depth;
        else if (c == u'>')
            --depth;
        else if (depth == 0)
            name.append(c);
    }
    if (const qsizetype colons = name.lastIndexOf(QLatin1String("::")); colons >= 0)
        name.remove(0, colons + 2);
    return name;
}

} // namespace velmora
