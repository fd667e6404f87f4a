/*
 * Expands printf-style log formats itself, hiding string arguments that are not marked public.
 * logFormatArgs scans the format once, copies literal text and takes the next argument for each
 * conversion: %s, %@ and %p go through stringOf, the others through formatNumber, which builds a
 * fresh snprintf format to match the widened argument. Hidden text goes through logRedacted, which
 * depends on a process-wide setting: an atomic override first, then an environment variable read
 * once.
 */
#include "VelmoraBase/log/LogFormat.h"

#include <QCryptographicHash>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmora {
namespace {

// -1 = follow the environment, 0 = hide, 1 = show.
std::atomic<int> g_privateOverride{-1};

// One parsed conversion: "%{public}-8.3s" gives isPublic, flags "-8.3" and conversion 's'. length
// is read so that the scan reaches the conversion letter; formatNumber supplies its own "ll",
// since LogArg has already widened integers.
struct Spec {
    bool isPublic = false;
    bool isPrivate = false;
    std::string flags;      // printf flags, width and precision, e.g. "-08.2"
    std::string length;     // hh, h, l, ll, z, j, t, L, q
    char conversion = '\0'; // d i u x X o f F e E g G a A c s @ p
};

// Doubles use 17 significant digits, enough to tell any two apart, so 0.1 prints as
// 0.10000000000000001.
QString stringOf(const LogArg& arg)
{
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QString>)
                return v;
            else if constexpr (std::is_same_v<T, LogArg::Bool>)
                return v.value ? QStringLiteral("true") : QStringLiteral("false");
            else if constexpr (std::is_same_v<T, double>)
                return QString::number(v, 'g', 17);
            else if constexpr (std::is_same_v<T, const void*>)
                return QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(v), 16);
            else
                return QString::number(v);
        },
        arg.value);
}

// Converts the argument to the type the conversion letter expects, so the two need not match as
// they must in printf: 2.7 under %d prints 2, and text that is no number prints 0.
QString formatNumber(const Spec& spec, const LogArg& arg)
{
    char buffer[128];
    std::string fmt = "%" + spec.flags;
    const char c = spec.conversion;
    int written = 0;
    auto asSigned = [&]() -> long long {
        return std::visit(
            [](const auto& v) -> long long {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, qlonglong> || std::is_same_v<T, qulonglong>)
                    return static_cast<long long>(v);
                else if constexpr (std::is_same_v<T, double>)
                    return static_cast<long long>(v);
                else if constexpr (std::is_same_v<T, LogArg::Bool>)
                    return v.value ? 1 : 0;
                else if constexpr (std::is_same_v<T, const void*>)
                    return static_cast<long long>(reinterpret_cast<quintptr>(v));
                else
                    return v.toLongLong();
            },
            arg.value);
    };
    auto asDouble = [&]() -> double {
        return std::visit(
            [](const auto& v) -> double {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, double>)
                    return v;
                else if constexpr (std::is_same_v<T, qlonglong> || std::is_same_v<T, qulonglong>)
                    return static_cast<double>(v);
                else if constexpr (std::is_same_v<T, LogArg::Bool>)
                    return v.value ? 1.0 : 0.0;
                else if constexpr (std::is_same_v<T, const void*>)
                    return 0.0;
                else
                    return v.toDouble();
            },
            arg.value);
    };
    if (std::strchr("di", c)) {
        fmt += "lld";
        written = std::snprintf(buffer, sizeof buffer, fmt.c_str(), asSigned());
    } else if (std::strchr("uxXo", c)) {
        // The value was widened with its sign, so -1 under %x prints sixteen f digits even if it
        // began as an int.
        fmt += "ll";
        fmt += c;
        written = std::snprintf(buffer, sizeof buffer, fmt.c_str(),
                                static_cast<unsigned long long>(asSigned()));
    } else if (std::strchr("fFeEgGaA", c)) {
        fmt += c;
        written = std::snprintf(buffer, sizeof buffer, fmt.c_str(), asDouble());
    } else if (c == 'c') {
        fmt += 'c';
        written = std::snprintf(buffer, sizeof buffer, fmt.c_str(), static_cast<int>(asSigned()));
    } else {
        return stringOf(arg);
    }
    if (written < 0)
        return QString();
    // snprintf returns the length the full text would have had, so it is capped at the 127
    // characters the buffer can hold: "%200d" comes out 127 wide.
    return QString::fromUtf8(buffer, std::min<int>(written, int(sizeof buffer) - 1));
}

