// The built application on a private X11 desktop, recognising real English
// and Mandarin speech with whisper.cpp's own programs and a real Whisper
// model converted from the model hub: the recording shortcut dictates spoken
// sentences into a GTK application's text entry, and a long session from the
// home page shows the lines of a spoken meeting while it runs and keeps them
// in its record, adds no words for its silences and holds no phrase twice
// where continuous talk was cut. The speech is played into the virtual
// microphone of a headless sound server. Models and recordings come from
// tests/support/peers/prepare.sh.

#include "VelmoraTrovik/applive/ApplicationLiveSupport.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/text/Transliteration.h"
#include "VelmoraRecords/document/MarkdownRecord.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeTexts.h"

#include "support/PrivateX11Desktop.h"
#include "support/RealPeers.h"
#include "support/audio/HeadlessPulseAudio.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace velmora::test {
namespace {

// The home the outer run started with, where scripts/install-whisper.sh links
// whisper.cpp's programs; read before the test's own home replaces it.
const QString kStartedHome = qEnvironmentVariable("HOME");
constexpr const char* kWhisperBinVariable = "VELMORA_TEST_WHISPER_BIN";
// whisper.cpp's worker threads spin at every step's barrier by default, and
// beside a load that fills the cores they take the time of the one thread
// with work left. The run's servers let waiting threads sleep.
constexpr const char* kWhisperThreadsWait = "OMP_WAIT_POLICY";
constexpr const char* kWhisperThreadsSleep = "PASSIVE";

const QString kPrepare = QStringLiteral("tests/support/peers/prepare.sh whisper speech");

// A peer's file, or a failure that says how to make it.
QString peerFile(const QString& relative)
{
    const QString path = realPeerFile(relative);
    if (path.isEmpty())
        ADD_FAILURE() << (realPeersDirectory() + u'/' + relative).toStdString() << " is missing; run "
                      << kPrepare.toStdString();
    return path;
}

QJsonDocument readJson(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()) : QJsonDocument();
}

// The SHA-256 the whisper peer recorded for a converted model, beside its converter.
QString recordedDigest(const QString& modelName)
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
QStringList wordsOf(const QString& text)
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
QStringList missingKeywords(const QStringList& keywords, const QString& text)
{
    const QStringList words = wordsOf(text);
    QStringList missing;
    for (const QString& keyword : keywords)
        if (!words.contains(keyword.toLower()))
            missing << keyword;
    return missing;
}

QStringList stringsOf(const QJsonValue& array)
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
    // so the capture's start and stop cut no speech.
    QString padded(const QString& from, const QString& name, double before, double after)
    {
        const QString to = QDir(workDir).filePath(name);
        EXPECT_TRUE(runTool(QStringLiteral("sox"),
            { from, to, QStringLiteral("pad"), QString::number(before), QString::number(after) }))
            << from.toStdString();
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

// A GTK application's text entry on the private desktop: zenity's entry
// dialog, in front with its entry focused, read through the accessibility
// bus as a screen reader reads it. Ended when destroyed.
class GtkEntryDialog {
public:
    ~GtkEntryDialog()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    // Starts it and waits until its window is the active one and its entry
    // has the focus. The window manager is asked to activate the window
    // again for as long as it is not: on a loaded machine the first request
    // can come before the window is managed.
    bool start()
    {
        m_process.start(QStringLiteral("zenity"),
            { QStringLiteral("--entry"), QStringLiteral("--title=Velmora field"),
                QStringLiteral("--text=Dictate") });
        if (!m_process.waitForStarted(5000))
            return false;
        const QString pid = QString::number(m_process.processId());
        QString window;
        return waitUntil(
            [&] {
                if (window.isEmpty()) {
                    window = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--pid"), pid })
                                 .value_or(QString())
                                 .section(u'\n', 0, 0)
                                 .trimmed();
                    if (window.isEmpty())
                        return false;
                }
                if (xdotool({ QStringLiteral("getactivewindow") }).value_or(QString()).trimmed() != window)
                    (void)xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), window });
                const AtspiElementRef focused
                    = AtspiAccessibility::focusedElement(qint32(m_process.processId()));
                if (!focused || !focused->acceptsTextInput())
                    return false;
                m_entry = focused;
                return true;
            },
            30000);
    }

    // The entry's text; empty while it cannot be read.
    QString text() const { return m_entry ? m_entry->text().value_or(QString()) : QString(); }

    // What zenity wrote, for a failure message.
    std::string output()
    {
        return (m_process.readAllStandardOutput() + m_process.readAllStandardError()).toStdString();
    }

private:
    QProcess m_process;
    AtspiElementRef m_entry;
};

// The voice of the Mandarin clips, which RealChineseDictation dictates.
const QString kMandarinVoice = QStringLiteral("espeak-cmn");

// Each spoken English clip, dictated with the shortcut held, lands in a GTK
// application's text entry as its sentence: at most one of its keywords
// misheard. The base model: the tiny one hears "some flowers" and loses the
// city of espeak-ng's train.
class RealShortDictation : public RealSpeechOnTheDesktop { };

