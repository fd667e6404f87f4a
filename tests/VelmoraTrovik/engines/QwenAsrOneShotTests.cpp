/*
 * Tests a single transcription that runs in a child process: the command line the service builds,
 * how it reads the files the child writes, and that these files are gone afterwards. The fixture's
 * service() supplies an interpreter path, a model folder and a process runner, and transcribe()
 * takes one call through them to an Outcome. Some tests replace the runner to inspect the
 * arguments, others start a shell script or the system's Python. With a language the service runs
 * a Python module, without one it runs an inline script, and the two place their output paths
 * differently. Runs of one test share the fixture's ActiveQwenProcess.
 */
#include "support/FakeExecutable.h"
#include "support/WaitUntil.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velmora;
using velmora::test::FakeExecutable;
using Outcome = QwenAsrService::CandidateTranscribeOutcome;

namespace {

QString privateTemporaryFolder()
{
    return AppFolders(AppFolderRoots::fromSystem()).privateTemporaryFolder().value_or(QString());
}

// The pattern matches the reserved base file as well as the .txt and .metadata.json files named
// after it, so one empty list covers them all.
QStringList leftOverFiles()
{
    return QDir(privateTemporaryFolder())
        .entryList({ QStringLiteral("velmora-qwen-*") }, QDir::Files | QDir::Hidden);
}

int modeOf(const QString& path)
{
    struct stat status { };
    // -1 means the file could not be examined, which no real mode equals. The mask drops the file
    // type but keeps the special bits, so a match with 0600 rules those out too.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// Builds the expected outcome with text, language and the final mark; the candidate's other fields
// keep their defaults.
Outcome candidate(const QString& text, std::optional<QString> language)
{
    RecognitionCandidate c;
    c.text = text;
    c.detectedLanguageIdentifier = std::move(language);
    c.isFinal = true;
    return Outcome::makeCandidate(c);
}

// Each argument ends with a NUL, so the last one is cut off before splitting or an extra empty
// argument would appear. Real empty arguments survive: the bytes "a", NUL, NUL give "a" and "". A
// missing file gives an empty list, a file with no bytes a list with one empty string.
QStringList readArguments(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    QStringList list;
    for (const QByteArray& part : bytes.split('\0'))
        list << QString::fromUtf8(part);
    return list;
}

class QwenOneShotTest : public ::testing::Test {
protected:
    GateFileManager files { [] { return AppLanguage::en; } };
    QTemporaryDir dir;
    // Where this test's runs take turns.
    ActiveQwenProcess active;
    // Both paths are built from `dir` and must stay declared below it.
    QString model = dir.filePath(QStringLiteral("Qwen3-ASR-1.7B"));
    QString audio = dir.filePath(QStringLiteral("take.wav"));

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(model));
        QFile file(audio);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Four bytes are enough, as the fake interpreters never decode the audio; the file only
        // has to exist.
        file.write("RIFF");
    }

    // An interpreter that notes its arguments (NUL-separated) and then runs `behaviour`.
    QString interpreter(const QString& behaviour)
    {
        // The args file is emptied at the start of each run, so it shows the latest run only. The
        // loop does not shift the arguments, which leaves $5, $6 and $8 available to `behaviour`.
        // Both values are filled in by one arg() call, so a percent sign followed by a digit
        // inside them is not replaced in turn.
        return FakeExecutable::write(dir.path(), QStringLiteral("python"),
            QStringLiteral(
                "args='%1'\n: > \"$args\"\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$args\"; done\n%2")
                .arg(dir.filePath(QStringLiteral("args")), behaviour));
    }
    QStringList lastArguments() { return readArguments(dir.filePath(QStringLiteral("args"))); }

    // The runner is the real process code, with a time limit the test can shorten. It captures the
    // fixture, so a service must not be used after the test object is gone.
    QwenAsrService service(const QString& python, double timeout = 30)
    {
        QwenAsrService s(files);
        s.pythonPathProvider = [python] { return std::optional(python); };
        s.modelPathProvider = [this] { return std::optional(model); };
        s.processRunner = [this, timeout](QString binary, QStringList arguments, CancellationToken cancel) {
            return QwenAsrService::runProcessCancellable(
                std::move(binary), std::move(arguments), timeout, active, cancel, Clock::system());
        };
        return s;
    }

