/*
 * Checks the path predicates of Gate, which answer yes or no about a path string. The tests create
 * nothing at the paths they ask about, so the answers rest on where a path lies and how its
 * components are spelled. Each test wraps its predicates in small lambdas that bind the root
 * folders, lists the resulting closures in a table, and leaves the calls and comparisons to
 * expectCases. Accepted paths stand beside near misses that differ in one point, such as a
 * letter's case, one folder level or the root passed in.
 */
#include "SafetyTestSupport.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Upper-case UUID for run and staging folder names. The table for superseded runs sets it against
// "latest", which is refused in the same place.
const QString kUuid = QStringLiteral("0A1B2C3D-4E5F-6789-ABCD-EF0123456789");
// Sixty-four lower-case hex digits. The scope cases derive their near misses from this value:
// left(63) is one digit short, an added "a" makes 65, and toUpper() keeps the length but changes
// the case.
const QString kHex64 = QString(64, QLatin1Char('a'));

struct PredicateCase {
    const char* name;
    // Takes no arguments, so predicates with different parameter lists fit in one table. The call
    // happens in expectCases, not while the table is built.
    std::function<bool()> ask;
    bool allowed;
};

// Uses EXPECT_EQ, so a wrong answer is recorded under its case name and the remaining cases still
// run.
void expectCases(const std::vector<PredicateCase>& cases)
{
    for (const PredicateCase& c : cases)
        EXPECT_EQ(c.ask(), c.allowed) << c.name;
}

class AllowlistTest : public SafetyGateTest { };

TEST_F(AllowlistTest, TemporaryNamesAndEphemeralCaptureFolders)
{
    const QString t = temp();
    // Grows to velmora-ephemeral-x/d0/d1/d2/d3, so with /f.wav added the file sits five levels
    // below the ephemeral folder and is accepted. tooDeep runs from d0 to d11 and puts its file
    // thirteen levels down, which is refused. The depth limit lies between the two; these cases do
    // not fix its exact value.
    QString deep = t + "/velmora-ephemeral-x";
    for (int i = 0; i < 4; ++i)
        deep += QStringLiteral("/d%1").arg(i);
    QString tooDeep = t + "/velmora-ephemeral-x";
    for (int i = 0; i < 12; ++i)
        tooDeep += QStringLiteral("/d%1").arg(i);
    // The outer lambda takes a path and returns the question about it. The inner [=] copies the
    // string that p refers to, so the closure does not depend on the temporary it was built from.
    const auto temp_
        = [t](const QString& p) { return [=] { return Gate::isAllowlistedPermanentTemp(p, t); }; };
    const auto eph
        = [t](const QString& p) { return [=] { return Gate::isAllowlistedEphemeralCapture(p, t); }; };
    // In the permanent rule the prefix is compared by case and the suffix is not:
    // velmora-session-1.WAV passes and Velmora-session-1.wav fails. The prefix also decides which
    // suffixes count, so velmora-import- takes .mp3 while velmora-long- refuses .m4a. The
    // ephemeral rule looks at the ancestors instead, which is why a plain f.wav passes there.
    expectCases({
        { "session WAV, suffix lowercased", temp_(t + "/velmora-session-1.WAV"), true },
        { "prefix is case-sensitive", temp_(t + "/Velmora-session-1.wav"), false },
        { "chunk WAV deep below", temp_(t + "/a/b/velmora-chunk-1-2.wav"), true },
        { "long WAV needs the WAV suffix", temp_(t + "/velmora-long-1.m4a"), false },
        { "import with any extension", temp_(t + "/velmora-import-x.mp3"), true },
        { "qwen folder", temp_(t + "/velmora-qwen-x"), true },
        { "incremental clause folder", temp_(t + "/velmora-incremental-x"), true },
        { "whisper transcript", temp_(t + "/velmora-whisper-x.txt"), true },
        { "whisper JSON output", temp_(t + "/velmora-whisper-x.JSON"), true },
        { "whisper with another suffix", temp_(t + "/velmora-whisper-x.wav"), false },
        { "outside the temporary folder", temp_(at("velmora-session-1.wav")), false },
        { "four folders below an ephemeral folder", eph(deep + "/f.wav"), true },
        { "twelve folders below it", eph(tooDeep + "/f.wav"), false },
        { "the ephemeral folder itself", eph(t + "/velmora-ephemeral-x"), true },
        { "the temporary folder itself", eph(t), false },
        { "without an ephemeral ancestor", eph(t + "/other/f.wav"), false },
    });
}

