/*
 * Each accessor holds its category in a function-local static, which C++ constructs once even if
 * several threads make the first call together, so a category can be used during static
 * initialisation without depending on the order of source files.
 */
#include "VelmoraBase/log/Trovlog.h"

namespace velmora::Trovlog {

const QLoggingCategory& general()
{
    static const QLoggingCategory category("com.velmora.trovik.general");
    return category;
}

const QLoggingCategory& session()
{
    static const QLoggingCategory category("com.velmora.trovik.session");
    return category;
}

const QLoggingCategory& vad()
{
    static const QLoggingCategory category("com.velmora.trovik.vad");
    return category;
}

const QLoggingCategory& memory()
{
    static const QLoggingCategory category("com.velmora.trovik.memory");
    return category;
}

const QLoggingCategory& audio()
{
    static const QLoggingCategory category("com.velmora.trovik.audio");
    return category;
}

} // namespace velmora::Trovlog
