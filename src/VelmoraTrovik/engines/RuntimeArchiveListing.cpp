/*
 * Unpacks tar.gz and zip archives with the system's tar and unzip, but only after a listing shows
 * that the members stay inside the target folder. Both extract functions list the archive, turn
 * the listing into Member values, pass these to firstEscapingMember and start the unpacking run
 * only if it names no member. Tar listings go through parse and parseLine, which undo C quoting;
 * zip names are taken one per line. Each run of a tool goes through runTool, which also watches
 * for cancellation, and an error at any step ends the sequence.
 */
#include "VelmoraTrovik/engines/RuntimeArchiveListing.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/process/ProcessSupervisor.h"

#include <QSet>
#include <QStringDecoder>
#include <QStringList>

namespace velmora {

namespace {

// Reads a C-quoted string starting at `pos` (on the opening quote); moves
// `pos` past the closing quote.
std::optional<QByteArray> readQuoted(const QByteArray& line, qsizetype& pos)
{
    if (pos >= line.size() || line[pos] != '"')
        return std::nullopt;
    QByteArray bytes;
    // Reading byte by byte keeps an escaped quote from ending the string. If the line ends before
    // a closing quote, the result is nullopt rather than a shortened name.
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return bytes;
        }
        if (c != '\\') {
            bytes.append(c);
            continue;
        }
        if (++pos >= line.size())
            return std::nullopt;
        const char e = line[pos];
        if (e >= '0' && e <= '7') {
            int value = 0;
            int digits = 0;
            // Up to three octal digits make one byte, so a UTF-8 letter arrives as several
            // escapes: \303\251 gives 195 and 169, the two bytes of "é". This is why bytes are
            // collected here and decoded only once the whole name is read.
            while (digits < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7') {
                value = value * 8 + (line[pos] - '0');
                ++pos;
                ++digits;
            }
            // The digit loop stops one past the last digit; stepping back lets the outer loop's
            // ++pos land on the next unread character instead of skipping it.
            --pos;
            bytes.append(char(value));
            continue;
        }
        switch (e) {
        case 'a': bytes.append('\a'); break;
        case 'b': bytes.append('\b'); break;
        case 'f': bytes.append('\f'); break;
        case 'n': bytes.append('\n'); break;
        case 'r': bytes.append('\r'); break;
        case 't': bytes.append('\t'); break;
        case 'v': bytes.append('\v'); break;
        default: bytes.append(e); break; // \\, \", \?
        }
    }
    return std::nullopt;
}

// The path's components without "." and empty ones; nullopt for an absolute path.
std::optional<QStringList> components(const QString& path)
{
    // Must be tested before splitting, since SkipEmptyParts would drop the leading slash and make
    // "/etc/x" look like the relative "etc/x".
    if (path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // "./lib//a" becomes lib, a, so different spellings of one path compare equal in the link set.
    // "./" becomes an empty list, which still counts as a valid path to the folder itself.
    QStringList parts;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part != QLatin1String("."))
            parts.append(part);
    }
    return parts;
}

// Plain relative path inside the folder that passes through no listed link.
bool staysInside(const QStringList& parts, const QSet<QString>& links)
{
    QString prefix;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Any ".." is refused, even in "a/../b", which would end up inside.
        if (parts[i] == QLatin1String(".."))
            return false;
        prefix = prefix.isEmpty() ? parts[i] : prefix + QLatin1Char('/') + parts[i];
        // Only the leading folders are looked up, not the last component, so a link's own entry
        // passes. With "lib" listed as a link, "lib" is accepted and "lib/a" is refused, because
        // writing it would follow the link.
        if (i + 1 < parts.size() && links.contains(prefix))
            return false;
    }
    return true;
}

} // namespace

