/*
 * Turns the desktop's proxy settings into the map that SystemProxyEnvironment takes. current asks
 * its reader for a listing, by default readGSettings, which runs the gsettings program, and hands
 * the text to fromGSettingsListing. That method splits the listing into lines, has GVariantText
 * parse each value it needs, and builds the map from the collected keys. A failed read or a
 * listing without a mode ends in no settings, while a single value that cannot be parsed just
 * drops its key.
 */
#include "VelmoraTrovik/app/SystemProxySettings.h"

#include "VelmoraBase/process/ProcessLaunch.h"
#include "VelmoraBase/process/ProcessSupervisor.h"

#include <QStandardPaths>
#include <QStringList>

#include <map>

namespace velmora {

namespace {

// Limits the child's run time. readGSettings waits one second longer, 3 s in all, which leaves
// room for the 200 ms grace after the timeout.
constexpr auto kGSettingsWait = std::chrono::seconds(2);

// Reads one GVariant text value of the kinds the proxy schema uses: strings
// in either quote, integers, booleans and arrays of strings.
class GVariantText {
public:
    // Keeps a view, not a copy, so the text must outlive the parser.
    explicit GVariantText(QStringView text) : m_text(text) { }

    // The first character after blanks picks the parser: a quote means a string, a bracket an
    // array, anything else a word. Empty quotes give an empty string, which differs from none, the
    // result for text that cannot be parsed.
    std::optional<QVariant> value()
    {
        skipBlanks();
        // An empty array is written with its type: "@as []".
        if (m_text.mid(m_pos).startsWith(QStringLiteral("@as"))) {
            m_pos += 3;
            skipBlanks();
        }
        if (atEnd())
            return std::nullopt;
        const QChar c = m_text[m_pos];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            auto text = string();
            return text ? std::optional<QVariant>(*text) : std::nullopt;
        }
        if (c == QLatin1Char('['))
            return array();
        const QStringView word = m_text.mid(m_pos).trimmed();
        if (word == QStringLiteral("true"))
            return QVariant(true);
        if (word == QStringLiteral("false"))
            return QVariant(false);
        // Integers may carry a type prefix such as "uint32 ".
        const QStringView number = word.contains(QLatin1Char(' ')) ? word.mid(word.lastIndexOf(QLatin1Char(' ')) + 1) : word;
        bool ok = false;
        // For "uint32 8080" just the part after the last blank is parsed. The result is a
        // qlonglong, the type fromGSettingsListing requires of a port.
        const qlonglong parsed = number.toLongLong(&ok);
        return ok ? std::optional<QVariant>(QVariant(parsed)) : std::nullopt;
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    void skipBlanks()
    {
        while (!atEnd() && m_text[m_pos].isSpace())
            ++m_pos;
    }

    // Must be called with the position on the opening quote; the same character closes the string,
    // so "it's" in double quotes keeps its apostrophe. Text that ends before the closing quote
    // gives none.
    std::optional<QString> string()
    {
        const QChar quote = m_text[m_pos++];
        QString out;
        while (!atEnd()) {
            const QChar c = m_text[m_pos++];
            if (c == quote)
                return out;
            if (c != QLatin1Char('\\')) {
                out.append(c);
                continue;
            }
            if (atEnd())
                return std::nullopt;
            const QChar escaped = m_text[m_pos++];
            switch (escaped.unicode()) {
            case 'n':
                out.append(QLatin1Char('\n'));
                break;
            case 't':
                out.append(QLatin1Char('\t'));
                break;
            case 'r':
                out.append(QLatin1Char('\r'));
                break;
            default:
                out.append(escaped);
            }
        }
        return std::nullopt;
    }

    // Must be called with the position on the opening bracket. An empty array gives an empty
    // QStringList rather than none; an entry that is not a quoted string, or a missing closing
    // bracket, rejects the whole array.
    std::optional<QVariant> array()
    {
        ++m_pos;
        QStringList entries;
        for (;;) {
            skipBlanks();
            if (atEnd())
                return std::nullopt;
            if (m_text[m_pos] == QLatin1Char(']')) {
                ++m_pos;
                return QVariant(entries);
            }
            if (m_text[m_pos] != QLatin1Char('\'') && m_text[m_pos] != QLatin1Char('"'))
                return std::nullopt;
            const auto entry = string();
            if (!entry)
                return std::nullopt;
            entries.append(*entry);
            skipBlanks();
            if (!atEnd() && m_text[m_pos] == QLatin1Char(','))
                ++m_pos;
        }
    }

