// Past records found again in the built application on a private X11
// desktop, made the way a person makes them: a recording started from the
// home page and spoken into the virtual microphone, and an audio file
// imported through the file chooser, both recognised by a whisper-server
// stand-in. Back home, the two are listed under today; Ctrl+F and a word
// only one of them holds narrow the list to that one, and a click on it
// opens it with the transcript that its Markdown record holds too.
//
// The pointer finds what it clicks through the application's accessibility
// tree, as a screen reader would see it.

#include "VelmoraTrovik/applive/ApplicationLiveSupport.h"

#include "VelmoraTrovik/workbench/history/LongSessionHistoryTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFrameTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionImportTexts.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchTexts.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

const QString kSpoken = QStringLiteral("The harbour committee approved the new ferry timetable.");
const QString kImported = QStringLiteral("The lecture on glaciers begins with the last ice age.");
// What shows of each on a card and a page; the query only the import holds.
const QString kSpokenWords = QStringLiteral("new ferry timetable");
const QString kImportedWords = QStringLiteral("lecture on glaciers");
const QString kQuery = QStringLiteral("glaciers");

class HistoryOnTheDesktop : public HomeOnTheDesktop {
protected:
    // The showing text of the application that holds `words`, once there.
    AtspiElementRef waitForText(const QString& words, int timeoutMs = kWaitTimeoutMs)
    {
        AtspiElementRef found;
        waitUntil([&] { return (found = showingTextWith(pid(), words)) != nullptr; }, timeoutMs);
        return found;
    }

    // A showing element of the application whose name holds `words`: a
    // label reads as its text.
    AtspiElementRef labelWith(const QString& words)
    {
        return findShowing(application(pid()),
            [&](const AtspiElement& element) { return element.name().value_or(QString()).contains(words); });
    }

    // The one Markdown record below the records root that holds `words`.
    QString waitForRecord(const QString& words)
    {
        QStringList records;
        waitUntil([&] {
            records = markdownRecordsWith(recordsRoot, words);
            return !records.isEmpty();
        }, 60000);
        EXPECT_EQ(records.size(), 1) << words.toStdString() << "\n" << records.join(u'\n').toStdString();
        return records.value(0);
    }

    void goHome()
    {
        ASSERT_NO_FATAL_FAILURE(click(LongSessionFrameTexts::backToHome(kEnglish), kButton));
        ASSERT_TRUE(waitUntil([&] { return element(LongSessionHomeTexts::recordCardTitle(kEnglish), kButton) != nullptr; }))
            << "the home page with its record card\n" << app.output().toStdString();
    }

    // The element that has the keyboard focus.
    AtspiElementRef focused()
    {
        return findShowing(application(pid()), [](const AtspiElement& element) { return element.isFocused(); });
    }

    QString tree()
    {
        QString out;
        describeShowing(application(pid()), out);
        return out;
    }
};