    Outcome transcribe(const QwenAsrService& s, std::optional<QString> language,
        std::optional<QString> context = {}, CancellationToken cancel = {})
    {
        QCoro::Task<Outcome> task
            = s.transcribeCandidateDetailed(audio, std::move(language), std::move(context), cancel);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // The task is pumped to its end first, and waitFor then only takes out the result.
        EXPECT_TRUE(test::waitUntil([&] { return task.isReady(); }));
        return QCoro::waitFor(std::move(task));
    }
};

} // namespace

// Whether a language is given picks the road, not what it says: an empty string still goes to the
// module and is passed on as an empty argument. The context is trimmed and, when nothing remains,
// left out together with its flag. The script takes it as a bare last argument, without a flag.
TEST_F(QwenOneShotTest, LanguageChoosesTheRoadAndBlankContextIsLeftOut)
{
    struct Case {
        const char* name;
        std::optional<QString> language;
        std::optional<QString> context;
        bool moduleRoad;
        QStringList tail; // after the fixed part of the road
    };
    const Case cases[] = {
        { "no language: the script", std::nullopt, std::nullopt, false, {} },
        { "no language, context trimmed", std::nullopt, QStringLiteral("  Velmora, Trovik \n"), false,
            { QStringLiteral("Velmora, Trovik") } },
        { "blank context", std::nullopt, QStringLiteral(" \n\t"), false, {} },
        { "language: the module", QStringLiteral("English"), QStringLiteral(" Velmora "), true,
            { QStringLiteral("--language"), QStringLiteral("English"), QStringLiteral("--context"),
                QStringLiteral("Velmora") } },
        { "empty language still the module", QStringLiteral(""), QStringLiteral("  "), true,
            { QStringLiteral("--language"), QString() } },
    };
    // The base name is the prefix plus a UUID in upper case without braces, directly in the
    // private folder. The folder is escaped because its path may hold characters with a meaning in
    // a pattern.
    const QRegularExpression baseForm(
        QStringLiteral("^%1/velmora-qwen-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
            .arg(QRegularExpression::escape(privateTemporaryFolder())));
    for (const Case& c : cases) {
        QString binary;
        QStringList arguments;
        int baseMode = -1;
        QwenAsrService s = service(QStringLiteral("/opt/python"));
        s.processRunner = [&](QString b, QStringList a,
                              CancellationToken) -> QCoro::Task<Result<std::optional<QString>>> {
            binary = b;
            arguments = a;
            // The mode has to be read here, as the service removes its files before the outcome
            // comes back. The module road names the base path after --output-path; the script road
            // has the metadata path at index 4, from which the suffix is cut to get the base.
            const qsizetype at = a.indexOf(QStringLiteral("--output-path"));
            const QString base
                = at >= 0 ? a.value(at + 1) : a.value(4).chopped(QStringLiteral(".metadata.json").size());
            baseMode = modeOf(base);
            co_return std::optional<QString>(QString());
        };
        EXPECT_EQ(transcribe(s, c.language, c.context), Outcome::failed())
            << c.name << ": nothing was written";
        EXPECT_EQ(binary, QStringLiteral("/opt/python"));
        QStringList expected;
        QString base;
        if (c.moduleRoad) {
            // Stops the test before the fixed positions below are read from a list that is too
            // short.
            ASSERT_GE(arguments.size(), 10) << c.name;
            base = arguments[7];
            expected = QStringList { QStringLiteral("-m"), QStringLiteral("mlx_audio.stt.generate"),
                QStringLiteral("--model"), model, QStringLiteral("--audio"), audio,
                QStringLiteral("--output-path"), base, QStringLiteral("--format"), QStringLiteral("txt") };
        } else {
            ASSERT_GE(arguments.size(), 6) << c.name;
            // Cuts off ".txt", four characters. The metadata path is then expected on the same
            // base, so both files must share one name.
            base = arguments[5].chopped(4);
            EXPECT_TRUE(arguments[1].contains(QStringLiteral("from mlx_audio.stt.utils import load_model")))
                << c.name;
            expected = QStringList { QStringLiteral("-c"), arguments[1], model, audio,
                base + QStringLiteral(".metadata.json"), base + QStringLiteral(".txt") };
        }
        EXPECT_EQ(arguments, expected + c.tail) << c.name;
        // `base` was taken from the arguments themselves, so the list comparison says nothing
        // about its form; this line checks it.
        EXPECT_TRUE(baseForm.match(base).hasMatch()) << c.name << ": " << base.toStdString();
        EXPECT_EQ(baseMode, 0600) << c.name << ": the base name is reserved privately";
        EXPECT_EQ(leftOverFiles(), QStringList()) << c.name;
    }
}

TEST_F(QwenOneShotTest, OutcomesOfARealChildAndNoFileLeftBehind)
{
    struct Case {
        const char* name;
        // A given language is the one reported, even when the output's header names another.
        // Without one, the language in the metadata counts, then the header, and if neither has
        // one the candidate carries none.
        std::optional<QString> language;
        // Shell code that runs once the arguments are noted. The shell counts from 1, so index 7
        // of the argument list is $8 here, and indexes 4 and 5 are $5 and $6.
        QString behaviour;
        // In the first row the header up to <asr_text> is dropped, CR LF becomes a single line
        // feed and the last CR is trimmed, which leaves two lines. Text that is blank after this
        // clean-up is `empty`, while no output file or a non-zero exit is `failed`, even if text
        // was written.
        Outcome expected;
    };
    // Module road: $8 is the output path. Script road: $5 metadata, $6 text.
    const Case cases[] = {
        { "module writes the text path", QStringLiteral("English"),
            QStringLiteral("printf 'language Chinese<asr_text>你好\\r\\nworld\\r' > \"$8.txt\""),
            candidate(QStringLiteral("你好\nworld"), QStringLiteral("English")) },
        { "module writes the base path itself", QStringLiteral("Chinese"),
            QStringLiteral("printf '  base text \\n' > \"$8\""),
            candidate(QStringLiteral("base text"), QStringLiteral("Chinese")) },
        { "script reports the language", std::nullopt,
            QStringLiteral(
                "printf '{\"detected_language\": \" Japanese \"}' > \"$5\"; printf 'こんにちは' > \"$6\""),
            candidate(QStringLiteral("こんにちは"), QStringLiteral("Japanese")) },
        { "script reports none: the header decides", std::nullopt,
            QStringLiteral("printf '{\"detected_language\": null}' > \"$5\"; printf 'language "
                           "Chinese<asr_text>hi' > \"$6\""),
            candidate(QStringLiteral("hi"), QStringLiteral("Chinese")) },
        { "script reports blanks, no header", std::nullopt,
            QStringLiteral("printf '{\"detected_language\": \"  \"}' > \"$5\"; printf 'hi' > \"$6\""),
            candidate(QStringLiteral("hi"), std::nullopt) },
        { "malformed metadata", std::nullopt, QStringLiteral("printf '[1' > \"$5\"; printf 'hi' > \"$6\""),
            candidate(QStringLiteral("hi"), std::nullopt) },
        { "only blanks and markers", QStringLiteral("English"),
            QStringLiteral("printf ' <asr_text> \\n' > \"$8.txt\""), Outcome::empty() },
        { "exit 0 without output", QStringLiteral("English"), QStringLiteral("exit 0"), Outcome::failed() },
        { "non-zero exit with output", std::nullopt, QStringLiteral("printf 'hi' > \"$6\"; exit 3"),
            Outcome::failed() },
    };
    for (const Case& c : cases) {
        const QwenAsrService s = service(interpreter(c.behaviour));
        EXPECT_EQ(transcribe(s, c.language), c.expected) << c.name;
        EXPECT_EQ(leftOverFiles(), QStringList()) << c.name;
    }
}

TEST_F(QwenOneShotTest, TimeOutIsNotAFailureAndCancelIsNotATimeOut)
{
    // The text is written before the sleep, so the outcomes below show that output already on disk
    // does not turn a stopped run into a result. With exec the sleep takes over the shell's
    // process, so stopping the child leaves no separate sleep running.
    const QString slow = interpreter(QStringLiteral("printf 'hi' > \"$8.txt\"\nexec sleep 30"));
    EXPECT_EQ(transcribe(service(slow, 0.3), QStringLiteral("English")), Outcome::timeout());
    EXPECT_EQ(leftOverFiles(), QStringList());

    // The first run left its arguments here. Without the removal the wait below would be satisfied
    // before the second child has started.
    QFile::remove(dir.filePath(QStringLiteral("args")));
    CancellationToken cancel;
    const QwenAsrService s = service(slow);
    QCoro::Task<Outcome> task = s.transcribeCandidateDetailed(audio, QStringLiteral("English"), {}, cancel);
    // More than one argument means that the new child is really running: a missing file reads as
    // none and a freshly emptied one as a single empty string.
    ASSERT_TRUE(test::waitUntil([&] { return lastArguments().size() > 1; }));
    // The service was given its token before this call, so the cancel has to reach a run already
    // under way. It ends as `failed`; `timeout` is kept for the time limit.
    cancel.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return task.isReady(); }));
    EXPECT_EQ(QCoro::waitFor(std::move(task)), Outcome::failed());
    EXPECT_EQ(leftOverFiles(), QStringList());
}