// Flags "-10.3" on "abcdef" cut it to "abc" and then add seven spaces on the right. A leading 0 is
// skipped as a flag and the fill is still spaces; a dot without digits means precision 0, which
// leaves an empty text to pad.
QString pad(QString text, const std::string& flags)
{
    // Width (and left alignment) for string conversions; precision cuts.
    bool left = false;
    size_t i = 0;
    while (i < flags.size() && std::strchr("-+ #0", flags[i])) {
        left = left || flags[i] == '-';
        ++i;
    }
    int width = 0;
    while (i < flags.size() && std::isdigit(static_cast<unsigned char>(flags[i])))
        width = width * 10 + (flags[i++] - '0');
    if (i < flags.size() && flags[i] == '.') {
        ++i;
        int precision = 0;
        while (i < flags.size() && std::isdigit(static_cast<unsigned char>(flags[i])))
            precision = precision * 10 + (flags[i++] - '0');
        text.truncate(precision);
    }
    if (text.size() < width) {
        const QString fill(width - text.size(), QLatin1Char(' '));
        text = left ? text + fill : fill + text;
    }
    return text;
}

} // namespace

bool logPrivateDataShown()
{
    const int override = g_privateOverride.load();
    if (override >= 0)
        return override == 1;
    // Read by the first call that gets here and then kept, so a later change of the variable has
    // no effect. The override is checked first and can still switch the result.
    static const bool fromEnvironment = qEnvironmentVariable("VELMORA_LOG_PRIVATE") == QLatin1String("1");
    return fromEnvironment;
}

void setLogPrivateDataShownForTesting(std::optional<bool> shown)
{
    g_privateOverride.store(shown ? (*shown ? 1 : 0) : -1);
}

QString logRedacted(const QString& value)
{
    return logPrivateDataShown() ? value : QStringLiteral("<private>");
}

QString logTextSummary(const QString& text)
{
    // The hash covers the UTF-8 bytes while the length counts UTF-16 units: "é" gives len=1 though
    // two bytes are hashed. Equal texts give equal summaries, so log lines can be matched.
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("len=%1 sha=%2").arg(text.size()).arg(QString::fromLatin1(digest.toHex().left(8)));
}

// A literal percent sign must be doubled: in "100% done" the space reads as a flag and the "d" as
// a conversion that takes an argument. Surplus arguments are ignored.
QString logFormatArgs(const char* format, std::initializer_list<LogArg> args)
{
    QString out;
    if (!format)
        return out;
    const LogArg* next = args.begin();
    const char* p = format;
    const char* literalStart = p;
    // Does not move literalStart; the code around each call has to, or the same text would be
    // written again.
    auto flushLiteral = [&](const char* end) {
        if (end > literalStart)
            out += QString::fromUtf8(literalStart, end - literalStart);
    };
    while (*p) {
        if (*p != '%') {
            ++p;
            continue;
        }
        flushLiteral(p);
        const char* specStart = p;
        ++p;
        if (*p == '%') {
            out += QLatin1Char('%');
            ++p;
            literalStart = p;
            continue;
        }
        Spec spec;
        if (*p == '{') {
            const char* close = std::strchr(p, '}');
            if (!close) {
                // An unterminated modifier: keep the rest as written.
                literalStart = specStart;
                p = specStart + std::strlen(specStart);
                break;
            }
            const std::string modifiers(p + 1, close);
            spec.isPublic = modifiers.find("public") != std::string::npos;
            spec.isPrivate = modifiers.find("private") != std::string::npos;
            p = close + 1;
        }
        while (*p && (std::strchr("-+ #0.", *p) || std::isdigit(static_cast<unsigned char>(*p))))
            spec.flags += *p++;
        while (*p && std::strchr("hlzjtLq", *p))
            spec.length += *p++;
        // No argument is used up here. "*" is not known, so "%*d" prints as it stands and the next
        // conversion still gets the next argument.
        if (!*p || !std::strchr("diuxXofFeEgGaAcs@p", *p)) {
            // Not a conversion we know: keep the text as written.
            literalStart = specStart;
            if (*p)
                ++p;
            flushLiteral(p);
            literalStart = p;
            continue;
        }
        spec.conversion = *p++;
        literalStart = p;

        if (next == args.end()) {
            out += QStringLiteral("<missing>");
            continue;
        }
        const LogArg& arg = *next++;
        if (spec.conversion == 's' || spec.conversion == '@') {
            const bool isString = std::holds_alternative<QString>(arg.value);
            QString text = stringOf(arg);
            // Strings are private unless marked public; other values are shown.
            if (spec.isPrivate || (isString && !spec.isPublic))
                text = logRedacted(text);
            // Padding comes after redaction so that columns keep their width. It then works on the
            // placeholder, and "%.3s" leaves "<pr" of "<private>".
            out += pad(text, spec.flags);
        } else if (spec.conversion == 'p') {
            out += stringOf(arg);
        } else {
            QString text = formatNumber(spec, arg);
            if (spec.isPrivate)
                text = logRedacted(text);
            out += text;
        }
    }
    flushLiteral(p);
    return out;
}

} // namespace velmora