TEST_F(AllowlistTest, AnalysisRunsModelsDebugAndSampleDays)
{
    const QString s = support();
    const QString whisper = at("whisper-models");
    const QString qwen = at("qwen-models");
    const QString t = temp();
    // The extra roots default to none. That lets the table ask about the same own/analysis/runs
    // path with and without its root and get opposite answers.
    const auto run = [=](const QString& p, QStringList extra = {}) {
        return [=] { return Gate::isAllowlistedSupersededAnalysisRun(p, t, s, extra); };
    };
    // The model predicates receive their own model folder and not the data folder, so a model is
    // judged against that one folder alone.
    const auto w = [=](const QString& p) {
        return [=] { return Gate::isAllowlistedInstalledWhisperModel(p, whisper); };
    };
    const auto q
        = [=](const QString& p) { return [=] { return Gate::isAllowlistedInstalledQwenModel(p, qwen); }; };
    // Exactly one rotation is accepted: app.log.1 and trace.1 pass, while the current app.log and
    // the older app.log.2 are refused.
    const auto dbg
        = [=](const QString& p) { return [=] { return Gate::isAllowlistedDebugRotateTarget(p, s); }; };
    const auto day = [=](const QString& p, QStringList extra = {}) {
        return [=] { return Gate::isAllowlistedSessionSampleDay(p, s, extra); };
    };
    // A run needs both a known root and the ending analysis/runs/<UUID>; lying under LongSessions
    // is not enough. Whisper file names match in either case, but the Qwen folder name must match
    // exactly. A day is three groups of four, two and two digits, so 2024-5-01 fails. The digits
    // may be other Unicode decimals, as the Arabic-Indic case shows, so a check limited to 0-9
    // would change the result.
    expectCases({
        { "superseded run", run(s + "/LongSessions/s1/analysis/runs/" + kUuid), true },
        { "runs not inside analysis", run(s + "/LongSessions/s1/other/runs/" + kUuid), false },
        { "run not named by a UUID", run(s + "/LongSessions/s1/analysis/runs/latest"), false },
        { "run in the temporary folder", run(t + "/x/analysis/runs/" + kUuid), true },
        { "run in a caller's root", run(at("own/analysis/runs/") + kUuid, { at("own") }), true },
        { "run outside every root", run(at("own/analysis/runs/") + kUuid), false },
        { "LongSessions itself", run(s + "/LongSessions"), false },
        { "whisper model", w(whisper + "/ggml-small.bin"), true },
        { "whisper model in capitals", w(whisper + "/GGML-Small.BIN"), true },
        { "whisper model one level deeper", w(whisper + "/sub/ggml-small.bin"), false },
        { "qwen model folder", q(qwen + "/Qwen3-ASR-1.7B"), true },
        { "qwen name is exact", q(qwen + "/qwen3-asr-1.7b"), false },
        { "rotated log", dbg(s + "/debug/app.log.1"), true },
        { "rotated trace", dbg(s + "/debug/trace.1"), true },
        { "current log", dbg(s + "/debug/app.log"), false },
        { "older rotation", dbg(s + "/debug/app.log.2"), false },
        { "day folder", day(s + "/session-samples/2024-05-01"), true },
        { "day folder of other numerals", day(s + "/session-samples/٢٠٢٤-٠٥-٠١"), true },
        { "short month", day(s + "/session-samples/2024-5-01"), false },
        { "extra piece", day(s + "/session-samples/2024-05-01-x"), false },
        { "one level deeper", day(s + "/session-samples/x/2024-05-01"), false },
        { "day in a caller's sample root", day(at("samples/2024-05-01"), { at("samples") }), true },
    });
}