TEST_F(QwenOneShotTest, MissingInterpreterModelOrAudioFailWithoutAProcess)
{
    int runs = 0;
    QwenAsrService s = service(QStringLiteral("/opt/python"));
    s.processRunner
        = [&](QString, QStringList, CancellationToken) -> QCoro::Task<Result<std::optional<QString>>> {
        ++runs;
        co_return std::optional<QString>(QString());
    };
    // Copies of `s` keep the counting runner and differ only in the one provider that finds
    // nothing.
    QwenAsrService noPython = s;
    noPython.pythonPathProvider = [] { return std::optional<QString>(); };
    EXPECT_EQ(transcribe(noPython, std::nullopt), Outcome::failed());
    QwenAsrService noModel = s;
    noModel.modelPathProvider = [] { return std::optional<QString>(); };
    EXPECT_EQ(transcribe(noModel, std::nullopt), Outcome::failed());
    // Comes last because the audio file is shared by every service in this test.
    QFile::remove(audio);
    EXPECT_EQ(transcribe(s, std::nullopt), Outcome::failed());
    // The runner writes no output, so a run that did start would end as `failed` as well. Only
    // this count shows that the service gave up before starting one.
    EXPECT_EQ(runs, 0);
}

// The one-shot script itself, under the system's Python, with a stand-in for
// the speech package that answers from a file in the model folder.
TEST_F(QwenOneShotTest, TheScriptPassesContextAndWritesBothFilesPrivately)
{
    const QString python3 = QStringLiteral("/usr/bin/python3");
    // The script needs a real Python 3, so the test is skipped on a system without it at this
    // path.
    if (!QFileInfo(python3).isExecutable())
        GTEST_SKIP() << "no system Python";
    const QString stub = dir.filePath(QStringLiteral("stub"));
    ASSERT_TRUE(QDir().mkpath(stub + QStringLiteral("/mlx_audio/stt")));
    const auto write = [](const QString& path, const QByteArray& content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    };
    // Empty __init__.py files make the two folders importable as packages.
    write(stub + QStringLiteral("/mlx_audio/__init__.py"), "");
    write(stub + QStringLiteral("/mlx_audio/stt/__init__.py"), "");
    // The fake model talks to the test through its folder: it saves the audio path and all keyword
    // options in call.json and returns the fields of answer.json as its result.
    write(stub + QStringLiteral("/mlx_audio/stt/utils.py"), R"PY(import json
import os


class _Result:
    def __init__(self, fields):
        for key, value in fields.items():
            setattr(self, key, value)


class _Model:
    def __init__(self, path):
        self.path = path

    def generate(self, audio, **options):
        with open(os.path.join(self.path, "call.json"), "w") as call:
            json.dump({"audio": audio, "options": options}, call)
        with open(os.path.join(self.path, "answer.json")) as answer:
            return _Result(json.load(answer))


def load_model(path):
    return _Model(path)
)PY");
    // PYTHONPATH comes before the installed packages, so the import finds the fake even where a
    // real mlx_audio exists. Because of exec, the process that the runner watches is Python
    // itself.
    const QString wrapper = FakeExecutable::write(dir.path(), QStringLiteral("python-stub"),
        QStringLiteral("PYTHONPATH='%1' exec %2 \"$@\"").arg(stub, python3));

    struct Case {
        const char* name;
        std::optional<QString> context;
        QByteArray answer;
        // Every keyword argument apart from the audio, compared as a whole: an option the script
        // adds by itself fails the test, and without a context there must be none.
        QJsonObject options;
        // Compared byte for byte, so the spacing counts and Chinese characters must be written as
        // they are, not as escapes. The file is written with null even when there is no language
        // and no text.
        QByteArray metadata;
        Outcome expected;
    };
    const Case cases[] = {
        { "context as system prompt", QStringLiteral("  Velmora \n"),
            R"({"text": "你好 world", "language": "中文"})",
            { { QStringLiteral("system_prompt"), QStringLiteral("Velmora") } },
            R"({"detected_language": "中文"})",
            candidate(QStringLiteral("你好 world"), QStringLiteral("中文")) },
        { "no context, no language, no text", std::nullopt, R"({"text": null})", {},
            R"({"detected_language": null})", Outcome::empty() },
    };
    for (const Case& c : cases) {
        write(model + QStringLiteral("/answer.json"), c.answer);
        QByteArray metadata;
        int textMode = -1;
        int metadataMode = -1;
        QwenAsrService s = service(wrapper);
        // Wraps the real runner to look at the two output files in the short time between the end
        // of the child and the service's own clean-up.
        s.processRunner = [&](QString binary, QStringList arguments,
                              CancellationToken cancel) -> QCoro::Task<Result<std::optional<QString>>> {
            auto running = QwenAsrService::runProcessCancellable(binary, arguments, 60, active, cancel, Clock::system());
            Result<std::optional<QString>> ran = co_await std::move(running);
            // On the script road index 4 is the metadata path and index 5 the text path.
            QFile file(arguments.value(4));
            if (file.open(QIODevice::ReadOnly))
                metadata = file.readAll();
            metadataMode = modeOf(arguments.value(4));
            textMode = modeOf(arguments.value(5));
            // The child's own result is passed on unchanged, so the service judges the run as it
            // would without this wrapper.
            co_return ran;
        };
        EXPECT_EQ(transcribe(s, std::nullopt, c.context), c.expected) << c.name;
        EXPECT_EQ(metadata, c.metadata) << c.name;
        EXPECT_EQ(metadataMode, 0600) << c.name;
        EXPECT_EQ(textMode, 0600) << c.name;
        // Lies in the model folder, not among the temporary files, so it outlives the run. The
        // fake rewrites it on every call.
        QFile call(model + QStringLiteral("/call.json"));
        ASSERT_TRUE(call.open(QIODevice::ReadOnly)) << c.name;
        const QJsonObject called = QJsonDocument::fromJson(call.readAll()).object();
        EXPECT_EQ(called.value(QStringLiteral("audio")).toString(), audio) << c.name;
        EXPECT_EQ(called.value(QStringLiteral("options")).toObject(), c.options) << c.name;
        EXPECT_EQ(leftOverFiles(), QStringList()) << c.name;
    }
}