// Reads one verbose listing line: the first character gives the kind, the quoted name follows the
// other columns, and links carry a quoted target after it. A line that departs from this shape
// gives nullopt, so a name is never half understood.
std::optional<RuntimeArchiveListing::Member> RuntimeArchiveListing::parseLine(const QByteArray& line)
{
    qsizetype pos = line.indexOf('"');
    // Covers both a line without a quote (-1) and one that starts with a quote (0), which has no
    // kind character in front of the name.
    if (pos < 1)
        return std::nullopt;
    Member member;
    switch (line[0]) {
    case '-': member.kind = Member::Kind::file; break;
    case 'd': member.kind = Member::Kind::directory; break;
    case 'l': member.kind = Member::Kind::symbolicLink; break;
    case 'h': member.kind = Member::Kind::hardLink; break;
    default: member.kind = Member::Kind::other; break;
    }
    const std::optional<QByteArray> name = readQuoted(line, pos);
    if (!name)
        return std::nullopt;
    member.name = QString::fromUtf8(*name);
    // readQuoted has moved pos past the closing quote, so this holds only what follows the name.
    const QByteArray rest = line.mid(pos);
    const bool isLink = member.kind == Member::Kind::symbolicLink || member.kind == Member::Kind::hardLink;
    if (!isLink)
        return rest.trimmed().isEmpty() ? std::optional(member) : std::nullopt;
    const QByteArray separator = member.kind == Member::Kind::symbolicLink ? " -> " : " link to ";
    if (!rest.startsWith(separator))
        return std::nullopt;
    // For a symbolic link, rest looks like ' -> "python3"'; skipping the 4 separator characters
    // puts targetPos on the opening quote that readQuoted expects.
    qsizetype targetPos = separator.size();
    const std::optional<QByteArray> target = readQuoted(rest, targetPos);
    if (!target || !rest.mid(targetPos).trimmed().isEmpty())
        return std::nullopt;
    member.linkTarget = QString::fromUtf8(*target);
    return member;
}

// One unreadable line fails the whole listing, with that line as the error, because a skipped
// member would be unpacked without having been checked. Blank lines are ignored, and empty output
// gives an empty list.
std::expected<std::vector<RuntimeArchiveListing::Member>, QString> RuntimeArchiveListing::parse(
    const QByteArray& output)
{
    std::vector<Member> members;
    for (const QByteArray& line : output.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        std::optional<Member> member = parseLine(line);
        if (!member)
            return std::unexpected(QString::fromUtf8(line));
        members.push_back(std::move(*member));
    }
    return members;
}

// Returns the name of the first member that would land outside the folder or pass through a listed
// symbolic link, or nullopt if there is none. It works on names alone and does not look at the
// disk.
std::optional<QString> RuntimeArchiveListing::firstEscapingMember(const std::vector<Member>& members)
{
    // All links are gathered before any member is judged, so a member is refused for passing
    // through a link even if that link comes later in the listing.
    QSet<QString> links;
    for (const Member& member : members) {
        if (member.kind == Member::Kind::symbolicLink) {
            if (const std::optional<QStringList> parts = components(member.name))
                links.insert(parts->join(QLatin1Char('/')));
        }
    }
    for (const Member& member : members) {
        const std::optional<QStringList> parts = components(member.name);
        if (!parts || !staysInside(*parts, links))
            return member.name;
        // A hard link's target is a path from the archive root, not from the link's own folder, so
        // it is held to the same rules as a member name. It must also name something, hence the
        // test for an empty list.
        if (member.kind == Member::Kind::hardLink) {
            const std::optional<QStringList> target = components(member.linkTarget);
            if (!target || target->isEmpty() || !staysInside(*target, links))
                return member.name;
        }
        if (member.kind == Member::Kind::symbolicLink) {
            if (parts->isEmpty() || member.linkTarget.startsWith(QLatin1Char('/')))
                return member.name;
            // Walk the target from the link's own folder, name by name.
            QStringList where = parts->mid(0, parts->size() - 1);
            // For "bin/py" with target "../lib/py3", where goes from bin to empty, lib, then
            // lib/py3, and the link is accepted. With "../../x" the second ".." finds where empty,
            // so the link is refused.
            const QStringList steps = member.linkTarget.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            for (qsizetype i = 0; i < steps.size(); ++i) {
                const QString& step = steps[i];
                if (step == QLatin1String("."))
                    continue;
                if (step == QLatin1String("..")) {
                    if (where.isEmpty())
                        return member.name;
                    where.removeLast();
                    continue;
                }
                where.append(step);
                // A link in the middle of the target is refused because a later ".." would be
                // resolved from wherever that link leads, and the walk by names would no longer
                // match the real path. The last step may be a link, since that one is checked as a
                // member itself.
                if (i + 1 < steps.size() && links.contains(where.join(QLatin1Char('/'))))
                    return member.name;
            }
        }
    }
    return std::nullopt;
}

