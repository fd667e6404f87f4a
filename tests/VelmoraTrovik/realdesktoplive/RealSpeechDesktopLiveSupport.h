#pragma once

// The built application on a private X11 desktop with whisper.cpp's own
// programs and a real Whisper model converted from the model hub, fed real
// speech through the virtual microphone of a headless sound server: the
// fixture the dictation and long-session runs share, and the checks a run
// makes before it starts its desktop. Models and recordings come from
// tests/support/peers/prepare.sh.

#include "VelmoraTrovik/applive/ApplicationLiveSupport.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"

#include "support/PrivateX11Desktop.h"
#include "support/RealPeers.h"
#include "support/audio/HeadlessPulseAudio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <optional>

namespace velmora::test {

// The home the outer run started with, where scripts/install-whisper.sh links
// whisper.cpp's programs; read before the test's own home replaces it.
inline const QString kStartedHome = qEnvironmentVariable("HOME");
inline constexpr const char* kWhisperBinVariable = "VELMORA_TEST_WHISPER_BIN";
// whisper.cpp's worker threads spin at every step's barrier by default, and
// beside a load that fills the cores they take the time of the one thread
// with work left. The run's servers let waiting threads sleep.
inline constexpr const char* kWhisperThreadsWait = "OMP_WAIT_POLICY";
inline constexpr const char* kWhisperThreadsSleep = "PASSIVE";

inline const QString kPrepare = QStringLiteral("tests/support/peers/prepare.sh whisper speech");

// A peer's file, or a failure that says how to make it.
inline QString peerFile(const QString& relative)
{
    const QString path = realPeerFile(relative);
    if (path.isEmpty())
        ADD_FAILURE() << (realPeersDirectory() + u'/' + relative).toStdString() << " is missing; run "
                      << kPrepare.toStdString();
    return path;
}

inline QJsonDocument readJson(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()) : QJsonDocument();
}

// The SHA-256 the whisper peer recorded for a converted model, beside its converter.
inline QString recordedDigest(const QString& modelName)
{
    QFile list(QStringLiteral(VELMORA_PEERS_SCRIPTS_DIR "/whisper/models.sha256"));
    if (!list.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : list.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 2 && fields[1] == modelName.toUtf8())
            return QString::fromLatin1(fields[0]);
    }
    return {};
}

// Words as they are compared: lower case, without punctuation, the numbers
// up to twenty spelled out (Whisper writes "9 o'clock" as readily as "nine").
inline QStringList wordsOf(const QString& text)
{
    static const QStringList kNumbers = { QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two"),
        QStringLiteral("three"), QStringLiteral("four"), QStringLiteral("five"), QStringLiteral("six"),
        QStringLiteral("seven"), QStringLiteral("eight"), QStringLiteral("nine"), QStringLiteral("ten"),
        QStringLiteral("eleven"), QStringLiteral("twelve"), QStringLiteral("thirteen"), QStringLiteral("fourteen"),
        QStringLiteral("fifteen"), QStringLiteral("sixteen"), QStringLiteral("seventeen"),
        QStringLiteral("eighteen"), QStringLiteral("nineteen"), QStringLiteral("twenty") };
    static const QRegularExpression kApart(QStringLiteral("[^\\p{L}\\p{N}']+"));
    QStringList words;
    for (QString word : text.toLower().split(kApart, Qt::SkipEmptyParts)) {
        if (word.endsWith(QStringLiteral("'s")))
            word.chop(2);
        bool number = false;
        const int value = word.toInt(&number);
        words << (number && value >= 0 && value < kNumbers.size() ? kNumbers[value] : word);
    }
    return words;
}

// The keywords that `text` lacks.
inline QStringList missingKeywords(const QStringList& keywords, const QString& text)
{
    const QStringList words = wordsOf(text);
    QStringList missing;
    for (const QString& keyword : keywords)
        if (!words.contains(keyword.toLower()))
            missing << keyword;
    return missing;
}

inline QStringList stringsOf(const QJsonValue& array)
{
    QStringList strings;
    for (const QJsonValue& value : array.toArray())
        strings << value.toString();
    return strings;
}

// The application with whisper.cpp's real programs and a converted model
// as the small tier's file, told that file's size and digest.
class RealSpeechOnTheDesktop : public HomeOnTheDesktop {
protected:
    void SetUp() override
    {
        HomeOnTheDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const QString bin = QDir::home().filePath(QStringLiteral(".local/bin"));
        const QString installedBin = qEnvironmentVariable(kWhisperBinVariable);
        ASSERT_FALSE(installedBin.isEmpty());
        for (const QString& program : { QStringLiteral("whisper-cli"), QStringLiteral("whisper-server") }) {
            const QString installed = QDir(installedBin).filePath(program);
            ASSERT_TRUE(QFileInfo(installed).isExecutable()) << installed.toStdString();
            QFile::remove(QDir(bin).filePath(program));
            ASSERT_TRUE(QFile::link(installed, QDir(bin).filePath(program)));
        }
        UserDefaults defaults(
            QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Velmora/defaults.json")),
            Clock::system());
        ASSERT_TRUE(defaults.set(QStringLiteral("recognitionLanguage"), QStringLiteral("en")));
    }

