// The allow-list predicates of the deletion gate: each answers whether a path
// has the place and name shape of one kind of item the application creates.

#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/text/RegularExpression.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/PathGate.h"
#include "VelmoraTrovik/safety/SafetyGateSupport.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <sys/stat.h>

namespace velmora {

using namespace safety_detail;

namespace {

// One row of the temporary-name table: the prefix is matched with its case as written, the suffix
// against a lowercased copy of the name, so a suffix written here in capitals would never match.
struct TempNameRule {
    const char* prefix;
    const char* lowercasedSuffix; // nullptr: any
};

// Rows are alternatives, so a prefix that allows two suffixes needs two rows, as
// "velmora-whisper-" has. Adding a row widens what isAllowlistedPermanentTemp lets through.
constexpr std::array kTempNameRules {
    TempNameRule { "velmora-session-", ".wav" },
    TempNameRule { "velmora-chunk-", ".wav" },
    TempNameRule { "velmora-long-", ".wav" },
    TempNameRule { "velmora-import-", nullptr },
    TempNameRule { "velmora-qwen-", nullptr },
    TempNameRule { "velmora-incremental-", nullptr },
    TempNameRule { "velmora-whisper-", ".txt" },
    // whisper-cli's JSON output sits beside its text output and holds the same transcript.
    TempNameRule { "velmora-whisper-", ".json" },
};

// Upper bound on how many names isAllowlistedEphemeralCapture looks at while climbing from a path
// towards the temporary directory, so the climb ends even if it never meets a stopping point.
constexpr int kEphemeralNamesExamined = 12;

// The relative part may hold several components, such as "runtime/ollama"; it is read as UTF-8.
QString under(const QString& root, const char* relative)
{
    return PosixFile::join(root, QString::fromUtf8(relative));
}

// Walks code points rather than UTF-16 units, so a numeral stored as a surrogate pair is judged as
// one character. Empty text gives true; isDayName rules that out by checking the length first.
bool allNumerals(QStringView text)
{
    for (const char32_t c : text.toUcs4()) {
        if (!QChar::isNumber(c))
            return false;
    }
    return true;
}

// "YYYY-MM-DD" made of numerals of any script, in pieces of 4, 2 and 2.
bool isDayName(const QString& name)
{
    // Empty parts are kept so that a stray dash changes the count: "2024--01-31" splits into four
    // pieces and is refused, where skipping empties would have let it pass as three.
    const QStringList pieces = name.split(QLatin1Char('-'), Qt::KeepEmptyParts);
    if (pieces.size() != 3)
        return false;
    const std::array<qsizetype, 3> lengths { 4, 2, 2 };
    for (int i = 0; i < 3; ++i) {
        // Lengths are counted in code points to agree with allNumerals. "2024-01-31" gives 4, 2
        // and 2 and passes; "2024-1-31" fails on its second piece. This tests the shape of the
        // name, not the calendar.
        if (qsizetype(pieces[i].toUcs4().size()) != lengths[size_t(i)] || !allNumerals(pieces[i]))
            return false;
    }
    return true;
}

bool isDirectlyInAny(const QString& path, const QStringList& folders)
{
    return std::any_of(
        folders.begin(), folders.end(), [&](const QString& f) { return isDirectlyIn(path, f); });
}

// What follows the last "." of a name that does not start with it.
QString pathExtension(const QString& name)
{
    // A dot at index 0 counts as no extension, so ".DS_Store" gives an empty string, while
    // "a.tar.gz" gives "gz".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

// "live_" and at least five digits, then ".wav".
bool isKeptLiveSegmentName(const QString& name)
{
    const QLatin1String prefix("live_");
    const QLatin1String suffix(".wav");
    if (!name.startsWith(prefix) || !name.endsWith(suffix))
        return false;
    // Cuts out what lies between prefix and suffix: "live_00012.wav" has 14 characters, less 5 and
    // 4 leaves "00012". The two ends cannot overlap, so the length is never negative; "live_.wav"
    // leaves nothing and fails the minimum of five.
    const QStringView number
        = QStringView(name).mid(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Compares with ASCII digits on purpose narrower than allNumerals: numerals of other scripts
    // do not make a live segment name.
    return number.size() >= 5
        && std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

// Place is tested before name, so a matching name elsewhere on the disk is refused.
bool ExecuteSafetyGate::isAllowlistedPermanentTemp(const QString& path, const QString& temporaryDirectory)
{
    if (!PathGate::isUnderRoot(path, temporaryDirectory))
        return false;
    const QString last = PathGate::lastComponent(path);
    // When the last component is a staging name, the rules are applied to the name it was staged
    // for, so a leftover of an interrupted write is judged like the finished file.
    const QString name = stagedTargetName(last).value_or(last);
    const QString lowered = name.toLower();
    for (const TempNameRule& rule : kTempNameRules) {
        // A mismatch moves on to the next row instead of refusing: "velmora-whisper-a.json" fails
        // the ".txt" row and is accepted by the ".json" row after it.
        if (!name.startsWith(QLatin1String(rule.prefix)))
            continue;
        if (!rule.lowercasedSuffix || lowered.endsWith(QLatin1String(rule.lowercasedSuffix)))
            return true;
    }
    return false;
}

// Accepts an item that is itself named "velmora-ephemeral-…" or lies inside such a folder, by
// climbing from the path upwards. For "<temp>/velmora-ephemeral-a/x/y.wav" the names seen are
// "y.wav", "x" and then the match on the third turn.
bool ExecuteSafetyGate::isAllowlistedEphemeralCapture(const QString& path, const QString& temporaryDirectory)
{
    if (!isStrictlyUnder(path, temporaryDirectory))
        return false;
    const QString temporary = PathGate::resolvedPath(temporaryDirectory);
    QString current = path;
    for (int i = 0; i < kEphemeralNamesExamined; ++i) {
        if (PathGate::lastComponent(current).startsWith(QLatin1String("velmora-ephemeral-")))
            return true;
        const QString parent = PathGate::deletingLastComponent(current);
        const QString resolvedParent = PathGate::resolvedPath(parent);
        // Two ways to stop: the parent resolves to the same place as the current path, which is
        // the top of the file system, or the parent is the temporary directory, whose own name
        // must not count as a match.
        if (resolvedParent == PathGate::resolvedPath(current) || resolvedParent == temporary)
            return false;
        current = parent;
    }
    return false;
}

// Needs the tail "analysis/runs/<uuid>" as well as a permitted root above it. The run folder
// itself is what fits; a file inside it has another last component and is refused unless it
// repeats that shape.
bool ExecuteSafetyGate::isAllowlistedSupersededAnalysisRun(const QString& path,
    const QString& temporaryDirectory, const QString& productSupportRoot,
    const QStringList& extraPermanentRoots)
{
    if (!isUuid(PathGate::lastComponent(path)))
        return false;
    const QString parent = PathGate::deletingLastComponent(path);
    if (PathGate::lastComponent(parent) != QLatin1String("runs")
        || PathGate::lastComponent(PathGate::deletingLastComponent(parent)) != QLatin1String("analysis"))
        return false;
    if (isStrictlyUnder(path, under(productSupportRoot, "LongSessions"))
        || isStrictlyUnder(path, temporaryDirectory))
        return true;
    // Roots supplied by the caller pass through usableExtraRoots before they are compared, here
    // and in the other predicates that take extra roots.
    const QStringList extras = usableExtraRoots(extraPermanentRoots);
    return std::any_of(
        extras.begin(), extras.end(), [&](const QString& root) { return isStrictlyUnder(path, root); });
}

bool ExecuteSafetyGate::isAllowlistedInstalledWhisperModel(const QString& path, const QString& modelsRoot)
{
    // Lowercased so that "ggml-Base.BIN" fits too; the item must still lie directly in the models
    // folder, not deeper.
    const QString lowered = PathGate::lastComponent(path).toLower();
    return isDirectlyIn(path, modelsRoot) && lowered.startsWith(QLatin1String("ggml-"))
        && lowered.endsWith(QLatin1String(".bin"));
}

bool ExecuteSafetyGate::isAllowlistedInstalledQwenModel(const QString& path, const QString& qwenModelsRoot)
{
    // Whole names, matched with their case. A model folder installed under a new name stays
    // refused until it is added here.
    static const QStringList names { QStringLiteral("Qwen3-ASR-1.7B"),
        QStringLiteral("Qwen3-ASR-1.7B-MLX-4bit"), QStringLiteral("Qwen3-ASR-0.6B-MLX-4bit") };
    return isDirectlyIn(path, qwenModelsRoot) && names.contains(PathGate::lastComponent(path));
}

// A live log such as "app.log" is refused; only the rotated "app.log.1" or another name ending in
// ".1" fits.
bool ExecuteSafetyGate::isAllowlistedDebugRotateTarget(const QString& path, const QString& productSupportRoot)
{
    // ".log.1" is a case of ".1"; both are named because both rotations exist.
    const QString name = PathGate::lastComponent(path);
    return PathGate::isUnderRoot(path, under(productSupportRoot, "debug"))
        && (name.endsWith(QLatin1String(".log.1")) || name.endsWith(QLatin1String(".1")));
}

// The day folder as a whole is the unit: an item inside it would need a day-shaped name of its own
// and would then fail the place test.
bool ExecuteSafetyGate::isAllowlistedSessionSampleDay(
    const QString& path, const QString& productSupportRoot, const QStringList& extraSampleRoots)
{
    if (!isDayName(PathGate::lastComponent(path)))
        return false;
    return isDirectlyInAny(path,
        QStringList { under(productSupportRoot, "session-samples") } + usableExtraRoots(extraSampleRoots));
}

// Pins the depth exactly: "LongSessions/<session>/segments/<name>.wav". Each of the three links is
// tested with isDirectlyIn, so neither a segments folder elsewhere nor a file nested below it
// fits.
bool ExecuteSafetyGate::isAllowlistedSessionSegmentExport(
    const QString& path, const QString& productSupportRoot)
{
    const QString name = PathGate::lastComponent(path);
    // The suffix ignores case for the "resume_" and "bisect_" names, but isKeptLiveSegmentName
    // asks for a lowercase ".wav" again.
    if (!name.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive)
        || !(name.startsWith(QLatin1String("resume_")) || name.startsWith(QLatin1String("bisect_L_"))
            || name.startsWith(QLatin1String("bisect_R_")) || isKeptLiveSegmentName(name)))
        return false;
    const QString segments = PathGate::deletingLastComponent(path);
    if (PathGate::lastComponent(segments) != QLatin1String("segments"))
        return false;
    const QString session = PathGate::deletingLastComponent(segments);
    return isDirectlyIn(path, segments) && isDirectlyIn(segments, session)
        && isDirectlyIn(session, under(productSupportRoot, "LongSessions"));
}

bool ExecuteSafetyGate::isAllowlistedOllamaRuntimeStaging(
    const QString& path, const QString& productSupportRoot, const QStringList& extraRuntimeRoots)
{
    const QStringList roots
        = QStringList { under(productSupportRoot, "runtime/ollama") } + usableExtraRoots(extraRuntimeRoots);
    const QString resolved = PathGate::resolvedPath(path);
    for (const QString& root : roots) {
        if (!isStrictlyUnder(path, root))
            continue;
        // The root is given a closing slash before its length is used, so that the remainder
        // starts at the first character of the item's name and not at a slash.
        QString rootPath = PathGate::resolvedPath(root);
        if (!rootPath.endsWith(QLatin1Char('/')))
            rootPath += QLatin1Char('/');
        const QString rest = resolved.mid(rootPath.size());
        // A slash in the remainder means the item lies deeper than the root's own entries. The
        // loop goes on, because another root may hold it directly.
        if (rest.contains(QLatin1Char('/')))
            continue;
        // ".install-" is 9 characters long, so mid(9) is the part that must be a UUID.
        if (rest.startsWith(QLatin1String(".install-")) && isUuid(QStringView(rest).mid(9)))
            return true;
        // ".download-" takes 10 characters and ".tgz" 4: with a 36-character UUID the name has 50,
        // and mid(10, 36) is the identifier.
        if (rest.startsWith(QLatin1String(".download-")) && rest.endsWith(QLatin1String(".tgz"))
            && isUuid(QStringView(rest).mid(10, rest.size() - 10 - 4)))
            return true;
    }
    return false;
}

// Fits "<runtime root>/.install-<uuid>/<name>.tar.gz". The UUID is required of the enclosing
// folder, and that folder, not the archive, must sit directly in a runtime root.
bool ExecuteSafetyGate::isAllowlistedRuntimeTransactionDownload(
    const QString& path, const QStringList& runtimeRoots)
{
    if (!PathGate::lastComponent(path).endsWith(QLatin1String(".tar.gz")))
        return false;
    const QString parent = PathGate::deletingLastComponent(path);
    const QString parentName = PathGate::lastComponent(parent);
    if (!parentName.startsWith(QLatin1String(".install-")) || !isUuid(QStringView(parentName).mid(9)))
        return false;
    return isDirectlyInAny(parent, usableExtraRoots(runtimeRoots));
}

// The name must pass the hex test with length 64 and sit directly in an outbox root, so neither
// the outbox folder nor an item within a scope is matched through it.
bool ExecuteSafetyGate::isAllowlistedShortRecordOutboxScope(
    const QString& path, const QString& productSupportRoot, const QStringList& extraOutboxRoots)
{
    if (!isHexDigits(PathGate::lastComponent(path), 64, false))
        return false;
    return isDirectlyInAny(path,
        QStringList { under(productSupportRoot, "short-record-outbox/v1") }
            + usableExtraRoots(extraOutboxRoots));
}

bool ExecuteSafetyGate::isAllowlistedDiziRedizoDerivedWorkspace(
    const QString& path, const QString& productSupportRoot, const QStringList& extraDerivedRoots)
{
    if (!isHexDigits(PathGate::lastComponent(path), 64, false))
        return false;
    if (PathGate::lastComponent(PathGate::deletingLastComponent(path)) != QLatin1String("DerivedSessions"))
        return false;
    QStringList roots { under(productSupportRoot, "DiziRedizo/DerivedSessions") };
    for (const QString& extra : usableExtraRoots(extraDerivedRoots)) {
        // An extra root counts only if it is itself named "DerivedSessions"; a wider folder passed
        // by a caller is dropped instead of opening its direct children to deletion.
        if (PathGate::lastComponent(extra) == QLatin1String("DerivedSessions"))
            roots.append(extra);
    }
    return isDirectlyInAny(path, roots);
}

bool ExecuteSafetyGate::isAllowlistedTrash(const QString& path, const QString& productSupportRoot,
    const QString& /*whisperModelsRoot*/, const QStringList& extraTrashRoots,
    const QString& /*qwenModelsRoot*/)
{
    // Exclusions are tested before the roots, so they win even when an extra trash root would
    // cover the same path.
    for (const char* excluded : { "session-samples", "debug", "runtime/ollama" }) {
        if (PathGate::isUnderRoot(path, under(productSupportRoot, excluded)))
            return false;
    }
    // The test is strict: an item below a root may go to the trash, the root itself may not.
    const QStringList roots = QStringList { productSupportRoot } + usableExtraRoots(extraTrashRoots);
    return std::any_of(
        roots.begin(), roots.end(), [&](const QString& root) { return isStrictlyUnder(path, root); });
}

// Four conditions run in order: place, plain file, exact contents, name. The caller passes the
// bytes it expects, and a single differing byte refuses the file whatever its name is.
bool ExecuteSafetyGate::isAllowlistedVerifiedShortRecordMigrationFile(
    const QString& path, const QByteArray& expectedContents, const QString& archiveRoot)
{
    if (!isStrictlyUnder(path, archiveRoot))
        return false;
    struct stat st { };
    // lstat looks at the entry itself, so a symbolic link is refused even if it points to a
    // regular file.
    if (::lstat(PosixFile::encode(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const auto bytes = PosixFile::readFile(path);
    if (!bytes || *bytes != expectedContents)
        return false;

    const QString name = PathGate::lastComponent(path);
    if (isDirectlyIn(path, archiveRoot)) {
        // The marker has to end within the first 512 bytes. Reading it from the expected bytes is
        // enough, since the file was just found equal to them.
        const QString head = QString::fromUtf8(expectedContents.left(512));
        return pathExtension(name).toLower() == QLatin1String("md")
            && head.contains(QLatin1String("<!-- velmora-short-records:v1 -->"));
    }
    const QString parent = PathGate::deletingLastComponent(path);
    static const QStringList migrationFolders { QStringLiteral("Short Records"), QStringLiteral("短录音"),
        QStringLiteral("短錄音") };
    // One level of nesting is allowed: the folder must carry one of the listed names and lie
    // directly in the archive root.
    if (!migrationFolders.contains(PathGate::lastComponent(parent)) || !isDirectlyIn(parent, archiveRoot))
        return false;
    if (name == QLatin1String(".DS_Store"))
        return true;
    if (pathExtension(name).toLower() != QLatin1String("md"))
        return false;
    // Matches names such as "2024-03-05（迁入副本-1A2B3C4D）.md". The pattern is compiled once; if that
    // fails, these names are refused for the life of the process.
    static const auto migratedCopy = RegularExpression::compile(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}（迁入副本-[0-9A-Fa-f]{8}）\\.md$"));
    if (!migratedCopy)
        return false;
    const auto copy = migratedCopy->contains(name);
    // The deletion gate allows only what it has read as allowed: a name the
    // pattern cannot be run over is refused, never tried as a day's name.
    if (!copy)
        return false;
    if (*copy)
        return true;
    // Drops the three characters of ".md", so "2024-03-05.md" is tested as "2024-03-05". The
    // extension check above guarantees that they are there.
    return isDayName(name.left(name.size() - 3));
}

} // namespace velmora
