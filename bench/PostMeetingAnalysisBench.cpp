// Measures what the analysis of a finished two-hour recording costs the
// application: a session of about 25,000 Chinese characters and, separately,
// one of about 18,000 English words, both made from the product meeting the
// insight tests use, go through the whole meeting pipeline (window scan,
// alignment, synthesis, overview and "final.json") and, as a personal
// recording, through the whole personal road (window extraction, on the
// cloud the source frame, fidelity review, consolidation, organisation and
// topic priorities, then the summary rounds or tree and the title), each on
// the local and on the cloud profile. The model server answers at once and
// runs in a second process (this program, started with --serve), so the CPU
// time measured here is the application's own. Goals per pipeline: under
// 2 s of CPU, peak resident memory rising by less than 64 MiB, and no gap
// over 100 ms between the ticks of a 10 ms main-thread timer; a pipeline
// that ends without its items, summary or title fails its line. Then the
// readers of model answers on hostile answers: 96 KB analysis answers of
// nested groups that close but never decode, read or refused in under
// 20 ms each, and chain answers of 160,000 characters parsed in under
// 30 ms. Build in Release.
//
// Usage: velmora_post_meeting_analysis_bench

#include "PeakMemory.h"
#include "VelmoraTrovik/analysis/PersonalModelAnswers.h"
#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"

#include "support/FakeModelServer.h"

#include "VelmoraTrovik/app/LongSessionAnalysisStagesBinding.h"
#include "VelmoraTrovik/llm/OpenAICompatibleClient.h"
#include "VelmoraTrovik/museum/chains/MuseumChainParser.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisRun.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingAnswerReaders.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

#include <sys/resource.h>

namespace {

using namespace velmora;
using namespace velmora::test;
using Analysis = LongSessionPostMeetingAnalysis;
using Steady = std::chrono::steady_clock;

constexpr double kCpuBudgetSeconds = 2.0;
constexpr double kMemoryBudgetMiB = 64;
constexpr double kGapBudgetMs = 100;
constexpr qsizetype kChineseCharacters = 25'000;
constexpr qsizetype kEnglishWords = 18'000;
// One segment a minute of the two hours.
constexpr int kSegments = 120;
// Source units a scanned topic spans, and spans an aligned topic holds.
constexpr int kUnitsPerSpan = 12;
constexpr int kSpansPerTopic = 4;
// Source units a personal card cites, and the duplicates a window's cards
// hold that the consolidation merges.
constexpr int kUnitsPerPersonalCard = 4;
constexpr int kPersonalMergesPerWindow = 1;

// ---- The model server (the child process) ----

// The unit ids of the prompt's core units, in order.
QStringList coreUnits(const QString& prompt)
{
    static const QRegularExpression unitLine(QStringLiteral(R"(^\[(S\d{6})\])"));
    QStringList ids;
    const qsizetype core = prompt.indexOf(QStringLiteral("[CORE_SOURCE_UNITS]"));
    if (core < 0)
        return ids;
    const QStringList lines = prompt.mid(core).split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (const auto match = unitLine.match(line); match.hasMatch())
            ids.append(match.captured(1));
        else if (line.startsWith(u'['))
            break;
    }
    return ids;
}