    // The converted model (a file of the whisper peer) where the small tier's
    // model lies; the application is told its recorded identity. A copy: the
    // model path must hold the file itself, not a link to it.
    void installConvertedModel(const QString& modelName)
    {
        const QString converted = peerFile(QStringLiteral("whisper/") + modelName);
        ASSERT_FALSE(converted.isEmpty());
        const QString digest = recordedDigest(modelName);
        ASSERT_EQ(digest.size(), 64) << "models.sha256 records " << modelName.toStdString();
        const QString models = QDir::home().filePath(QStringLiteral(".cache/whisper-models"));
        ASSERT_TRUE(QDir().mkpath(models));
        const QString model = QDir(models).filePath(QStringLiteral("ggml-small.bin"));
        QFile::remove(model);
        ASSERT_TRUE(QFile::copy(converted, model));
        modelIdentityArgument
            = QStringLiteral("--whisper-model=small:%1:%2").arg(QFileInfo(model).size()).arg(digest);
    }

    // `from` with `before` seconds of silence ahead of it and `after` behind,
    // so the capture's start and stop cut no speech; its loudest sample put
    // at `peakDbfs` when one is given.
    QString padded(const QString& from, const QString& name, double before, double after,
        std::optional<int> peakDbfs = std::nullopt)
    {
        const QString to = QDir(workDir).filePath(name);
        QStringList arguments { from, to };
        if (peakDbfs)
            arguments << QStringLiteral("gain") << QStringLiteral("-n") << QString::number(*peakDbfs);
        arguments << QStringLiteral("pad") << QString::number(before) << QString::number(after);
        EXPECT_TRUE(runTool(QStringLiteral("sox"), arguments)) << from.toStdString();
        return to;
    }

    // The part of `from` between two times in seconds.
    QString excerpt(const QString& from, const QString& name, double start, double end)
    {
        const QString to = QDir(workDir).filePath(name);
        EXPECT_TRUE(runTool(QStringLiteral("sox"),
            { from, to, QStringLiteral("trim"), QString::number(start, 'f', 3),
                QStringLiteral("=") + QString::number(end, 'f', 3) }))
            << from.toStdString();
        return to;
    }

    // The application with the shortcut held to dictate and the raw text pasted.
    void startHoldingToDictate()
    {
        {
            UserDefaults defaults(
                QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Velmora/defaults.json")),
                Clock::system());
            ASSERT_TRUE(defaults.set(QStringLiteral("recordingShortcut"), QStringLiteral("ctrl+opt+k")));
            ASSERT_TRUE(defaults.set(QStringLiteral("recordingTriggerMode"), QStringLiteral("hold")));
            ASSERT_TRUE(defaults.set(QStringLiteral("postDictationAction"), QStringLiteral("pasteRaw")));
        }
        ASSERT_TRUE(app.start({ QStringLiteral("--launched-at-login"), modelIdentityArgument },
            standInModelsApplicationPath()));
        ASSERT_TRUE(app.waitForState(states::shortcutRegistered)) << app.story();
    }

    void play(const QString& speech)
    {
        // Real time, and the longest recording played is under three minutes.
        ASSERT_TRUE(runTool(QStringLiteral("paplay"), { QStringLiteral("--device=feed"), speech }, 240000))
            << speech.toStdString();
    }
};

// The peers the runs need, checked before a desktop is started for them.
inline void expectPeers()
{
    for (const char* file : { "whisper/ggml-tiny.bin", "whisper/ggml-base.bin", "speech/clips.json",
             "speech/meeting.json", "speech/meeting.wav", "speech/lecture.json", "speech/lecture.wav" })
        EXPECT_FALSE(realPeerFile(QString::fromLatin1(file)).isEmpty())
            << realPeersDirectory().toStdString() << '/' << file << " is missing; run " << kPrepare.toStdString();
}

// The desktop's tools that are missing here (the run skips), or empty.
inline QString missingDesktopTool()
{
    for (const char* tool :
        { "trayer", "pulseaudio", "pactl", "paplay", "parec", "sox", "espeak-ng", "xdotool", "zenity" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool);
    return {};
}

// Fails where whisper.cpp or a peer is missing; otherwise tells the run
// inside where whisper.cpp is.
inline void expectWhisperAndPeers()
{
    const QString bin = QDir(kStartedHome).filePath(QStringLiteral(".local/bin"));
    for (const char* program : { "whisper-cli", "whisper-server" })
        EXPECT_TRUE(QFileInfo(QDir(bin).filePath(QString::fromLatin1(program))).isExecutable())
            << "whisper.cpp's " << program << " is not in ~/.local/bin; run scripts/install-whisper.sh";
    expectPeers();
    qputenv(kWhisperBinVariable, QFile::encodeName(bin));
    qputenv(kWhisperThreadsWait, kWhisperThreadsSleep);
}

// Before a run test starts its desktop: skipped inside one and where a tool
// of the desktop is missing, failed where whisper.cpp or a peer is.
#define REAL_SPEECH_RUN_NEEDS_ITS_PEERS()                                                                    \
    do {                                                                                                     \
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::outer)                                   \
            GTEST_SKIP() << "already inside the private desktop";                                          \
        if (const QString tool = missingDesktopTool(); !tool.isEmpty())                                     \
            GTEST_SKIP() << tool.toStdString() << " is not installed";                                     \
        expectWhisperAndPeers();                                                                             \
        if (::testing::Test::HasFailure())                                                                   \
            return;                                                                                          \
    } while (false)

} // namespace velmora::test