TEST_F(RealShortDictation, EachSpokenSentenceIsPastedIntoTheFocusedGtkEntry)
{
    constexpr int kMisheardAtMost = 1;
    ASSERT_NO_FATAL_FAILURE(installConvertedModel(QStringLiteral("ggml-base.bin")));
    const QString clipsList = peerFile(QStringLiteral("speech/clips.json"));
    ASSERT_FALSE(clipsList.isEmpty());
    const QJsonArray clips = readJson(clipsList).array();
    ASSERT_FALSE(clips.isEmpty()) << clipsList.toStdString();
    ASSERT_NO_FATAL_FAILURE(startHoldingToDictate());

    int index = 0;
    for (const QJsonValue& entry : clips) {
        const QJsonObject clip = entry.toObject();
        if (clip.value(QStringLiteral("voice")).toString() == kMandarinVoice)
            continue;
        const QString id = clip.value(QStringLiteral("id")).toString();
        SCOPED_TRACE(id.toStdString());
        const QString file = peerFile(QStringLiteral("speech/") + clip.value(QStringLiteral("file")).toString());
        ASSERT_FALSE(file.isEmpty());
        const QString speech = padded(file, id + QStringLiteral(".wav"), 0.3, 0.8);

        // A fresh entry for each sentence, focused.
        GtkEntryDialog field;
        ASSERT_TRUE(field.start()) << "zenity's entry came up focused: " << field.output();
        ASSERT_TRUE(xdotool({ QStringLiteral("keydown"), QStringLiteral("ctrl+alt+k") }).has_value());
        ASSERT_TRUE(app.waitForState(states::dictationCaptures, 30000)) << app.story();
        ASSERT_NO_FATAL_FAILURE(play(speech));
        if (index == 0)
            saveDesktopScreenshot(QStringLiteral("real-dictation-live-1-recording.png"));
        QElapsedTimer stop;
        stop.start();
        ASSERT_TRUE(xdotool({ QStringLiteral("keyup"), QStringLiteral("ctrl+alt+k") }).has_value());
        ASSERT_TRUE(waitUntil([&] { return !field.text().isEmpty(); }, 60000)) << app.story();
        const qint64 pastedAfterMs = stop.elapsed();
        ASSERT_TRUE(app.waitForState([](const AppState& s) { return !s.is("dictation.session", QStringLiteral("active")); }))
            << app.story();
        if (index == 0)
            saveQuietScreenshot(QStringLiteral("real-dictation-live-2-pasted.png"));

        const QString pasted = field.text();
        const QStringList keywords = stringsOf(clip.value(QStringLiteral("keywords")));
        const QStringList missing = missingKeywords(keywords, pasted);
        std::printf("[ FIGURE ] %s: pasted \"%s\" %lld ms after the release; keywords missed: %s\n",
            qPrintable(id), qPrintable(pasted), static_cast<long long>(pastedAfterMs),
            missing.isEmpty() ? "none" : qPrintable(missing.join(u' ')));
        std::fflush(stdout);
        EXPECT_LE(missing.size(), kMisheardAtMost)
            << "spoken: " << clip.value(QStringLiteral("text")).toString().toStdString()
            << "\npasted: " << pasted.toStdString() << "\nmissed: " << missing.join(u' ').toStdString();
        ++index;
    }
}

// The shortcut held over silence, briefly and for a few seconds, pastes
// nothing: no word of Whisper's for silence reaches the entry.
TEST_F(RealShortDictation, HoldingTheShortcutWithNothingSaidPastesNothing)
{
    ASSERT_NO_FATAL_FAILURE(installConvertedModel(QStringLiteral("ggml-base.bin")));
    ASSERT_NO_FATAL_FAILURE(startHoldingToDictate());
    GtkEntryDialog field;
    ASSERT_TRUE(field.start()) << "zenity's entry came up focused: " << field.output();
    for (const double seconds : { 0.6, 3.0 }) {
        SCOPED_TRACE(seconds);
        const QString silence = QDir(workDir).filePath(QStringLiteral("silence-%1.wav").arg(seconds));
        ASSERT_TRUE(runTool(QStringLiteral("sox"),
            { QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), silence, QStringLiteral("trim"),
                QStringLiteral("0"), QString::number(seconds) }));
        ASSERT_TRUE(xdotool({ QStringLiteral("keydown"), QStringLiteral("ctrl+alt+k") }).has_value());
        ASSERT_TRUE(app.waitForState(states::dictationCaptures, 30000)) << app.story();
        ASSERT_NO_FATAL_FAILURE(play(silence));
        ASSERT_TRUE(xdotool({ QStringLiteral("keyup"), QStringLiteral("ctrl+alt+k") }).has_value());
        ASSERT_TRUE(app.waitForState([](const AppState& s) {
            return !s.is("dictation.session", QStringLiteral("active"));
        }, 60000)) << app.story();
        // A paste follows the end of the session within moments.
        EXPECT_FALSE(waitUntil([&] { return !field.text().isEmpty(); }, 3000))
            << "pasted: " << field.text().toStdString() << '\n' << app.story();
        std::printf("[ FIGURE ] shortcut held over %.1f s of silence: pasted \"%s\"\n", seconds,
            qPrintable(field.text()));
        std::fflush(stdout);
    }
}

