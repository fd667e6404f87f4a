#pragma once

#include "VelmoraBase/log/LogFormat.h"

#include <QLoggingCategory>

namespace velmora::Trovlog {

// The application's log channels: "com.velmora.trovik.<category>". Each is
// created on first use and lives for the rest of the process; all of them
// may be used from any thread.
const QLoggingCategory& general();
const QLoggingCategory& session();
const QLoggingCategory& vad();
const QLoggingCategory& memory();
const QLoggingCategory& audio();

} // namespace velmora::Trovlog

// Log lines read "Component: message". The format takes the printf-style
// specifiers the code is written with, including "%{public}s" and
// "%{private}@" (see LogFormat.h). Arguments are only evaluated when the
// level is enabled.
#define TROVLOG_DEBUG(category, ...) \
    qCDebug(category).noquote() << ::velmora::logFormat(__VA_ARGS__)
#define TROVLOG_INFO(category, ...) \
    qCInfo(category).noquote() << ::velmora::logFormat(__VA_ARGS__)
#define TROVLOG_WARNING(category, ...) \
    qCWarning(category).noquote() << ::velmora::logFormat(__VA_ARGS__)
#define TROVLOG_ERROR(category, ...) \
    qCCritical(category).noquote() << ::velmora::logFormat(__VA_ARGS__)
