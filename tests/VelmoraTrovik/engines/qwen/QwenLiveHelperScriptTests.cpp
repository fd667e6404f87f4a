// The helper program itself: the real script text under Debian's python3,
// with the stub speech package standing in for the model.

#include "QwenLiveStub.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/process/ProcessSupervisor.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveHelperScript.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Runs the helper as a real child process and checks what it writes to standard output. A test
// writes its scenario files into a temporary folder, builds one JSON request per line and hands
// them all over as standard input in a single launch. The fixture prepares the interpreter wrapper
// and model folder first, so run() only has to write the script, start it, wait and split the
// output. Since the input is complete before the process starts, the tests judge the content and
// order of answers, not timing between requests. Answers are told from ready and partial lines by
// their "ok" key, and matched to requests by id or position.
struct HelperRun {
    std::optional<int> exitCode;
    std::vector<QJsonObject> lines;
    QByteArray raw;
};

class QwenLiveHelperScript : public ::testing::Test {
protected:
    // Must stay the first member: the two initialisers below use its path, and members are built
    // in declaration order.
    QTemporaryDir dir;
    QString python = writeStubPython(dir.path());
    // Read at each run(), so a test may replace it before launching the helper.
    QString model = writeStubModel(dir.path());

    QString scenario(const QString& name, const QJsonObject& object)
    {
        return writeScenario(dir.path(), name, object);
    }

    // Feeds `input` to a fresh helper, closes its input and collects what it wrote.
    HelperRun run(const QByteArray& input, QMap<QString, QString> extraEnvironment = {})
    {
        const QString script = dir.filePath(QStringLiteral("helper.py"));
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(qwenLiveHelperScriptText().toUtf8());
        // Closing flushes the buffered text. The QFile object lives until the end of run(), so
        // without this Python could read a cut-off script.
        file.close();
        ProcessLaunch launch;
        launch.program = python;
        // The wrapper passes its arguments on unchanged, so Python gets the script first and the
        // script gets the model folder as its own first argument.
        launch.arguments = { script, model };
        launch.environment = ProcessLaunch::currentEnvironment({ QStringLiteral("PATH") });
        for (auto it = extraEnvironment.begin(); it != extraEnvironment.end(); ++it)
            launch.environment.insert(it.key(), it.value());
        launch.standardInput = input;
        auto started = ProcessSupervisor::start(std::move(launch), {}, Clock::system());
        // ASSERT macros need a function returning void, so run() records the failure with EXPECT
        // and returns early before anything empty is dereferenced. The exit code then stays empty,
        // which never equals 0.
        EXPECT_TRUE(started.has_value());
        HelperRun out;
        if (!started)
            return out;
        // The limit turns a helper that hangs into a failed test instead of a stalled run.
        const std::optional<ProcessResult> result = (*started)->waitForFinished(std::chrono::seconds(60));
        EXPECT_TRUE(result.has_value());
        if (!result)
            return out;
        out.exitCode = result->exitCode;
        out.raw = result->standardOutput;
        for (const QByteArray& line : result->standardOutput.split('\n')) {
            // Output that ends with a newline leaves an empty last piece after the split, which is
            // no protocol line.
            if (line.isEmpty())
                continue;
            const QJsonDocument document = QJsonDocument::fromJson(line);
            EXPECT_TRUE(document.isObject()) << line.toStdString();
            // A line that is not an object fails the check above but is still added as an empty
            // object, so positions and counts keep matching the output.
            out.lines.push_back(document.object());
        }
        return out;
    }

    static QByteArray request(const QJsonObject& object)
    {
        // Compact form keeps the object on one line, and the newline ends the request. The
        // indented form would spread one request over several lines.
        return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    }
};