// The Han characters of a text, every other character a space. A script is
// checked on them alone: ICU's transforms also swap quotation marks (「」
// for “” and back), which belong to neither script.
QString hanCharactersOf(const QString& text)
{
    QString han;
    for (const char32_t c : text.toUcs4())
        han += QChar::script(c) == QChar::Script_Han ? QString::fromUcs4(&c, 1) : QStringLiteral(" ");
    return han;
}

// Each Mandarin clip (espeak-ng's pinyin voice), dictated with the
// recognition language Simplified Chinese and then, after a restart,
// Traditional Chinese, lands in a GTK application's text entry in Han
// characters of that script alone: what the script's ICU transform leaves as
// it is. Whisper is asked for "zh" either way; the tiny model writes this
// speech in Traditional characters ("三點"). So that the check is not
// vacuous, a text of each script holds a character the other script writes
// differently.
class RealChineseDictation : public RealSpeechOnTheDesktop {
protected:
    // The application, with `language` as its recognition language and the
    // shortcut held to dictate.
    void startWith(const QString& language)
    {
        {
            UserDefaults defaults(QDir(qEnvironmentVariable("XDG_CONFIG_HOME"))
                                      .filePath(QStringLiteral("Velmora/defaults.json")),
                Clock::system());
            ASSERT_TRUE(defaults.set(QStringLiteral("recognitionLanguage"), language));
        }
        ASSERT_NO_FATAL_FAILURE(startHoldingToDictate());
    }

    void quit()
    {
        ::kill(pid_t(app.process().processId()), SIGTERM);
        ASSERT_TRUE(app.process().waitForFinished(15000)) << "the application ends on SIGTERM";
    }

    // Dictates `speech` with the shortcut held into a fresh, focused GTK
    // entry; `pasted` is what lands there. The desktop with the pasted text
    // goes to the gallery as `screenshot` when named.
    void dictate(const QString& speech, QString& pasted, const QString& screenshot = {})
    {
        GtkEntryDialog field;
        ASSERT_TRUE(field.start()) << "zenity's entry came up focused: " << field.output();
        ASSERT_TRUE(xdotool({ QStringLiteral("keydown"), QStringLiteral("ctrl+alt+k") }).has_value());
        ASSERT_TRUE(app.waitForState(states::dictationCaptures, 30000)) << app.story();
        ASSERT_NO_FATAL_FAILURE(play(speech));
        ASSERT_TRUE(xdotool({ QStringLiteral("keyup"), QStringLiteral("ctrl+alt+k") }).has_value());
        ASSERT_TRUE(waitUntil([&] { return !field.text().isEmpty(); }, 60000)) << app.story();
        ASSERT_TRUE(app.waitForState([](const AppState& s) {
            return !s.is("dictation.session", QStringLiteral("active"));
        })) << app.story();
        pasted = field.text();
        if (!screenshot.isEmpty())
            saveQuietScreenshot(screenshot);
    }
};

TEST_F(RealChineseDictation, EachMandarinSentenceIsPastedInTheChosenScript)
{
    ASSERT_NO_FATAL_FAILURE(installConvertedModel(QStringLiteral("ggml-tiny.bin")));
    const QString clipsList = peerFile(QStringLiteral("speech/clips.json"));
    ASSERT_FALSE(clipsList.isEmpty());
    QStringList speeches;
    for (const QJsonValue& entry : readJson(clipsList).array()) {
        const QJsonObject clip = entry.toObject();
        if (clip.value(QStringLiteral("voice")).toString() != kMandarinVoice)
            continue;
        const QString id = clip.value(QStringLiteral("id")).toString();
        const QString file
            = peerFile(QStringLiteral("speech/") + clip.value(QStringLiteral("file")).toString());
        ASSERT_FALSE(file.isEmpty());
        speeches << padded(file, id + QStringLiteral(".wav"), 0.3, 0.8);
    }
    ASSERT_FALSE(speeches.isEmpty()) << clipsList.toStdString() << " has no clip of "
                                     << kMandarinVoice.toStdString();

    const struct {
        const char* language;
        TransliterationId into;
        TransliterationId other;
    } scripts[] = {
        { "zhCN", TransliterationId::hantHans, TransliterationId::hansHant },
        { "zhTW", TransliterationId::hansHant, TransliterationId::hantHans },
    };
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.language);
        ASSERT_NO_FATAL_FAILURE(startWith(QString::fromLatin1(script.language)));
        bool differsBetweenScripts = false;
        for (const QString& speech : speeches) {
            SCOPED_TRACE(QFileInfo(speech).fileName().toStdString());
            QString pasted;
            ASSERT_NO_FATAL_FAILURE(dictate(speech, pasted,
                speech == speeches.first()
                    ? QStringLiteral("real-chinese-dictation-%1.png").arg(QLatin1String(script.language))
                    : QString()));
            const QString han = hanCharactersOf(pasted);
            const std::expected<QString, TransliterationError> inScript
                = Transliteration::transform(han, script.into);
            const std::expected<QString, TransliterationError> inOther
                = Transliteration::transform(han, script.other);
            ASSERT_TRUE(inScript && inOther) << "ICU's Han transforms are available";
            std::printf("[ FIGURE ] %s %s: pasted \"%s\"\n", script.language,
                qPrintable(QFileInfo(speech).baseName()), qPrintable(pasted));
            std::fflush(stdout);
            EXPECT_FALSE(han.trimmed().isEmpty()) << "pasted: " << pasted.toStdString();
            EXPECT_EQ(han, *inScript) << "pasted: " << pasted.toStdString();
            differsBetweenScripts = differsBetweenScripts || *inOther != han;
        }
        EXPECT_TRUE(differsBetweenScripts)
            << "no pasted text holds a character the other script writes differently";
        ASSERT_NO_FATAL_FAILURE(quit());
    }
}