TEST_F(AllowlistTest, RuntimeStagingOutboxScopesAndMuseumWorkspaces)
{
    const QString s = support();
    const QString ollama = s + "/runtime/ollama";
    const QString runtime = at("runtime-root");
    const auto stage
        = [=](const QString& p) { return [=] { return Gate::isAllowlistedOllamaRuntimeStaging(p, s, {}); }; };
    // Takes its roots from the caller and has no data folder to fall back on, so an empty list
    // refuses a path that { runtime } admits.
    const auto tx = [=](const QString& p, QStringList roots) {
        return [=] { return Gate::isAllowlistedRuntimeTransactionDownload(p, roots); };
    };
    const auto outbox = [=](const QString& p) {
        return [=] { return Gate::isAllowlistedShortRecordOutboxScope(p, s, {}); };
    };
    const auto museum = [=](const QString& p, QStringList extra = {}) {
        return [=] { return Gate::isAllowlistedDiziRedizoDerivedWorkspace(p, s, extra); };
    };
    // Staging names must sit directly in runtime/ollama, and a download there must end in .tgz.
    // The transaction rule differs: it accepts r.tar.gz, provided the .install-<UUID> folder is a
    // direct child of a given root. Outbox scopes need exactly 64 lower-case hex digits. A
    // caller's museum root counts only when the folder is itself named DerivedSessions, so m/Other
    // admits nothing even though it was passed in.
    expectCases({
        { "install folder", stage(ollama + "/.install-" + kUuid), true },
        { "download archive", stage(ollama + "/.download-" + kUuid + ".tgz"), true },
        { "download with another archive suffix", stage(ollama + "/.download-" + kUuid + ".tar.gz"), false },
        { "the runtime folder itself", stage(ollama), false },
        { "one level deeper", stage(ollama + "/x/.install-" + kUuid), false },
        { "archive inside an install folder", tx(runtime + "/.install-" + kUuid + "/r.tar.gz", { runtime }),
            true },
        { "with no runtime roots", tx(runtime + "/.install-" + kUuid + "/r.tar.gz", {}), false },
        { "install folder deeper than the root",
            tx(runtime + "/x/.install-" + kUuid + "/r.tar.gz", { runtime }), false },
        { "outbox scope", outbox(s + "/short-record-outbox/v1/" + kHex64), true },
        { "outbox scope in capitals", outbox(s + "/short-record-outbox/v1/" + kHex64.toUpper()), false },
        { "63 digits", outbox(s + "/short-record-outbox/v1/" + kHex64.left(63)), false },
        { "65 digits", outbox(s + "/short-record-outbox/v1/" + kHex64 + "a"), false },
        { "museum workspace", museum(s + "/DiziRedizo/DerivedSessions/" + kHex64), true },
        { "workspace in a caller's DerivedSessions",
            museum(at("m/DerivedSessions/") + kHex64, { at("m/DerivedSessions") }), true },
        { "caller's root of another name", museum(at("m/Other/") + kHex64, { at("m/Other") }), false },
    });
}

TEST_F(AllowlistTest, ResumeAndBisectExportsInASessionsSegmentsFolder)
{
    const QString s = support();
    const QString seg = s + "/LongSessions/" + kUuid + "/segments";
    const auto ex = [=](const QString& p) {
        return [=] { return Gate::isAllowlistedSessionSegmentExport(p, s); };
    };
    expectCases({
        { "resume slice", ex(seg + "/resume_007_120_181.wav"), true },
        { "left half", ex(seg + "/bisect_L_0_300.wav"), true },
        { "right half, suffix in capitals", ex(seg + "/bisect_R_300_600.WAV"), true },
        { "prefix is case-sensitive", ex(seg + "/Resume_007_120_181.wav"), false },
        { "half of another name", ex(seg + "/bisect_X_0_300.wav"), false },
        { "a live segment's kept audio", ex(seg + "/live_00012.wav"), true },
        { "live audio of another name", ex(seg + "/live_12a.wav"), false },
        { "live audio without its number", ex(seg + "/live_.wav"), false },
        { "not a WAV", ex(seg + "/resume_007_120_181.mp3"), false },
        { "raw text beside them", ex(seg + "/raw.txt"), false },
        { "beside the segments folder", ex(s + "/LongSessions/" + kUuid + "/resume_000_0_1.wav"), false },
        { "one folder below segments", ex(seg + "/x/resume_000_0_1.wav"), false },
        { "segments of a nested folder", ex(s + "/LongSessions/a/b/segments/resume_000_0_1.wav"), false },
        { "outside LongSessions", ex(s + "/Other/" + kUuid + "/segments/resume_000_0_1.wav"), false },
        { "outside the data folder", ex(at("LongSessions/x/segments/resume_000_0_1.wav")), false },
    });
}

TEST_F(AllowlistTest, TrashAdmitsTheDataFolderAndCallerRootsButNotTheirRoots)
{
    const QString s = support();
    const QString records = at("records");
    const auto trash = [=](const QString& p, QStringList extra = {}) {
        return [=] { return Gate::isAllowlistedTrash(p, s, QString(), extra, QString()); };
    };
    // Trash is judged by place more than by name. Paths below the data folder pass, except that
    // session-samples, debug and runtime/ollama are closed although they lie inside it. A root
    // admits what is below it and not itself. The last two cases pass the home folder and / as
    // roots; if those counted like ordinary roots, nearly every path would be admitted.
    expectCases({
        { "the data folder itself", trash(s), false },
        { "a session folder", trash(s + "/LongSessions/" + kUuid), true },
        { "session samples", trash(s + "/session-samples/2024-05-01"), false },
        { "debug logs", trash(s + "/debug/app.log"), false },
        { "ollama runtime", trash(s + "/runtime/ollama/x"), false },
        { "record folder below a records root", trash(records + "/Meetings", { records }), true },
        { "the records root itself", trash(records, { records }), false },
        { "outside every root", trash(at("other/x")), false },
        { "a records root that is the home folder", trash(home() + "/Documents/x", { home() }), false },
        { "a records root that is /", trash(at("x"), { "/" }), false },
    });
}

} // namespace