namespace {

using ExtractFailure = RuntimeArchiveListing::ExtractFailure;

// Runs the archive tool to its end; a cancelled token stops it.
std::expected<ProcessResult, ExtractFailure> runTool(
    const QString& program, const QStringList& arguments, Clock& clock, const CancellationToken& token)
{
    ProcessLaunch launch;
    launch.program = program;
    launch.arguments = arguments;
    // tar finds gzip on the PATH; the C locale keeps its listing and messages stable.
    launch.environment = ProcessLaunch::currentEnvironment({ QStringLiteral("PATH") });
    launch.environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    auto started = ProcessSupervisor::start(launch, {}, clock);
    if (!started)
        return std::unexpected(ExtractFailure { false, errorMessage(started.error(), AppLanguage::en) });
    const std::unique_ptr<ProcessSupervisor>& tar = *started;
    // Waits in slices of 100 ms so that a cancellation is noticed soon. The result is asked for
    // first, so a tool that has already ended is reported by its result even if the token is
    // cancelled by then.
    for (;;) {
        if (std::optional<ProcessResult> result = tar->waitForFinished(std::chrono::milliseconds(100)))
            return *result;
        if (token.isCancelled()) {
            // After the kill, up to 5 seconds are given for the process to end before returning.
            // The true in the failure marks a cancellation and has no message; the other failures
            // here carry false and a text.
            tar->kill();
            (void)tar->waitForFinished(std::chrono::seconds(5));
            return std::unexpected(ExtractFailure { true, {} });
        }
    }
}

std::expected<ProcessResult, ExtractFailure> runTar(
    const QStringList& arguments, Clock& clock, const CancellationToken& token)
{
    return runTool(QStringLiteral("/usr/bin/tar"), arguments, clock, token);
}

std::expected<ProcessResult, ExtractFailure> runUnzip(
    const QStringList& arguments, Clock& clock, const CancellationToken& token)
{
    return runTool(QStringLiteral("/usr/bin/unzip"), arguments, clock, token);
}

// Turns a run that did not succeed into a failure carrying the tool's own error output. Used for
// both tools, with the name only needed for the fallback text.
std::expected<void, ExtractFailure> checkTarResult(const ProcessResult& result, const char* tool = "tar")
{
    if (result.succeeded())
        return {};
    QStringDecoder strict(QStringDecoder::Utf8);
    // The decoder does its work when the result is converted to QString, so this must come before
    // hasError(). Output that is not valid UTF-8 is replaced by a plain "tar failed" or "unzip
    // failed".
    const QString text = strict.decode(result.standardError);
    return std::unexpected(ExtractFailure {
        false, strict.hasError() ? QStringLiteral("%1 failed").arg(QLatin1String(tool)) : text });
}

// Drops empty lines, such as the one split() leaves after the final newline, which would otherwise
// become a member without a name.
std::vector<QByteArray> lines(const QByteArray& output)
{
    std::vector<QByteArray> result;
    for (const QByteArray& line : output.split('\n')) {
        if (!line.isEmpty())
            result.push_back(line);
    }
    return result;
}

} // namespace