// Whether a showing text of the application holds `keyword` as a word.
bool windowShows(qint64 pid, const QString& keyword)
{
    return findShowing(application(pid), [&](const AtspiElement& element) {
        return wordsOf(element.text().value_or(QString())).contains(keyword);
    }) != nullptr;
}

// The texts the running session keeps on disk: its transcript and its
// journal of segments.
QString sessionOnDisk(const QString& directory)
{
    return readAll(QDir(directory).filePath(LongSessionTranscriptStore::rawFileName())) + u'\n'
        + readAll(QDir(directory).filePath(LongSessionTranscriptStore::segmentJournalFileName()));
}

// A long session from the home page, fed by the virtual microphone.
class RealLongSessionOnTheDesktop : public RealSpeechOnTheDesktop {
protected:
    // Opens the home page and starts recording; `directory` is the session's
    // folder, `session` is started as the recording starts.
    void startRecording(QString& directory, QElapsedTimer& session)
    {
        m_earlierRecords = recordFiles();
        ASSERT_NO_FATAL_FAILURE(openHome());
        ASSERT_NO_FATAL_FAILURE(click(LongSessionHomeTexts::recordCardTitle(kEnglish), kButton));
        ASSERT_TRUE(waitUntil([&] { return element(LongSessionHomeTexts::dialogTitle(kEnglish)) != nullptr; }));
        ASSERT_TRUE(app.waitForState(states::recordStartAnswered)) << app.story();
        session.start();
        ASSERT_TRUE(key(QStringLiteral("Return")));
        ASSERT_TRUE(waitUntil([&] { return element(QStringLiteral("Stop recording")) != nullptr; }, 30000))
            << app.output().toStdString();
        ASSERT_TRUE(app.waitForState([&](const AppState& s) {
            directory = s.at("longSession.record.directory").toString();
            return s.is("longSession.phase", QStringLiteral("recording")) && !directory.isEmpty();
        })) << app.story();
    }