TEST_F(QwenLiveHelperScript, AnnouncesReadinessEchoesIdsAndRebuildsTextAcrossSplitCharacters)
{
    // "好" is E5 A5 BD, split over two tokens; each chunk starts with a header.
    const QString audio = scenario(QStringLiteral("a.json"),
        chunks({ QJsonArray { "language", " Chinese", "<asr_text>", "你", QJsonObject { { "hex", "e5a5" } },
                     QJsonObject { { "hex", "bd" } } },
            QJsonArray { "language Chinese<asr_text>", "世界" } }));
    const HelperRun out = run(request({ { "audio", audio }, { "request_id", "REQ-1" } }));
    ASSERT_EQ(out.exitCode, 0);
    // One ready line, at least one partial and the final answer. Without a partial the loop below
    // would check nothing.
    ASSERT_GE(out.lines.size(), 3u);
    EXPECT_EQ(out.lines.front().value("ready"), QJsonValue(true));
    EXPECT_TRUE(out.lines.front().value("load_ms").isDouble());
    EXPECT_FALSE(out.lines.front().contains("request_id"));
    // Index 0 is the ready line and the last index the final answer, so just the partials between
    // them are visited.
    for (size_t i = 1; i + 1 < out.lines.size(); ++i) {
        const QString partial = out.lines[i].value("partial").toString();
        EXPECT_FALSE(partial.isEmpty());
        // U+FFFD would show that E5 A5 was decoded before BD arrived to complete the character.
        EXPECT_FALSE(partial.contains(QChar(0xFFFD))) << partial.toStdString();
        EXPECT_FALSE(partial.contains("language")) << partial.toStdString();
        EXPECT_EQ(out.lines[i].value("request_id"), QJsonValue("REQ-1"));
    }
    const QJsonObject final = out.lines.back();
    EXPECT_EQ(final.value("ok"), QJsonValue(true));
    EXPECT_EQ(final.value("text"), QJsonValue(QStringLiteral("你好世界")));
    EXPECT_EQ(final.value("raw_language"), QJsonValue("Chinese"));
    EXPECT_EQ(final.value("detected_language"), QJsonValue("Chinese"));
    // Six tokens in the first chunk plus two in the second. Header tokens and the two halves of
    // the split character count as well.
    EXPECT_EQ(final.value("raw_tokens"), QJsonValue(8));
    // The request names no max_tokens, so the default budget is reported.
    EXPECT_EQ(final.value("token_budget"), QJsonValue(8192));
    EXPECT_EQ(final.value("hit_token_limit"), QJsonValue(false));
    EXPECT_EQ(final.value("request_id"), QJsonValue("REQ-1"));
    // Protocol lines only: the stub's own print went to standard error.
    EXPECT_FALSE(out.raw.contains("noise"));
}

// All cases go through one helper process as successive requests, so a budget that leaked from one
// request into the next would show up too.
TEST_F(QwenLiveHelperScript, TokenLimitRules)
{
    struct Case {
        const char* name;
        QJsonObject request;
        QJsonObject scenario;
        bool hit;
        int budget;
    };
    const QJsonArray fiveTokens { "a", "b", "c", "d", "e" };
    // "ab" 3500 times makes 7000 code points. The budget stays at the default 8192, so here the
    // length of the text alone must set the flag.
    const QJsonObject longText { { "chunks",
        QJsonArray { QJsonArray { QJsonObject { { "repeat", "ab" }, { "count", 3500 } } } } } };
    // Reaching the budget exactly counts as a hit: five tokens against 5 is true, against 6 false.
    // Python treats True as the integer 1, so a boolean needs its own rejection, or five tokens
    // would exceed a budget of 1. In the package count case the scenario has five tokens but
    // reports 50, and that reported count meets the budget.
    const std::vector<Case> cases {
        { "budget reached by a chunk", { { "max_tokens", 5 } }, chunks({ fiveTokens }), true, 5 },
        { "budget not reached", { { "max_tokens", 6 } }, chunks({ fiveTokens }), false, 6 },
        { "boolean budget ignored", { { "max_tokens", true } }, chunks({ fiveTokens }), false, 8192 },
        { "fractional budget ignored", { { "max_tokens", 12.5 } }, chunks({ fiveTokens }), false, 8192 },
        { "negative budget ignored", { { "max_tokens", -5 } }, chunks({ fiveTokens }), false, 8192 },
        { "package count at the budget", { { "max_tokens", 50 }, { "stream_partials", false } },
            QJsonObject { { "chunks", QJsonArray { fiveTokens } }, { "generation_tokens", 50 } }, true, 50 },
        { "7000 code points", {}, longText, true, 8192 },
    };
    QByteArray input;
    for (size_t i = 0; i < cases.size(); ++i) {
        QJsonObject line = cases[i].request;
        // Every case needs its own file name, because all the files must exist together when the
        // single run starts.
        line.insert("audio", scenario(QStringLiteral("t%1.json").arg(i), cases[i].scenario));
        line.insert("request_id", QString::number(i));
        input += request(line);
    }
    const HelperRun out = run(input);
    ASSERT_EQ(out.exitCode, 0);
    std::map<QString, QJsonObject> finals;
    for (const QJsonObject& line : out.lines) {
        if (line.contains("ok"))
            finals[line.value("request_id").toString()] = line;
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        // An id without an answer yields an empty object here, so the checks below fail under the
        // name of that case.
        const QJsonObject final = finals[QString::number(i)];
        EXPECT_EQ(final.value("ok"), QJsonValue(true)) << cases[i].name;
        EXPECT_EQ(final.value("hit_token_limit"), QJsonValue(cases[i].hit)) << cases[i].name;
        EXPECT_EQ(final.value("token_budget"), QJsonValue(cases[i].budget)) << cases[i].name;
    }
}