    QStringView m_text;
    qsizetype m_pos = 0;
};

} // namespace

std::optional<QVariantMap> SystemProxySettings::fromGSettingsListing(const QString& listing)
{
    static const QString kSchema = QStringLiteral("org.gnome.system.proxy");
    // "<schema> <key> <value>" per line; credentials are skipped unread.
    std::map<QString, QVariant> values;
    for (const QString& line : listing.split(QLatin1Char('\n'))) {
        const qsizetype schemaEnd = line.indexOf(QLatin1Char(' '));
        if (schemaEnd <= 0)
            continue;
        const QString schema = line.left(schemaEnd);
        // The added dot admits child schemas but not a longer name that merely begins the same
        // way.
        if (schema != kSchema && !schema.startsWith(kSchema + QLatin1Char('.')))
            continue;
        const qsizetype keyEnd = line.indexOf(QLatin1Char(' '), schemaEnd + 1);
        if (keyEnd < 0)
            continue;
        const QString key = line.mid(schemaEnd + 1, keyEnd - schemaEnd - 1);
        if (key.startsWith(QStringLiteral("authentication-")))
            continue;
        // Cuts the base schema and then its dot, so the "port" key of org.gnome.system.proxy.http
        // is stored as "http.port". The base schema leaves an empty group, and its keys, such as
        // "mode", stay bare.
        const QString group = schema.mid(kSchema.size()).remove(0, 1);
        if (auto value = GVariantText(QStringView(line).mid(keyEnd + 1)).value())
            values[group.isEmpty() ? key : group + QLatin1Char('.') + key] = *value;
    }
    const auto mode = values.find(QStringLiteral("mode"));
    if (mode == values.end())
        return std::nullopt;
    const bool manual = mode->second.toString() == QStringLiteral("manual");

    QVariantMap settings;
    // Hosts and ports are copied in every mode; the Enable value of 0 is what keeps them unused
    // outside manual mode. Missing hosts, blank hosts and a port of 0 are not refused here:
    // proxyURL turns such a group down later.
    const auto group = [&](const char* prefix, const char* gsettingsGroup) {
        const QString name = QString::fromLatin1(gsettingsGroup);
        const auto host = values.find(name + QStringLiteral(".host"));
        const auto port = values.find(name + QStringLiteral(".port"));
        settings.insert(QString::fromLatin1(prefix) + QStringLiteral("Enable"), manual ? 1 : 0);
        if (host != values.end())
            settings.insert(QString::fromLatin1(prefix) + QStringLiteral("Proxy"), host->second.toString());
        if (port != values.end() && port->second.typeId() == QMetaType::LongLong)
            settings.insert(QString::fromLatin1(prefix) + QStringLiteral("Port"), port->second.toLongLong());
    };
    group("HTTP", "http");
    group("HTTPS", "https");
    group("SOCKS", "socks");
    const auto ignoreHosts = values.find(QStringLiteral("ignore-hosts"));
    // Array values arrive as a QStringList even when empty, so this check drops just values of
    // another kind.
    if (ignoreHosts != values.end() && ignoreHosts->second.typeId() == QMetaType::QStringList)
        settings.insert(QStringLiteral("ExceptionsList"), ignoreHosts->second);
    return settings;
}

std::optional<QString> SystemProxySettings::readGSettings()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (program.isEmpty())
        return std::nullopt;
    ProcessLaunch launch;
    launch.program = program;
    launch.arguments = {QStringLiteral("list-recursively"), QStringLiteral("org.gnome.system.proxy")};
    // gsettings needs the session bus and the data folders to find the
    // schema and the user's values.
    launch.environment = ProcessLaunch::currentEnvironment({QStringLiteral("PATH"), QStringLiteral("HOME"),
        QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("XDG_DATA_HOME"), QStringLiteral("XDG_CONFIG_HOME"),
        QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
        QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("GSETTINGS_SCHEMA_DIR")});
    launch.timeout = kGSettingsWait;
    launch.terminateGrace = std::chrono::milliseconds(200);
    launch.outputLimit = 256 * 1024;
    auto started = ProcessSupervisor::start(std::move(launch), {}, Clock::system());
    // A program that cannot be started is treated like a missing one: there are no system
    // settings.
    if (!started)
        return std::nullopt;
    const std::optional<ProcessResult> result = (*started)->waitForFinished(kGSettingsWait + std::chrono::seconds(1));
    if (!result || !result->succeeded())
        return std::nullopt;
    return QString::fromUtf8(result->standardOutput);
}

// An empty reader is allowed and gives no settings, without falling back to gsettings. Passing a
// reader with fixed text exercises the conversion without starting a process.
std::optional<QVariantMap> SystemProxySettings::current(const GSettingsReader& reader)
{
    const std::optional<QString> listing = reader ? reader() : std::nullopt;
    if (!listing)
        return std::nullopt;
    return fromGSettingsListing(*listing);
}

} // namespace velmora