    // Every record file of the home.
    QStringList recordFiles() const
    {
        QStringList files;
        QDirIterator it(recordsRoot, { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    // Stops the session and reads the one record written since it started
    // that holds one of `words`; the desktop goes to the gallery as
    // `screenshot` when named.
    void stopAndReadRecord(const QStringList& words, QString& record, const QString& screenshot = {})
    {
        ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("Stop recording"), kButton));
        ASSERT_TRUE(app.waitForState(states::longSessionCompleted, 60000)) << app.story();
        QStringList records;
        ASSERT_TRUE(waitUntil([&] {
            records.clear();
            for (const QString& path : recordFiles()) {
                const QStringList held = wordsOf(readAll(path));
                if (!m_earlierRecords.contains(path)
                    && std::ranges::any_of(words, [&](const QString& word) { return held.contains(word); }))
                    records << path;
            }
            return !records.isEmpty();
        }, 60000)) << app.output().toStdString();
        if (!screenshot.isEmpty())
            saveQuietScreenshot(screenshot);
        ASSERT_EQ(records.size(), 1) << records.join(u'\n').toStdString();
        record = readAll(records.first());
    }

private:
    // The records the home held before the session started.
    QStringList m_earlierRecords;
};

// The first six sentences of a spoken meeting in two parts. The lines of the
// first part show in the window and lie in the session's folder while the
// session runs, before the second part is spoken; the record written at the
// stop holds both parts in order, at most one keyword in six misheard and
// none heard twice.
class RealLongSession : public RealLongSessionOnTheDesktop { };

TEST_F(RealLongSession, TheLinesOfASpokenMeetingArriveWhileItRunsAndStayInItsRecord)
{
    constexpr int kSentences = 6;
    constexpr int kFirstPart = 3;
    constexpr double kMisheardShareAtMost = 1.0 / 6.0;
    ASSERT_NO_FATAL_FAILURE(installConvertedModel(QStringLiteral("ggml-tiny.bin")));
    const QString manifest = peerFile(QStringLiteral("speech/meeting.json"));
    const QString meeting = peerFile(QStringLiteral("speech/meeting.wav"));
    ASSERT_FALSE(manifest.isEmpty());
    ASSERT_FALSE(meeting.isEmpty());
    const QJsonArray sentences = readJson(manifest).object().value(QStringLiteral("sentences")).toArray();
    ASSERT_GT(sentences.size(), kSentences) << manifest.toStdString();
    const auto sentence = [&](int i) { return sentences.at(i).toObject(); };
    const auto keywordsOf = [&](int i) { return stringsOf(sentence(i).value(QStringLiteral("keywords"))); };
    // Each part ends halfway through the silence after its last sentence.
    const auto boundary = [&](int i) {
        return (sentence(i).value(QStringLiteral("end")).toDouble()
                   + sentence(i + 1).value(QStringLiteral("start")).toDouble())
            / 2;
    };
    const QString first = excerpt(meeting, QStringLiteral("first.wav"), 0, boundary(kFirstPart - 1));
    const QString second
        = excerpt(meeting, QStringLiteral("second.wav"), boundary(kFirstPart - 1), boundary(kSentences - 1));

    QString directory;
    QElapsedTimer session;
    ASSERT_NO_FATAL_FAILURE(startRecording(directory, session));

    // The first part: a line of it shows and is kept while the session runs.
    ASSERT_NO_FATAL_FAILURE(play(first));
    const QStringList firstWords = keywordsOf(0) + keywordsOf(1) + keywordsOf(2);
    QString seen;
    ASSERT_TRUE(waitUntil([&] {
        for (const QString& word : firstWords)
            if (windowShows(pid(), word) && wordsOf(sessionOnDisk(directory)).contains(word)) {
                seen = word;
                return true;
            }
        return false;
    }, 60000)) << "a line of the first part shows and is on disk\n" << sessionOnDisk(directory).toStdString()
                << app.output().toStdString();
    std::printf("[ FIGURE ] first part: \"%s\" shown and on disk %lld ms into the session\n", qPrintable(seen),
        static_cast<long long>(session.elapsed()));
    EXPECT_TRUE(app.state().is("longSession.phase", QStringLiteral("recording"))) << app.story();
    saveQuietScreenshot(QStringLiteral("real-long-session-live-1-first-part.png"));

    // The second part arrives the same way, after the first.
    ASSERT_NO_FATAL_FAILURE(play(second));
    const QStringList secondWords = keywordsOf(3) + keywordsOf(4) + keywordsOf(5);
    ASSERT_TRUE(waitUntil([&] {
        for (const QString& word : secondWords)
            if (windowShows(pid(), word) && wordsOf(sessionOnDisk(directory)).contains(word)) {
                seen = word;
                return true;
            }
        return false;
    }, 60000)) << "a line of the second part shows and is on disk\n" << sessionOnDisk(directory).toStdString();
    std::printf("[ FIGURE ] second part: \"%s\" shown and on disk %lld ms into the session\n", qPrintable(seen),
        static_cast<long long>(session.elapsed()));
    const QString liveText = sessionOnDisk(directory);
    saveQuietScreenshot(QStringLiteral("real-long-session-live-2-second-part.png"));

    QString record;
    ASSERT_NO_FATAL_FAILURE(
        stopAndReadRecord({ seen }, record, QStringLiteral("real-long-session-live-3-stopped.png")));

    QStringList all;
    for (int i = 0; i < kSentences; ++i)
        all << keywordsOf(i);
    const QStringList missing = missingKeywords(all, record);
    std::printf("[ FIGURE ] record: %lld of %lld keywords, missed: %s; session %lld ms\n",
        static_cast<long long>(all.size() - missing.size()), static_cast<long long>(all.size()),
        missing.isEmpty() ? "none" : qPrintable(missing.join(u' ')), static_cast<long long>(session.elapsed()));
    std::printf("[ FIGURE ] live text before the stop: %s\n", qPrintable(liveText.simplified().left(600)));
    std::fflush(stdout);
    EXPECT_LE(double(missing.size()), kMisheardShareAtMost * double(all.size())) << record.toStdString();
    // Nothing is heard twice: no keyword comes back more often than the six
    // sentences say it (the stop once repeated the meeting's last words,
    // "...the Spring campaign. in campaign.").
    const QStringList recordWords = wordsOf(record);
    QStringList spokenWords;
    for (int i = 0; i < kSentences; ++i)
        spokenWords << wordsOf(sentence(i).value(QStringLiteral("text")).toString());
    for (const QString& keyword : all)
        EXPECT_LE(recordWords.count(keyword), spokenWords.count(keyword)) << keyword.toStdString() << " in\n"
                                                                          << record.toStdString();
    // The first part before the second.
    const qsizetype firstAt = recordWords.indexOf(QStringLiteral("warehouse"));
    const qsizetype secondAt = recordWords.indexOf(QStringLiteral("campaign"));
    if (firstAt >= 0 && secondAt >= 0) {
        EXPECT_LT(firstAt, secondAt) << record.toStdString();
    }
}

// The text bare whisper-cli writes for `audio` with `model` with its own
// options, the language aside.
QString bareWhisperCliText(const QString& audio, const QString& model, const QString& outputBase)
{
    QString output;
    EXPECT_TRUE(runTool(QDir::home().filePath(QStringLiteral(".local/bin/whisper-cli")),
        { QStringLiteral("-m"), model, QStringLiteral("-f"), audio, QStringLiteral("-l"), QStringLiteral("en"),
            QStringLiteral("-t"), QStringLiteral("2"), QStringLiteral("-otxt"), QStringLiteral("-of"), outputBase },
        300000, &output))
        << output.toStdString();
    return readAll(outputBase + QStringLiteral(".txt"));
}

// A record's transcript: its raw section.
QString rawSectionOf(const QString& record)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto parsed = MarkdownRecord::parse(record, QUuid::createUuid(), now, now);
    EXPECT_TRUE(parsed.has_value()) << record.toStdString();
    return parsed ? parsed->rawText() : QString();
}