TEST_F(QwenLiveHelperScript, ErrorLinesKeepTheHelperServingAndEndOfInputExitsCleanly)
{
    // The token before the raise makes decoding fail midway, after some output already exists.
    const QString failing = scenario(QStringLiteral("f.json"),
        chunks({ QJsonArray { "x", QJsonObject { { "raise", "decoder broke" } } } }));
    const QString fine
        = scenario(QStringLiteral("ok.json"), chunks({ QJsonArray { "language English<asr_text>", "hi" } }));
    QByteArray input;
    input += "not json\n";
    input += "   \n";
    input += request({ { "audio", failing }, { "request_id", "R1" } });
    input += request({ { "request_id", "R2" } });
    input += request({ { "warmup", true }, { "request_id", "warmup-R3" } });
    // The leading spaces check that an indented request is still parsed, and its place after the
    // failures shows that the helper goes on serving.
    input += "  " + request({ { "audio", fine }, { "request_id", "R4" }, { "stream_partials", false } });
    const HelperRun out = run(input);
    EXPECT_EQ(out.exitCode, 0);
    std::vector<QJsonObject> answers;
    for (const QJsonObject& line : out.lines) {
        if (line.contains("ok"))
            answers.push_back(line);
    }
    ASSERT_EQ(answers.size(), 5u); // the blank line gets no answer
    EXPECT_EQ(answers[0].value("ok"), QJsonValue(false));
    // No id can be read from a line that does not parse, so its answer must not carry one.
    EXPECT_FALSE(answers[0].contains("request_id"));
    EXPECT_TRUE(answers[0].value("generate_ms").isDouble());
    EXPECT_EQ(answers[1].value("error"), QJsonValue("decoder broke"));
    EXPECT_EQ(answers[1].value("request_id"), QJsonValue("R1"));
    EXPECT_EQ(answers[2].value("ok"), QJsonValue(false));
    EXPECT_EQ(answers[2].value("request_id"), QJsonValue("R2"));
    // An exact count, so a field added to or dropped from the warmup answer shows up here.
    EXPECT_EQ(answers[3].keys().size(), 6);
    EXPECT_EQ(answers[3].value("text"), QJsonValue(""));
    EXPECT_EQ(answers[3].value("request_id"), QJsonValue("warmup-R3"));
    EXPECT_EQ(answers[4].value("ok"), QJsonValue(true));
    EXPECT_EQ(answers[4].value("raw_language"), QJsonValue("English"));
    EXPECT_EQ(answers[4].value("request_id"), QJsonValue("R4"));
}

TEST_F(QwenLiveHelperScript, IdleEndOfInputExitsWithStatusZero)
{
    // Empty input means the helper meets the end of input at once. It must still announce
    // readiness and treat that end as a normal one.
    const HelperRun out = run({});
    EXPECT_EQ(out.exitCode, 0);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0].value("ready"), QJsonValue(true));
}

TEST_F(QwenLiveHelperScript, ProtocolStreamsAreUtf8UnderAnAsciiLocale)
{
    const QString audio = scenario(
        QStringLiteral("zh.json"), chunks({ QJsonArray { "language Chinese<asr_text>", "你好" } }));
    // With LC_ALL=C Python would turn on its UTF-8 mode by itself, and PYTHONUTF8=0 prevents that.
    // The text can then survive only if the helper sets the encoding of its streams.
    const HelperRun out
        = run(request({ { "audio", audio }, { "request_id", "请求" }, { "context", "术语" } }),
            { { QStringLiteral("LC_ALL"), QStringLiteral("C") },
                { QStringLiteral("PYTHONUTF8"), QStringLiteral("0") } });
    EXPECT_EQ(out.exitCode, 0);
    ASSERT_FALSE(out.lines.empty());
    EXPECT_EQ(out.lines.back().value("text"), QJsonValue(QStringLiteral("你好")));
    // The id crosses both streams, so a wrong encoding on either side would change it.
    EXPECT_EQ(out.lines.back().value("request_id"), QJsonValue(QStringLiteral("请求")));
    EXPECT_TRUE(out.raw.contains("你好")); // written as itself, not escaped
}

TEST_F(QwenLiveHelperScript, ModelThatFailsToLoadEndsWithoutReadyLine)
{
    // Writes the same stub.json again, replacing the empty configuration the fixture made.
    model = writeStubModel(dir.path(), { { "load_error", "no weights" } });
    const HelperRun out = run({});
    // An empty exit code would pass this comparison too, but run() has then already recorded a
    // failure.
    EXPECT_NE(out.exitCode, 0);
    EXPECT_TRUE(out.lines.empty());
}

} // namespace
