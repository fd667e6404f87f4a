// The built application on a private X11 desktop, recognising real English
// and Mandarin speech with whisper.cpp's own programs and a real Whisper
// model: the recording shortcut dictates spoken sentences into a GTK
// application's text entry. The speech is played into the virtual
// microphone of a headless sound server.

#include "VelmoraTrovik/realdesktoplive/RealSpeechDesktopLiveSupport.h"

#include "VelmoraBase/text/Transliteration.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdio>

namespace velmora::test {
namespace {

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

    // Every English sentence as recorded, and the first again at -40 dBFS
    // peak, as a microphone at arm's length gives it.
    struct Spoken {
        QJsonObject clip;
        std::optional<int> peakDbfs;
    };
    QList<Spoken> spoken;
    for (const QJsonValue& entry : clips)
        if (entry.toObject().value(QStringLiteral("voice")).toString() != kMandarinVoice)
            spoken.append({ entry.toObject(), std::nullopt });
    ASSERT_FALSE(spoken.isEmpty());
    spoken.append({ spoken.first().clip, -40 });

    int index = 0;
    for (const Spoken& sentence : spoken) {
        const QJsonObject& clip = sentence.clip;
        const QString id = clip.value(QStringLiteral("id")).toString()
            + (sentence.peakDbfs ? QStringLiteral("-at%1dbfs").arg(*sentence.peakDbfs) : QString());
        SCOPED_TRACE(id.toStdString());
        const QString file = peerFile(QStringLiteral("speech/") + clip.value(QStringLiteral("file")).toString());
        ASSERT_FALSE(file.isEmpty());
        const QString speech = padded(file, id + QStringLiteral(".wav"), 0.3, 0.8, sentence.peakDbfs);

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

} // namespace
} // namespace velmora::test