// The words of `text` beyond what was heard: each word counts as heard as
// often as the one of `heard` that holds it most often.
QStringList wordsBeyond(const QString& text, const QStringList& heard)
{
    QHash<QString, int> most;
    for (const QString& one : heard) {
        QHash<QString, int> counts;
        for (const QString& word : wordsOf(one))
            ++counts[word];
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            most[it.key()] = std::max(most.value(it.key()), it.value());
    }
    QHash<QString, int> used;
    QStringList beyond;
    for (const QString& word : wordsOf(text))
        if (++used[word] > most.value(word))
            beyond << word;
    return beyond;
}

// Every phrase of two to eight words that `words` holds twice in a row.
QStringList doubledPhrases(const QStringList& words)
{
    QStringList doubles;
    for (qsizetype n = 2; n <= 8; ++n)
        for (qsizetype i = 0; i + 2 * n <= words.size(); ++i)
            if (words.mid(i, n) == words.mid(i + n, n))
                doubles << words.mid(i, n).join(u' ');
    return doubles;
}

// One recognised live segment: the text the engine gave and the text
// published for it (the engine's, less a repeat of the segment before).
struct PublishedSegment {
    QString engine;
    QString published;
};

// A session's recognised segments in order, from its folder: the manifest's
// records, and the journal's where they are newer.
QList<PublishedSegment> publishedSegments(const QString& directory)
{
    QJsonArray records = readJson(QDir(directory).filePath(LongSessionTranscriptStore::manifestFileName()))
                             .object()
                             .value(QStringLiteral("segments"))
                             .toArray();
    const QString journal = readAll(QDir(directory).filePath(LongSessionTranscriptStore::segmentJournalFileName()));
    for (const QString& line : journal.split(u'\n', Qt::SkipEmptyParts))
        if (const QJsonValue segment = QJsonDocument::fromJson(line.toUtf8()).object().value(QStringLiteral("segment"));
            segment.isObject())
            records.append(segment);
    QMap<int, PublishedSegment> byIndex;
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        const int index = record.value(QStringLiteral("index")).toInt();
        if (record.value(QStringLiteral("status")).toString() != u"completed") {
            byIndex.remove(index);
            continue;
        }
        const QString engine = record.value(QStringLiteral("text")).toString();
        byIndex.insert(index, { engine, record.value(QStringLiteral("revisedText")).toString(engine) });
    }
    return byIndex.values();
}

// Whether a text holds a quotation mark; an apostrophe between two ASCII
// letters ("I'm") is part of a word.
bool holdsQuote(const QString& text)
{
    static const QRegularExpression kQuote(QStringLiteral(
        "[\"\u201C\u201D\u2018\u300C\u300D\u300E\u300F\u300A\u300B\u3008\u3009]|(?<![A-Za-z])['\u2019]|['\u2019](?![A-Za-z])"));
    return text.contains(kQuote);
}

// A phrase of two to seven words that ends one published segment and opens
// the next, told apart by whether the join is one the overlap rule may
// mend: no quotation mark in either text and no number in the phrase.
struct JoinDoubles {
    QStringList mendable;
    QStringList others;
};

JoinDoubles doublesAtJoins(const QList<PublishedSegment>& segments)
{
    static const QRegularExpression kDigit(QStringLiteral("[0-9]"));
    JoinDoubles doubles;
    for (qsizetype i = 1; i < segments.size(); ++i) {
        const QStringList tail = wordsOf(segments[i - 1].published);
        const QStringList head = wordsOf(segments[i].published);
        for (qsizetype n = std::min<qsizetype>({ 7, tail.size(), head.size() }); n >= 2; --n) {
            if (tail.last(n) != head.first(n))
                continue;
            const QString phrase = head.first(n).join(u' ');
            const bool mendable = !holdsQuote(segments[i - 1].published) && !holdsQuote(segments[i].engine)
                && !phrase.contains(kDigit);
            (mendable ? doubles.mendable : doubles.others) << phrase;
            break;
        }
    }
    return doubles;
}

// Long sessions beside bare whisper-cli on the same audio with the same
// model (tiny). Silence, a 20 s pause in a meeting and the 5 s between its
// last word and the stop, adds no word that neither the speakers said nor
// whisper-cli heard: Whisper writes "you" for silence, or the prompt's last
// words again. Continuous talk (pauses of 0.15 to 0.4 s, so every segment is
// cut at 8 s and carries 1 s of the one before) holds no phrase of two or
// more words twice at a join of two segments where the overlap rule may
// mend it; a quotation mark Whisper wrote in either text keeps it.
class RealLongSessionWords : public RealLongSessionOnTheDesktop {
protected:
    // A file of the speech peer's, and its sentences.
    QJsonArray sentencesOf(const QString& manifest)
    {
        const QString path = peerFile(QStringLiteral("speech/") + manifest);
        return path.isEmpty() ? QJsonArray() : readJson(path).object().value(QStringLiteral("sentences")).toArray();
    }