TEST_F(HistoryOnTheDesktop, ARecordingAndAnImportOfTodayAreListedAtHomeASearchNarrowsThemAndAClickOpensOne)
{
    // Each session starts its own server, which counts its launches in its
    // record folder: the recording's hears the spoken sentence in every
    // slice, the import's the lecture.
    const QString serverLog = QDir(workDir).filePath(QStringLiteral("whisper-server"));
    ASSERT_TRUE(QDir(serverLog).removeRecursively() && QDir().mkpath(serverLog));
    ASSERT_NO_FATAL_FAILURE(installModel(QByteArrayLiteral("record=") + QFile::encodeName(serverLog)
        + QByteArrayLiteral("\nlaunch=1\n") + answer(kSpoken.toUtf8().constData())
        + QByteArrayLiteral("launch=2\n") + answer(kImported.toUtf8().constData())));
    const QString lecture = QDir(workDir).filePath(QStringLiteral("glacier lecture.wav"));
    ASSERT_TRUE(runTool(QStringLiteral("espeak-ng"), { QStringLiteral("-w"), lecture, kImported }));
    ASSERT_NO_FATAL_FAILURE(openHome());

    // A recording from the home page: the record card, Return in its
    // dialog, a sentence into the microphone, then the stop button.
    const AtspiElementRef recordCard = element(LongSessionHomeTexts::recordCardTitle(kEnglish), kButton);
    ASSERT_TRUE(recordCard);
    ASSERT_TRUE(clickOn(recordCard));
    // Return belongs to the dialog's start button once it has the focus.
    ASSERT_TRUE(waitUntil([&] {
        const AtspiElementRef start = focused();
        return element(LongSessionHomeTexts::dialogTitle(kEnglish)) && start
            && start->name() == LongSessionHomeTexts::startRecording(kEnglish) && !start->isSameElement(*recordCard);
    })) << tree().toStdString();
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return element(QStringLiteral("Stop recording"), kButton) != nullptr; }, 30000))
        << app.output().toStdString();
    ASSERT_NO_FATAL_FAILURE(speak(QStringLiteral("spoken.wav"), kSpoken));
    ASSERT_TRUE(waitForText(kSpokenWords, 60000)) << app.output().toStdString();
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("Stop recording"), kButton));
    const QString spokenRecord = waitForRecord(kSpokenWords);
    ASSERT_FALSE(spokenRecord.isEmpty()) << app.output().toStdString();
    // The record can be on disk while the session still stops; the page
    // lays itself out again when it has, and a click before lands beside
    // the button it aimed at.
    ASSERT_TRUE(app.waitForState(states::longSessionCompleted)) << app.story();
    waitForQuietScreen();
    saveDesktopScreenshot(QStringLiteral("history-road-1-recorded.png"));
    ASSERT_NO_FATAL_FAILURE(goHome());

    // An import: the import card, the file chooser of its zone, the path
    // typed, and Return on the page.
    ASSERT_NO_FATAL_FAILURE(click(LongSessionHomeTexts::importCardTitle(kEnglish), kButton));
    ASSERT_NO_FATAL_FAILURE(click(LongSessionImportTexts::zoneTitleEmpty(kEnglish)));
    // The chooser's name field takes the typed path.
    ASSERT_TRUE(waitUntil([&] {
        const AtspiElementRef field = focused();
        return (element({}, QStringLiteral("file chooser")) || element({}, QStringLiteral("dialog"))) && field
            && field->acceptsTextInput();
    })) << tree().toStdString();
    ASSERT_TRUE(xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), lecture }));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    // Staged, with the chooser gone and the page holding the focus again.
    ASSERT_TRUE(waitUntil([&] {
        const AtspiElementRef page = focused();
        return element(QFileInfo(lecture).fileName()) && !element({}, QStringLiteral("file chooser"))
            && !element({}, QStringLiteral("dialog")) && page && !page->acceptsTextInput();
    })) << "the chosen file is staged\n" << tree().toStdString();
    ASSERT_TRUE(key(QStringLiteral("Return")));
    const QString importedRecord = waitForRecord(kImportedWords);
    ASSERT_FALSE(importedRecord.isEmpty()) << app.output().toStdString();
    ASSERT_TRUE(waitForText(kImportedWords)) << app.output().toStdString();
    saveDesktopScreenshot(QStringLiteral("history-road-2-imported.png"));
    EXPECT_TRUE(markdownRecordsWith(recordsRoot, kSpokenWords) == QStringList { spokenRecord })
        << "each record holds its own text";
    ASSERT_NO_FATAL_FAILURE(goHome());

    // Home lists both under today.
    AtspiElementRef today, spokenCard, importedCard;
    const bool listed = waitUntil([&] {
        today = findShowing(application(pid()), [](const AtspiElement& e) {
            return e.name().value_or(QString()).startsWith(QStringLiteral("Today · "));
        });
        spokenCard = labelWith(kSpokenWords);
        importedCard = labelWith(kImportedWords);
        return today && spokenCard && importedCard;
    });
    saveDesktopScreenshot(QStringLiteral("history-road-3-home.png"));
    ASSERT_TRUE(listed) << tree().toStdString();
    const int todayTop = today->screenExtents().value_or(QRect()).top();
    EXPECT_GT(spokenCard->screenExtents().value_or(QRect()).top(), todayTop);
    EXPECT_GT(importedCard->screenExtents().value_or(QRect()).top(), todayTop);

    // Ctrl+F focuses the search field; a word only the import holds leaves
    // its card alone in the list.
    ASSERT_TRUE(key(QStringLiteral("ctrl+f")));
    AtspiElementRef search;
    ASSERT_TRUE(waitUntil([&] {
        search = element(LongSessionHistoryTexts::search(kEnglish), QStringLiteral("text"));
        return search && search->isFocused();
    })) << tree().toStdString();
    ASSERT_TRUE(xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), kQuery }));
    const bool narrowed = waitUntil([&] {
        return search->text() == kQuery && !labelWith(kSpokenWords) && (importedCard = labelWith(kImportedWords));
    });
    saveDesktopScreenshot(QStringLiteral("history-road-4-search.png"));
    ASSERT_TRUE(narrowed) << tree().toStdString();

    // A click on the card opens the import with its transcript, the text
    // its Markdown record holds.
    const test::AppState beforeOpen = app.state();
    ASSERT_TRUE(clickOn(importedCard));
    ASSERT_TRUE(app.waitForState(states::recordOpenedAfter(beforeOpen))) << app.story();
    AtspiElementRef transcript;
    const bool opened = waitUntil([&] {
        transcript = showingTextWith(pid(), kImportedWords);
        return transcript && !element(LongSessionHomeTexts::recordCardTitle(kEnglish), kButton);
    });
    saveDesktopScreenshot(QStringLiteral("history-road-5-opened.png"));
    ASSERT_TRUE(opened) << tree().toStdString();
    const QString shown = transcript->text().value_or(QString()).trimmed();
    EXPECT_EQ(shown, kImported);
    EXPECT_TRUE(readAll(importedRecord).contains(shown)) << readAll(importedRecord).toStdString();

    // Back home, the button beside the list's heading leads to the history
    // page and its calendar.
    ASSERT_NO_FATAL_FAILURE(goHome());
    ASSERT_NO_FATAL_FAILURE(click(WorkbenchTexts::openHistory(kEnglish), kButton));
    AtspiElementRef todayCell;
    const bool calendarShown = waitUntil([&] {
        todayCell = findShowing(application(pid()), [](const AtspiElement& e) {
            return e.roleName() == kButton
                && e.name().value_or(QString()).startsWith(QStringLiteral("Today · "));
        });
        return todayCell && element(LongSessionHistoryTexts::legend(kEnglish))
            && !element(LongSessionHomeTexts::recordCardTitle(kEnglish), kButton);
    });
    saveDesktopScreenshot(QStringLiteral("history-road-6-calendar.png"));
    ASSERT_TRUE(calendarShown) << tree().toStdString();

    // Today's cell in the calendar: the list clears the search and shows
    // the day; a click on the recording's card opens it.
    ASSERT_TRUE(clickOn(todayCell));
    AtspiElementRef spokenOnPage;
    const bool dayShown = waitUntil([&] { return (spokenOnPage = labelWith(kSpokenWords)) != nullptr; });
    saveDesktopScreenshot(QStringLiteral("history-road-7-day.png"));
    ASSERT_TRUE(dayShown) << tree().toStdString();
    ASSERT_TRUE(clickOn(spokenOnPage));
    const bool spokenOpened = waitUntil([&] {
        transcript = showingTextWith(pid(), kSpokenWords);
        return transcript && !element(LongSessionHistoryTexts::legend(kEnglish));
    });
    saveDesktopScreenshot(QStringLiteral("history-road-8-opened-from-calendar.png"));
    ASSERT_TRUE(spokenOpened) << tree().toStdString();
    EXPECT_TRUE(readAll(spokenRecord).contains(transcript->text().value_or(QString()).trimmed()))
        << readAll(spokenRecord).toStdString();
}

TEST(HistoryOnTheDesktopRun, FindsTheRecordsItMadeOnAPrivateX11Desktop)
{
    for (const char* tool : { "trayer", "pulseaudio", "pactl", "paplay", "parec", "espeak-ng", "xdotool" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("HistoryOnTheDesktop.*"), 1, 300000);
}

} // namespace
} // namespace velmora::test