QStringList spanIDs(const QString& prompt)
{
    static const QRegularExpression span(QStringLiteral(R"((W\d{4}(?:-\d)*-S\d{2}))"));
    QStringList ids;
    for (auto match = span.globalMatch(prompt); match.hasNext();) {
        const QString id = match.next().captured(1);
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

QString quotedList(const QStringList& ids)
{
    QStringList quoted;
    for (const QString& id : ids)
        quoted.append(u'"' + id + u'"');
    return quoted.join(u',');
}

// Well-formed answers for every stage of the meeting and of the personal
// road, by its prompt.
ModelAnswer answer(const ModelRequest& request, bool english, bool personal)
{
    // The personal answers go to a personal run only: some of their prompts
    // begin as the meeting overview's do.
    if (personal) {
        if (std::optional<ModelAnswer> reply
            = personal_answers::answer(request, kUnitsPerPersonalCard, kPersonalMergesPerWindow))
            return std::move(*reply);
    }
    const QString& system = request.systemPrompt;
    const QString& user = request.userPrompt;
    const QString topic = english ? QStringLiteral("Release plan") : QStringLiteral("发布计划");
    // No figures in the answers: the source checks would rightly drop a
    // number the cited units do not hold.
    const QString summary = english ? QStringLiteral("The team agreed to go ahead with the release plan.")
                                    : QStringLiteral("团队确认按计划推进发布。");
    const QString title = english
        ? QStringLiteral(R"({"title":"Release sync","summary":"The team kept the release date and owners."})")
        : QStringLiteral(R"({"title":"产品发布同步会","summary":"会议确认了发布日期与负责人。"})");
    if (system.contains(u"建立本段议题索引")) {
        const QStringList units = coreUnits(user);
        QStringList spans;
        for (qsizetype i = 0; i < units.size(); i += kUnitsPerSpan) {
            const QString& first = units.at(i);
            const QString& last = units.at(std::min(i + kUnitsPerSpan, units.size()) - 1);
            spans.append(QStringLiteral(
                R"({"topic":"%1","summary":"%2","startSourceID":"%3","endSourceID":"%4","keySourceIDs":["%3"]})")
                             .arg(topic, summary, first, last));
        }
        return ModelAnswer::reply(QStringLiteral("{\"spans\":[") + spans.join(u',') + QStringLiteral("]}"));
    }
    if (system.contains(u"MEETING_TOPIC_SPANS")) {
        const QStringList ids = spanIDs(user);
        QStringList topics;
        for (qsizetype i = 0; i < ids.size(); i += kSpansPerTopic) {
            // Lettered, not numbered: the titles go through the same checks.
            const qsizetype n = i / kSpansPerTopic;
            const QString letters
                = QString(QChar(char16_t(u'A' + n / 26 % 26))) + QChar(char16_t(u'A' + n % 26));
            topics.append(QStringLiteral(R"({"topicTitle":"%1 %2","spanIDs":[%3]})")
                              .arg(topic, letters, quotedList(ids.mid(i, kSpansPerTopic))));
        }
        return ModelAnswer::reply(QStringLiteral("{\"topics\":[") + topics.join(u',') + QStringLiteral("]}"));
    }
    // The overview of the meeting's notes, of its partial overviews or of
    // its topics.
    if (user.contains(u"[FINAL_MEETING_NOTES]") || user.contains(u"[PARTIAL_MEETING_OVERVIEWS]")
        || user.contains(u"[FINAL_MEETING_TOPICS]"))
        return ModelAnswer::reply(title);
    if (system.contains(u"title") && !user.contains(u"[S0"))
        return ModelAnswer::reply(title);
    static const QRegularExpression anyUnit(QStringLiteral(R"(\[(S\d{6})\])"));
    const qsizetype core = user.indexOf(QStringLiteral("[CORE_SOURCE_UNITS]"));
    const QString unit = anyUnit.match(user, std::max<qsizetype>(core, 0)).captured(1);
    if (!unit.isEmpty())
        return ModelAnswer::reply(QStringLiteral(
            R"({"topicTitle":"%1","narrative":"%2","narrativeSourceIDs":["%3"],"outcomes":[]})")
                                      .arg(topic, summary, unit));
    return ModelAnswer::reply(title);
}

// Serves until its standard input closes; prints its port first.
int serve(QCoreApplication& app, bool english, bool personal)
{
    FakeModelServer server;
    server.setScript(
        [english, personal](const ModelRequest& request) { return answer(request, english, personal); });
    std::printf("%d\n", server.localURL().port());
    std::fflush(stdout);
    std::thread watch([&app] {
        while (std::getchar() != EOF) { }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    const int code = app.exec();
    watch.join();
    return code;
}

// ---- The meetings ----

QStringList fixtureLines()
{
    QFile file(QStringLiteral(VELMORA_INSIGHT_FIXTURES "/product-sync-meeting.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The fixture's meeting as it would go in English.
const QStringList& englishLines()
{
    static const QStringList lines {
        QStringLiteral("Okay, let's start today's product sync. We mainly need to agree on the release plan "
                       "for Mobile App 2.4."),
        QStringLiteral("The iOS build has been submitted to App Store review, and we expect a result on "
                       "Wednesday."),
        QStringLiteral("Android still has one crash that is not fixed, so we will not submit to Google Play "
                       "yet. This needs to be confirmed again."),
        QStringLiteral("The release date is set for June 18 for now, and if the review fails we push it back "
                       "by one week."),
        QStringLiteral("The backend API rate limit goes from 600 to 1200 requests per minute."),
        QStringLiteral("We decided not to do dark mode this time; it moves to 2.5."),
        QStringLiteral("Wang owns the load test report and sends it to the group before Friday."),
        QStringLiteral("The load test environment is not ready yet. This needs to be confirmed again."),
        QStringLiteral("Any other questions? If not, that is all for today."),
    };
    return lines;
}

// The meeting's lines round after round (each round numbered, so no two
// lines are the same) until `enough` says it is long enough.
QStringList meetingLines(const QStringList& lines, bool english, const std::function<bool(qsizetype)>& enough)
{
    QStringList meeting;
    qsizetype size = 0;
    for (int round = 1; !enough(size); ++round) {
        for (const QString& line : lines) {
            const QString numbered = english ? QStringLiteral("Item %1: ").arg(round) + line
                                             : QStringLiteral("第%1轮，").arg(round) + line;
            size += english ? qsizetype(numbered.split(u' ', Qt::SkipEmptyParts).size()) : numbered.size();
            meeting.append(numbered);
        }
    }
    return meeting;
}

// The meeting's lines in one segment a minute.
QList<Segment> segmentsOf(const QStringList& lines, bool english)
{
    QList<Segment> segments;
    const qsizetype perSegment = (lines.size() + kSegments - 1) / kSegments;
    for (qsizetype first = 0; first < lines.size(); first += perSegment) {
        const QStringList own = lines.mid(first, perSegment);
        segments.append(segment(int(segments.size()), own.join(english ? u' ' : u'\n')));
    }
    return segments;
}

double cpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The structure pipeline as the application builds it, its cloud lane named
// https and reaching the server on loopback.
class Models {
public:
    explicit Models(int port) : m_port(port) { }

    std::shared_ptr<StructurePipeline> makePipeline()
    {
        StructurePipeline::Dependencies d { .interfaceLanguage = [] { return AppLanguage::en; } };
        d.inferenceCoordinator = &m_inference;
        d.session = &m_client;
        d.clock = &Clock::system();
        d.runtime.wakeInstalledDaemon = [](QUrl) -> QCoro::Task<bool> { co_return false; };
        d.runtime.modelNamesMatch = [](const QString& installed, const QString& requested) {
            return installed.trimmed().compare(requested.trimmed(), Qt::CaseInsensitive) == 0;
        };
        d.runtime.shouldUseDefaultOllamaCLI = [](const QString&) { return false; };
        d.runtime.installedModelResolutions = &m_resolutions;
        d.makeProvider
            = [this, runtime = d.runtime](StructureProviderKind kind,
                  const StructurePipeline::StructureRuntimeConfig& config) -> std::shared_ptr<LLMProvider> {
            if (kind != StructureProviderKind::cloud)
                return StructurePipeline::makeLocalHTTPProvider(config, m_client, runtime, Clock::system());
            return std::make_shared<OpenAICompatibleClient>(QStringLiteral("cloud-openai-compatible"),
                QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(m_port)), config.cloudAPIKey, true,
                m_client, Clock::system());
        };
        return std::make_shared<StructurePipeline>(std::move(d));
    }

private:
    int m_port;
    HttpClient m_client { Clock::system() };
    LocalHeavyTaskScheduler m_scheduler { Clock::system() };
    LocalStructureInferenceCoordinator m_inference { m_scheduler, Clock::system(),
        [] { return AppLanguage::en; } };
    OllamaInstalledModelResolutionCache m_resolutions;
};

struct Figures {
    double cpu = 0;
    double wall = 0;
    double riseMiB = 0;
    double gapMs = 0;
    qsizetype items = 0;
    bool summary = false;
    bool title = false;
};

class Bench {
public:
    // Starts the model server of `english` meetings in its own process.
    bool start(bool english, LongSessionPromptPurpose purpose)
    {
        m_english = english;
        m_server.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--serve"), english ? QStringLiteral("en") : QStringLiteral("zh"),
                purpose == LongSessionPromptPurpose::personal ? QStringLiteral("personal")
                                                              : QStringLiteral("meeting") });
        if (!m_server.waitForStarted() || !m_server.waitForReadyRead(10'000))
            return false;
        m_port = m_server.readLine().trimmed().toInt();
        m_models = std::make_unique<Models>(m_port);
        return m_port > 0;
    }

    ~Bench()
    {
        m_server.closeWriteChannel();
        if (!m_server.waitForFinished(5'000))
            m_server.kill();
        m_server.waitForFinished();
    }

    std::optional<Figures> measure(
        const QList<Segment>& segments, bool cloud, LongSessionPromptPurpose purpose)
    {
        if (cloud) {
            m_settings->setStructureProviderStorage(QStringLiteral("cloud"));
            m_settings->setStructureCloudBaseURL(QStringLiteral("https://127.0.0.1:%1/v1").arg(m_port));
            m_settings->setStructureCloudModel(QStringLiteral("gpt-bench"));
            (void)m_settings->setStructureCloudAPIKeyStorage(QStringLiteral("Zq7RkW2pLx9Vt4NbHh3c"));
            m_settings->setCloudPrivacyAcknowledged(true);
            m_settings->setCloudPrivacyAcknowledgedHost(QStringLiteral("127.0.0.1"));
        } else {
            m_settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
            m_settings->setStructureLocalHTTPBaseURL(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
            m_settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
        }

        Store store(m_home.dataHome() + QStringLiteral("/Velmora/LongSessions/")
                + UuidText::format(QUuid::createUuid()),
            m_environment);
        if (!store.create(utc(2026, 1, 2, 3), QStringLiteral("Work"), LongSessionAudioSource::microphone)
            || !store.upsertSegments(segments)) {
            std::fprintf(stderr, "cannot write the meeting session\n");
            return std::nullopt;
        }
        const QString text = store.recoverPresentedRaw().value_or(QString());

        LongSessionPostMeetingAnalysisRun analysis(LongSessionPostMeetingAnalysisRun::Dependencies {
            m_runs, m_environment, Clock::system(), boundPostMeetingAnalysisStages(m_environment, &m_runs) });
        Analysis::RunRequest request;
        request.transcriptLanguageHint = m_english ? QStringLiteral("en") : QStringLiteral("zh");
        request.sessionDirectory = store.directory();
        request.rawText = text;
        request.purpose = purpose;
        request.pipeline = m_models->makePipeline();

        QTimer ticks;
        ticks.setInterval(10);
        ticks.setTimerType(Qt::PreciseTimer);
        Steady::time_point lastTick;
        double gapMs = 0;
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const Steady::time_point now = Steady::now();
            gapMs = std::max(gapMs, std::chrono::duration<double, std::milli>(now - lastTick).count());
            lastTick = now;
        });

        if (!bench::resetPeak()) {
            std::fprintf(stderr, "cannot reset the peak resident size (/proc/self/clear_refs)\n");
            return std::nullopt;
        }
        const qint64 before = bench::statusKiB("VmRSS");
        const double cpuBefore = cpuSeconds();
        const Steady::time_point start = Steady::now();
        lastTick = start;
        ticks.start();
        const Result<Analysis::Outcome> outcome
            = QCoro::waitFor(analysis.run(std::move(request), *m_settings, {}, CancellationToken {}));
        ticks.stop();
        Figures figures;
        figures.wall = std::chrono::duration<double>(Steady::now() - start).count();
        figures.cpu = cpuSeconds() - cpuBefore;
        figures.riseMiB = double(bench::statusKiB("VmHWM") - before) / 1024;
        figures.gapMs
            = std::max(gapMs, std::chrono::duration<double, std::milli>(Steady::now() - lastTick).count());
        if (!outcome) {
            std::fprintf(
                stderr, "the analysis failed: %s\n", qPrintable(outcome.error().message(AppLanguage::en)));
            return std::nullopt;
        }
        if (outcome->kind != Analysis::Outcome::Kind::completed) {
            std::fprintf(stderr, "the analysis ended partial (%lld failed windows)\n",
                static_cast<long long>(outcome->failedWindowIDs.size()));
            return std::nullopt;
        }
        figures.items = outcome->items.size();
        figures.summary = outcome->artifact.summary.has_value();
        figures.title = outcome->artifact.meetingTitle.has_value();
        return figures;
    }

private:
    bool m_english = false;
    QProcess m_server;
    int m_port = 0;
    std::unique_ptr<Models> m_models;
    ScopedTestHome m_home;
    GateFileManager m_files { [] { return AppLanguage::en; } };
    FakeRecordPresentation m_records;
    Store::Environment m_environment { Clock::system(), m_files, m_records };
    SettingsTestStore m_settingsStore;
    std::unique_ptr<AppSettings> m_settings = m_settingsStore.makeSettings();
    LongSessionAnalysisRunTable m_runs { [] { return AppLanguage::en; } };
};

// A pipeline line passes when it is within every budget and produced what a
// finished analysis must: items, a summary and a title.
bool report(const QString& name, const Figures& f)
{
    const bool complete = f.items > 0 && f.summary && f.title;
    const bool ok
        = complete && f.cpu < kCpuBudgetSeconds && f.riseMiB < kMemoryBudgetMiB && f.gapMs <= kGapBudgetMs;
    std::printf(
        "%-22s %3lld items, wall %.2f s, CPU %.2f s against %.0f s, peak rise %.1f MiB against %.0f MiB, "
        "longest tick gap %.0f ms against %.0f ms%s%s: %s\n",
        qPrintable(name), static_cast<long long>(f.items), f.wall, f.cpu, kCpuBudgetSeconds, f.riseMiB,
        kMemoryBudgetMiB, f.gapMs, kGapBudgetMs, f.summary ? ", summary" : ", NO SUMMARY",
        f.title ? ", title" : ", NO TITLE",
        !complete ? "INCOMPLETE"
            : ok  ? "ok"
                  : "OVER");
    return ok;
}

// The best of a few runs of `read`, in milliseconds.
template <class Read> double bestMilliseconds(Read read)
{
    double best = std::numeric_limits<double>::max();
    for (int run = 0; run < 5; ++run) {
        const Steady::time_point start = Steady::now();
        read();
        best = std::min(best, std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    }
    return best;
}

bool reportReader(const char* name, qsizetype length, double ms, double goalMs, bool readAsItShould)
{
    const bool ok = readAsItShould && ms < goalMs;
    std::printf("%-62s %7lld chars %7.2f ms against %.0f ms: %s\n", name, static_cast<long long>(length), ms,
        goalMs,
        !readAsItShould ? "WRONG RESULT"
            : ok        ? "ok"
                        : "OVER");
    return ok;
}

// The tolerant reader of the analysis on 96 KB answers whose groups close
// but never decode, and the chain parser on 160,000-character answers.
bool measureReaders()
{
    constexpr qsizetype kAnalysisAnswer = 96 * 1024;
    constexpr double kAnalysisGoalMs = 20;
    constexpr qsizetype kChainAnswer = 160'000;
    constexpr double kChainGoalMs = 30;
    const QString item = QStringLiteral(R"({"a":1})");
    struct AnalysisShape {
        const char* name;
        QString answer;
        qsizetype records;
    };
    const AnalysisShape analysisShapes[] = {
        { "analysis: groups that fail at every level around one object",
            QStringLiteral(R"({"k":)").repeated(kAnalysisAnswer / 8) + item
                + QStringLiteral(" x}").repeated(kAnalysisAnswer / 8),
            1 },
        { "analysis: objects inside a group that fails",
            QStringLiteral(R"({"items":[)") + (item + u',').repeated(kAnalysisAnswer / 8)
                + QStringLiteral("x]}"),
            kAnalysisAnswer / 8 },
        { "analysis: nested arrays of objects that fail",
            QStringLiteral(R"({"k":[)").repeated(kAnalysisAnswer / 10) + item
                + QStringLiteral("] x}").repeated(kAnalysisAnswer / 10),
            1 },
        { "analysis: open braces", QString(kAnalysisAnswer, u'{'), 0 },
    };
    bool ok = true;
    for (const AnalysisShape& shape : analysisShapes) {
        qsizetype records = -1;
        const double ms
            = bestMilliseconds([&] { records = PostMeetingAnalysis::jsonObjects(shape.answer).size(); });
        ok = reportReader(shape.name, shape.answer.size(), ms, kAnalysisGoalMs, records == shape.records)
            && ok;
    }

    const QList<MuseumChainMaterial> batch { [] {
        MuseumChainMaterial material;
        material.id = QStringLiteral("M1");
        material.sourceID = QStringLiteral("r1");
        material.kind = MuseumChainMaterial::Kind::note;
        material.quote = QStringLiteral("缓存太慢");
        material.date = QDateTime(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);
        return material;
    }() };
    const QString node = QStringLiteral(R"({"kind":"problem","summary":"缓存太慢","ids":["M1"]})");
    struct ChainShape {
        const char* name;
        QString answer;
        qsizetype nodes; // -1: refused
    };
    const ChainShape chainShapes[] = {
        { "chain: groups that fail at every level, then the answer",
            QStringLiteral(R"({"k":[)").repeated(kChainAnswer / 10) + u'1'
                + QStringLiteral("] x}").repeated(kChainAnswer / 10) + QStringLiteral(R"({"nodes":[)") + node
                + QStringLiteral("]}"),
            1 },
        { "chain: open braces, then the answer",
            QString(kChainAnswer, u'{') + QStringLiteral(R"({"nodes":[)") + node + QStringLiteral("]}"), 1 },
        { "chain: one long answer",
            QStringLiteral(R"({"nodes":[)") + (node + u',').repeated(kChainAnswer / (node.size() + 1)) + node
                + QStringLiteral("]}"),
            kChainAnswer / (node.size() + 1) + 1 },
        { "chain: braces inside strings, no answer",
            QStringLiteral("{\"") + QString(kChainAnswer / 2, u'{')
                + QStringLiteral("\\\"{\"").repeated(kChainAnswer / 8),
            -1 },
    };
    for (const ChainShape& shape : chainShapes) {
        qsizetype nodes = -2;
        const double ms = bestMilliseconds([&] {
            const auto read = MuseumChainParser::nodes(shape.answer, batch);
            nodes = read ? read->size() : -1;
        });
        ok = reportReader(shape.name, shape.answer.size(), ms, kChainGoalMs, nodes == shape.nodes) && ok;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 3 && QByteArray(argv[1]) == "--serve")
        return serve(app, QByteArray(argv[2]) == "en", QByteArray(argv[3]) == "personal");

    const QStringList fixture = fixtureLines();
    if (fixture.isEmpty()) {
        std::fprintf(stderr, "the meeting fixture is missing\n");
        return 2;
    }
    const QStringList chinese
        = meetingLines(fixture, false, [](qsizetype characters) { return characters >= kChineseCharacters; });
    const QStringList english
        = meetingLines(englishLines(), true, [](qsizetype words) { return words >= kEnglishWords; });
    qsizetype chineseCharacters = 0;
    for (const QString& line : chinese)
        chineseCharacters += line.size();
    const qsizetype englishWords = english.join(u' ').split(u' ', Qt::SkipEmptyParts).size();
    std::printf("Chinese meeting %lld characters, English meeting %lld words, %d segments each\n",
        static_cast<long long>(chineseCharacters), static_cast<long long>(englishWords), kSegments);

    bool ok = measureReaders();
    for (const bool isEnglish : { false, true }) {
        const QList<Segment> segments = segmentsOf(isEnglish ? english : chinese, isEnglish);
        for (const LongSessionPromptPurpose purpose :
            { LongSessionPromptPurpose::meeting, LongSessionPromptPurpose::personal }) {
            Bench bench;
            if (!bench.start(isEnglish, purpose)) {
                std::fprintf(stderr, "the model server did not start\n");
                return 2;
            }
            for (const bool cloud : { false, true }) {
                const std::optional<Figures> figures = bench.measure(segments, cloud, purpose);
                if (!figures)
                    return 1;
                const QString name = QString::fromLatin1(isEnglish ? "English " : "Chinese ")
                    + (purpose == LongSessionPromptPurpose::meeting ? u"meeting "_qs : u"personal "_qs)
                    + (cloud ? u"cloud"_qs : u"local"_qs);
                ok = report(name, *figures) && ok;
            }
        }
    }
    return ok ? 0 : 1;
}