    // `to` made of `from`'s stretch between two times in seconds, with `after`
    // seconds of silence behind it.
    QString piece(const QString& from, const QString& name, double start, double end, double after)
    {
        const QString to = QDir(workDir).filePath(name);
        EXPECT_TRUE(runTool(QStringLiteral("sox"),
            { from, to, QStringLiteral("trim"), QString::number(start, 'f', 4),
                QStringLiteral("=") + QString::number(end, 'f', 4), QStringLiteral("pad"), QStringLiteral("0"),
                QString::number(after, 'f', 3) }))
            << from.toStdString();
        return to;
    }

    QString joined(const QStringList& pieces, const QString& name)
    {
        const QString to = QDir(workDir).filePath(name);
        EXPECT_TRUE(runTool(QStringLiteral("sox"), QStringList(pieces) << to)) << name.toStdString();
        return to;
    }

    // `audio` played into a new session, stopped as it ends; `raw` is the
    // record's transcript, which holds all but a sixth of `keywords` at most,
    // `directory` the session's folder.
    void recordSession(const QString& audio, const QStringList& keywords, QString& raw, const QString& screenshot,
        QString& directory)
    {
        QElapsedTimer session;
        ASSERT_NO_FATAL_FAILURE(startRecording(directory, session));
        ASSERT_NO_FATAL_FAILURE(play(audio));
        QString record;
        ASSERT_NO_FATAL_FAILURE(stopAndReadRecord(keywords, record, screenshot));
        raw = rawSectionOf(record);
        const QStringList missing = missingKeywords(keywords, raw);
        std::printf("[ FIGURE ] %s: %lld of %lld keywords, missed: %s; session %lld ms\n",
            qPrintable(QFileInfo(audio).baseName()), static_cast<long long>(keywords.size() - missing.size()),
            static_cast<long long>(keywords.size()), missing.isEmpty() ? "none" : qPrintable(missing.join(u' ')),
            static_cast<long long>(session.elapsed()));
        std::fflush(stdout);
        // The record is no empty one: the speech was heard.
        EXPECT_LE(double(missing.size()), double(keywords.size()) / 6) << raw.toStdString();
    }
};

TEST_F(RealLongSessionWords, SilenceInAMeetingAndBeforeItsStopAddsNoWord)
{
    constexpr int kBeforePause = 3;
    constexpr int kSentences = 6;
    ASSERT_NO_FATAL_FAILURE(installConvertedModel(QStringLiteral("ggml-tiny.bin")));
    const QJsonArray sentences = sentencesOf(QStringLiteral("meeting.json"));
    const QString meeting = peerFile(QStringLiteral("speech/meeting.wav"));
    ASSERT_GT(sentences.size(), kSentences);
    ASSERT_FALSE(meeting.isEmpty());
    const auto at = [&](int i, const char* key) { return sentences.at(i).toObject().value(QLatin1String(key)).toDouble(); };
    const QString audio = joined({ piece(meeting, QStringLiteral("before-pause.wav"), 0, at(kBeforePause - 1, "end"), 20),
                                     piece(meeting, QStringLiteral("after-pause.wav"), at(kBeforePause, "start"),
                                         at(kSentences - 1, "end"), 5) },
        QStringLiteral("paused-meeting.wav"));
    QString spoken;
    QStringList keywords;
    for (int i = 0; i < kSentences; ++i) {
        spoken += sentences.at(i).toObject().value(QStringLiteral("text")).toString() + u' ';
        keywords << stringsOf(sentences.at(i).toObject().value(QStringLiteral("keywords")));
    }

    QString raw;
    QString directory;
    ASSERT_NO_FATAL_FAILURE(recordSession(
        audio, keywords, raw, QStringLiteral("real-long-session-live-paused-meeting.png"), directory));
    const QString bare = bareWhisperCliText(
        audio, peerFile(QStringLiteral("whisper/ggml-tiny.bin")), QDir(workDir).filePath(QStringLiteral("paused-meeting")));
    const QStringList beyond = wordsBeyond(raw, { spoken, bare });
    std::printf("[ FIGURE ] paused meeting: %lld words added to the record beyond the speech and whisper-cli's "
                "text: %s\n[ FIGURE ] record: %s\n[ FIGURE ] whisper-cli: %s\n",
        static_cast<long long>(beyond.size()), qPrintable(beyond.join(u' ')), qPrintable(raw.simplified()),
        qPrintable(bare.simplified()));
    std::fflush(stdout);
    EXPECT_TRUE(beyond.isEmpty()) << "record: " << raw.toStdString() << "\nwhisper-cli: " << bare.toStdString();
}

