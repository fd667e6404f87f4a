#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <concepts>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace velmora {

// What may be logged of a string that can carry user content (paths, titles,
// folder names, provider error bodies): "<private>", unless the environment
// sets VELMORA_LOG_PRIVATE=1.
QString logRedacted(const QString& value);
bool logPrivateDataShown();
// Tests flip this instead of the environment; std::nullopt restores it.
void setLogPrivateDataShownForTesting(std::optional<bool> shown);

// Dictated, transcribed or clipboard text is never logged: only its length in
// UTF-16 units and the first 8 hex digits of its SHA-256, as "len=N sha=xxxxxxxx".
QString logTextSummary(const QString& text);

// One argument of a log format, kept in the widest type of its kind.
struct LogArg {
    struct Bool {
        bool value;
    };
    std::variant<qlonglong, qulonglong, double, QString, Bool, const void*> value;

    LogArg(bool v) : value(Bool{v}) {}
    template <std::signed_integral T>
    LogArg(T v) : value(static_cast<qlonglong>(v))
    {
    }
    template <std::unsigned_integral T>
        requires(!std::same_as<T, bool>)
    LogArg(T v) : value(static_cast<qulonglong>(v))
    {
    }
    template <std::floating_point T>
    LogArg(T v) : value(static_cast<double>(v))
    {
    }
    LogArg(const QString& v) : value(v) {}
    LogArg(QStringView v) : value(v.toString()) {}
    LogArg(QLatin1String v) : value(QString(v)) {}
    LogArg(const char* v) : value(QString::fromUtf8(v ? v : "(null)")) {}
    LogArg(const std::string& v) : value(QString::fromStdString(v)) {}
    LogArg(std::string_view v) : value(QString::fromUtf8(v.data(), qsizetype(v.size()))) {}
    LogArg(const QByteArray& v) : value(QString::fromUtf8(v)) {}
    LogArg(const void* v) : value(v) {}
    template <class E>
        requires std::is_enum_v<E>
    LogArg(E v) : value(static_cast<qlonglong>(v))
    {
    }
};

// printf-style formatting with the unified log's privacy markers:
//   "%{public}s", "%{public}@"  strings shown as they are;
//   "%s", "%@", "%{private}@"   strings go through logRedacted();
//   numbers ("%d", "%lld", "%zu", "%.2f", "%x", ...) are always shown.
// "%@" and "%s" both take any string. A missing argument prints "<missing>".
QString logFormatArgs(const char* format, std::initializer_list<LogArg> args);

inline QString logFormat(const char* format)
{
    return logFormatArgs(format, {});
}

template <class... Args>
QString logFormat(const char* format, const Args&... args)
{
    return logFormatArgs(format, {LogArg(args)...});
}

} // namespace velmora