std::expected<void, RuntimeArchiveListing::ExtractFailure> RuntimeArchiveListing::extractTarGz(
    const QString& archive, const QString& directory, Clock& clock, const CancellationToken& token)
{
    // List first, with tar itself, so nothing lands on disk before every
    // member is known to stay inside the folder.
    auto listed = runTar({ QStringLiteral("--quoting-style=c"), QStringLiteral("--numeric-owner"),
                             QStringLiteral("-tvzf"), archive },
        clock, token);
    if (!listed)
        return std::unexpected(listed.error());
    // The value is true on success, so !failed is the branch that holds an error.
    if (auto failed = checkTarResult(*listed); !failed)
        return failed;
    const auto members = parse(listed->standardOutput);
    if (!members)
        return std::unexpected(
            ExtractFailure { false, QStringLiteral("unreadable archive listing: ") + members.error() });
    if (const std::optional<QString> escaping = firstEscapingMember(*members)) {
        TROVLOG_ERROR(Trovlog::general,
            "RuntimeArchiveListing: archive refused, member leaves the folder: %s",
            qUtf8Printable(*escaping));
        return std::unexpected(
            ExtractFailure { false, QStringLiteral("archive member leaves the folder: ") + *escaping });
    }

    // Reached only once the listing has passed. It reads the archive by path a second time, so the
    // file must stay unchanged between the two runs.
    auto unpacked = runTar({ QStringLiteral("-xzf"), archive, QStringLiteral("-C"), directory }, clock, token);
    if (!unpacked)
        return std::unexpected(unpacked.error());
    return checkTarResult(*unpacked);
}

std::expected<void, RuntimeArchiveListing::ExtractFailure> RuntimeArchiveListing::extractZip(
    const QString& archive, const QString& directory, Clock& clock, const CancellationToken& token)
{
    // The names, one a line, as unzip will write them; then the long
    // listing, whose lines begin with each member's mode: a wheel holds no
    // links, so an archive with one is refused rather than followed.
    auto named = runUnzip({ QStringLiteral("-Z1"), archive }, clock, token);
    if (!named)
        return std::unexpected(named.error());
    if (auto failed = checkTarResult(*named, "unzip"); !failed)
        return failed;
    auto described = runUnzip({ QStringLiteral("-Zl"), archive }, clock, token);
    if (!described)
        return std::unexpected(described.error());
    if (auto failed = checkTarResult(*described, "unzip"); !failed)
        return failed;
    // This has to run before the members are built, because the bare names do not show a link and
    // every entry below is entered as a file or a directory.
    for (const QByteArray& line : lines(described->standardOutput)) {
        if (line.startsWith('l'))
            return std::unexpected(
                ExtractFailure { false, QStringLiteral("archive holds a link: ") + QString::fromUtf8(line) });
    }
    std::vector<Member> members;
    for (const QByteArray& line : lines(named->standardOutput)) {
        const QString name = QString::fromUtf8(line);
        // Zip names mark a directory by a trailing slash: "pkg/" becomes a directory and
        // "pkg/a.py" a file.
        members.push_back(
            { name.endsWith(QLatin1Char('/')) ? Member::Kind::directory : Member::Kind::file, name, {} });
    }
    if (const std::optional<QString> escaping = firstEscapingMember(members)) {
        TROVLOG_ERROR(Trovlog::general,
            "RuntimeArchiveListing: archive refused, member leaves the folder: %s",
            qUtf8Printable(*escaping));
        return std::unexpected(
            ExtractFailure { false, QStringLiteral("archive member leaves the folder: ") + *escaping });
    }

    // By now both listings have been read and no name leaves the folder, so unzip may write.
    auto unpacked
        = runUnzip({ QStringLiteral("-q"), archive, QStringLiteral("-d"), directory }, clock, token);
    if (!unpacked)
        return std::unexpected(unpacked.error());
    return checkTarResult(*unpacked, "unzip");
}

} // namespace velmora