TEST_F(RealLongSessionWords, ContinuousTalkHoldsNoPhraseTwiceAtItsJoins)
{
    constexpr int kFirst = 5;
    constexpr int kSentences = 36;
    const double pauses[] = { 0.15, 0.3, 0.4, 0.2, 0.35, 0.25 };
    ASSERT_NO_FATAL_FAILURE(installConvertedModel(QStringLiteral("ggml-tiny.bin")));
    const QJsonArray sentences = sentencesOf(QStringLiteral("lecture.json"));
    const QString lecture = peerFile(QStringLiteral("speech/lecture.wav"));
    ASSERT_GE(sentences.size(), kFirst + kSentences);
    ASSERT_FALSE(lecture.isEmpty());
    QStringList pieces;
    QStringList keywords;
    for (int i = 0; i < kSentences; ++i) {
        const QJsonObject sentence = sentences.at(kFirst + i).toObject();
        pieces << piece(lecture, QStringLiteral("talk-%1.wav").arg(i), sentence.value(QStringLiteral("start")).toDouble(),
            sentence.value(QStringLiteral("end")).toDouble(), i + 1 < kSentences ? pauses[i % std::size(pauses)] : 1.0);
        const QString text = sentence.value(QStringLiteral("text")).toString();
        // The lecture names no keywords: its longer words stand in.
        for (const QString& word : wordsOf(text))
            if (word.size() >= 6)
                keywords << word;
    }
    const QString audio = joined(pieces, QStringLiteral("continuous-talk.wav"));

    QString raw;
    QString directory;
    ASSERT_NO_FATAL_FAILURE(recordSession(
        audio, keywords, raw, QStringLiteral("real-long-session-live-continuous-talk.png"), directory));
    const QString bare = bareWhisperCliText(audio, peerFile(QStringLiteral("whisper/ggml-tiny.bin")),
        QDir(workDir).filePath(QStringLiteral("continuous-talk")));
    const QList<PublishedSegment> segments = publishedSegments(directory);
    const JoinDoubles doubles = doublesAtJoins(segments);
    std::printf("[ FIGURE ] continuous talk: %lld segments, %lld words; phrases twice at a join: %lld the rule "
                "covers (%s), %lld beside a quotation mark or number (%s); in the whole record %lld, whisper-cli's "
                "text %lld\n[ FIGURE ] record: %s\n",
        static_cast<long long>(segments.size()), static_cast<long long>(wordsOf(raw).size()),
        static_cast<long long>(doubles.mendable.size()), qPrintable(doubles.mendable.join(QStringLiteral(" | "))),
        static_cast<long long>(doubles.others.size()), qPrintable(doubles.others.join(QStringLiteral(" | "))),
        static_cast<long long>(doubledPhrases(wordsOf(raw)).size()),
        static_cast<long long>(doubledPhrases(wordsOf(bare)).size()), qPrintable(raw.simplified()));
    std::fflush(stdout);
    // The recording was cut in its speech, and the cuts were recognised.
    EXPECT_GE(segments.size(), 10) << "segments in " << directory.toStdString();
    EXPECT_TRUE(doubles.mendable.isEmpty()) << "record: " << raw.toStdString();
}

// The peers the runs need, checked before a desktop is started for them.
void expectPeers()
{
    for (const char* file : { "whisper/ggml-tiny.bin", "whisper/ggml-base.bin", "speech/clips.json",
             "speech/meeting.json", "speech/meeting.wav", "speech/lecture.json", "speech/lecture.wav" })
        EXPECT_FALSE(realPeerFile(QString::fromLatin1(file)).isEmpty())
            << realPeersDirectory().toStdString() << '/' << file << " is missing; run " << kPrepare.toStdString();
}

// The desktop's tools that are missing here (the run skips), or empty.
QString missingDesktopTool()
{
    for (const char* tool :
        { "trayer", "pulseaudio", "pactl", "paplay", "parec", "sox", "espeak-ng", "xdotool", "zenity" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool);
    return {};
}

// Fails where whisper.cpp or a peer is missing; otherwise tells the run
// inside where whisper.cpp is.
void expectWhisperAndPeers()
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

TEST(RealShortDictationRun, DictatesSpokenSentencesThroughTheShortcutOnAPrivateX11Desktop)
{
    REAL_SPEECH_RUN_NEEDS_ITS_PEERS();
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("RealShortDictation.*"), 2, 300000);
}

TEST(RealChineseDictationRun, DictatesMandarinInTheChosenScriptOnAPrivateX11Desktop)
{
    REAL_SPEECH_RUN_NEEDS_ITS_PEERS();
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("RealChineseDictation.*"), 1, 240000);
}

TEST(RealLongSessionWordsRun, RecordsSilenceAndContinuousTalkOnAPrivateX11Desktop)
{
    REAL_SPEECH_RUN_NEEDS_ITS_PEERS();
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("RealLongSessionWords.*"), 2, 600000);
}

TEST(RealLongSessionRun, RecordsASpokenMeetingOnAPrivateX11Desktop)
{
    REAL_SPEECH_RUN_NEEDS_ITS_PEERS();
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("RealLongSession.*"), 1, 300000);
}

} // namespace
} // namespace velmora::test
