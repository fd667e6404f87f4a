#include "VelmoraTrovik/workbench/WorkbenchOutsideEditTestSupport.h"

#include "VelmoraTrovik/settingsui/SettingsBindings.h"

#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace velmora::test {

namespace {

inline const QString kTyped = QStringLiteral("Typedword.");
inline const QString kTheirs = QStringLiteral("Outside paragraph.");

// How the person merges by hand, on the refused page, their words (the
// editor) with what another program added (the file box): the draft they
// leave with, made of the two; `merges` whether it holds both sides.
struct HandMerge {
    std::string name;
    std::function<QString(const QString& words, const QString& file)> draft;
    bool merges;
    // The other program also changed a line of the transcript.
    bool changesLine = false;
};

std::vector<HandMerge> handMerges()
{
    return {
        { "theirParagraphPastedAfterTheWords",
            [](const QString& words, const QString&) { return words + QStringLiteral("\n\n") + kTheirs; },
            true },
        { "theirParagraphPastedBeforeTheWords",
            [](const QString& words, const QString&) { return kTheirs + QStringLiteral("\n\n") + words; }, true },
        { "theirParagraphPastedBetweenTheWordsOnALineOfItsOwn",
            [](const QString& words, const QString&) {
                QString merged = words;
                merged.insert(merged.indexOf(QStringLiteral("The budget")), kTheirs + u'\n');
                return merged;
            },
            true },
        { "theirParagraphPastedInsideTheWordsLine",
            [](const QString& words, const QString&) {
                QString merged = words;
                merged.insert(merged.indexOf(QStringLiteral("The budget")), kTheirs + u' ');
                return merged;
            },
            true },
        { "theWordsPastedIntoTheFilesText",
            [](const QString&, const QString& file) {
                QString merged = file;
                merged.insert(merged.indexOf(QStringLiteral("We agreed")), kTyped + QStringLiteral("\n\n"));
                return merged;
            },
            true },
        // Typing on without their paragraph is no merge: still turned down.
        { "wordsTypedOnWithoutTheirParagraph",
            [](const QString& words, const QString&) { return words + QStringLiteral(" More words."); }, false },
        // Their change of a line is taken into the person's line too.
        { "theirChangedLineTakenWithTheirParagraph",
            [](const QString& words, const QString&) {
                return QString(words).replace(QStringLiteral("end of the month"), QStringLiteral("first of next month"))
                    + QStringLiteral("\n\n") + kTheirs;
            },
            true, true },
        // Their paragraph without their changed line is no merge.
        { "theirChangedLineLeftOut",
            [](const QString& words, const QString&) { return words + QStringLiteral("\n\n") + kTheirs; }, false,
            true },
    };
}

void PrintTo(const HandMerge& merge, std::ostream* out)
{
    *out << merge.name;
}

std::string handMergeName(const ::testing::TestParamInfo<HandMerge>& info)
{
    return info.param.name;
}

} // namespace

// The person types into a record while another program adds a paragraph
// to it; the page turns the words down and shows the file's version. The
// person then makes the draft hold both sides by hand, in their own order:
// the next leave writes it, the refusal ends, and the next edit saves as
// any other, the record's card showing it.
class WorkbenchRefusedHandMergeTest : public WorkbenchRefusedSaveTest,
                                      public ::testing::WithParamInterface<HandMerge> {
protected:
    // The record written, opened, typed into and saved over by another
    // program until the page turns the words down; `record` is its file.
    void refuse(const Store& store, QString& record, bool changesLine = false)
    {
        showWithRefusalsTold();
        ASSERT_NO_FATAL_FAILURE(writeRecordByLeaving(store, record));
        readRecordsBackOnTheWaysIn();
        openInView(store);
        view->state().update([](Fields& f) { f.rawEditorFocused = true; });
        settle();
        typeInView(kTyped + u' ' + fields().rawEditDraft);
        QString text = fileText(record);
        text.insert(text.indexOf(QStringLiteral("We agreed")), kTheirs + QStringLiteral("\n\n"));
        if (changesLine)
            text.replace(QStringLiteral("end of the month"), QStringLiteral("first of next month"));
        ASSERT_NO_FATAL_FAILURE(saveOutside(record, text, OutsideSave::inPlace));
        ASSERT_NO_FATAL_FAILURE(waitUntilThePageSays(conflict()));
    }
    QString conflict() const { return Error(RecordLibraryError::conflict()).message(settings->appLanguage()); }
    // The text the record's card on home shows.
    std::optional<QString> cardPreview(const Store& store) const
    {
        const QString directory = CanonicalPath::standardized(store.directory());
        for (const auto& row : viewModel.history().historyItems()) {
            if (CanonicalPath::standardized(row.directory) == directory)
                return row.preview;
        }
        return std::nullopt;
    }
    // Until the record's card on home begins with `words`.
    void waitUntilTheCardShows(const Store& store, const QString& words)
    {
        EXPECT_TRUE(waitUntil([&] {
            pump();
            return cardPreview(store).value_or(QString()).startsWith(words);
        })) << cardPreview(store).value_or(QStringLiteral("(no card)")).toStdString();
    }
};

TEST_P(WorkbenchRefusedHandMergeTest, aDraftHoldingBothSidesIsWrittenAtTheNextLeaveAndTheNextEditSaves)
{
    const HandMerge& c = GetParam();
    const Store store = meetingWithInsights();
    QString record;
    ASSERT_NO_FATAL_FAILURE(refuse(store, record, c.changesLine));
    ASSERT_NO_FATAL_FAILURE(backToHome());
    openFromCard(store);
    ASSERT_TRUE(fields().refusingFileVersion) << "the page does not show the file's version";
    const QString merged = c.draft(fields().rawEditDraft, fields().refusingFileVersion->rawText);
    typeInView(merged);
    ASSERT_NO_FATAL_FAILURE(backToHome());

    const QString written = fileText(record);
    EXPECT_TRUE(written.contains(kTheirs)) << written.toStdString();
    if (c.changesLine) {
        EXPECT_TRUE(written.contains(QStringLiteral("first of next month"))) << written.toStdString();
    }
    if (!c.merges) {
        EXPECT_FALSE(written.contains(kTyped)) << written.toStdString();
        EXPECT_EQ(cardNotice(store), std::optional(conflict()));
        return;
    }
    EXPECT_TRUE(written.contains(kTyped)) << written.toStdString();
    EXPECT_EQ(cardNotice(store), std::nullopt) << "the card still says the refusal";

    openFromCard(store);
    EXPECT_FALSE(fields().refusingFileVersion);
    EXPECT_NE(viewModel.rawEditError(), std::optional(conflict()));
    typeInView(QStringLiteral("Afterword. ") + fields().rawEditDraft);
    ASSERT_NO_FATAL_FAILURE(backToHome());
    EXPECT_TRUE(fileText(record).contains(QStringLiteral("Afterword."))) << fileText(record).toStdString();
    EXPECT_TRUE(fileText(record).contains(kTheirs));
    EXPECT_EQ(cardNotice(store), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Merges, WorkbenchRefusedHandMergeTest, ::testing::ValuesIn(handMerges()), handMergeName);

// Once the words of a refused record reach its file, the record's card on
// home shows them, and goes on following every write after: left at once,
// opened again, and after the application started again.
class WorkbenchRefusedCardTest : public WorkbenchRefusedHandMergeTest {};

TEST_F(WorkbenchRefusedCardTest, theCardOfARefusedRecordShowsWhatEachWriteThatGoesThroughSaved)
{
    // No summary: the card shows the record's transcript.
    const Store store = meetingWithInsights();
    ASSERT_TRUE(store.updateManifest([](Manifest& m) -> Result<Store::ManifestChange> {
        m.insights->summary.reset();
        return Store::ManifestChange::write;
    }));
    QString record;
    ASSERT_NO_FATAL_FAILURE(refuse(store, record));
    ASSERT_NO_FATAL_FAILURE(backToHome());
    openFromCard(store);
    ASSERT_TRUE(fields().refusingFileVersion);
    typeInView(fields().rawEditDraft + QStringLiteral("\n\n") + kTheirs);
    ASSERT_NO_FATAL_FAILURE(backToHome());
    ASSERT_TRUE(fileText(record).contains(kTyped)) << fileText(record).toStdString();
    SCOPED_TRACE("the merge written");
    waitUntilTheCardShows(store, kTyped);

    const auto editAndLeave = [&](const QString& word) {
        openFromCard(store);
        typeInView(word + u' ' + fields().rawEditDraft);
        backToHome();
        EXPECT_TRUE(fileText(record).contains(word)) << fileText(record).toStdString();
    };
    {
        SCOPED_TRACE("the next edit");
        editAndLeave(QStringLiteral("Afterword."));
        waitUntilTheCardShows(store, QStringLiteral("Afterword."));
    }
    {
        SCOPED_TRACE("after a restart");
        ASSERT_NO_FATAL_FAILURE(restart());
        waitUntilTheCardShows(store, QStringLiteral("Afterword."));
        editAndLeave(QStringLiteral("Restartword."));
        waitUntilTheCardShows(store, QStringLiteral("Restartword."));
    }
}

// The refused page as a keyboard and a screen reader meet it: the file box
// is named, each way out says what it does (in each interface language),
// Tab goes from the file box through both ways out and reaches "Back to
// home", and Escape leaves the page as that button does.
TEST_F(WorkbenchRefusedCardTest, theRefusedPageIsNamedReachedByTheKeyboardAndLeftByEscape)
{
    const Store store = meetingWithInsights();
    QString record;
    ASSERT_NO_FATAL_FAILURE(refuse(store, record));
    QPlainTextEdit* fileBox = panel().refusingFileText();
    QPushButton* copy = panel().saveWordsAsCopyButton();
    QPushButton* take = panel().takeFileVersionButton();
    // Opened in each interface language.
    for (const AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
        SCOPED_TRACE(toString(language).toStdString());
        ASSERT_NO_FATAL_FAILURE(backToHome());
        SettingsBindings::setAppLanguage(*settings, toString(language));
        openFromCard(store);
        ASSERT_TRUE(fields().refusingFileVersion);
        EXPECT_EQ(fileBox->accessibleName(), LongSessionRecordTexts::refusingFileTextName(language));
        EXPECT_EQ(copy->accessibleDescription(), LongSessionRecordTexts::saveWordsAsCopyDescription(language));
        EXPECT_EQ(take->accessibleDescription(), LongSessionRecordTexts::takeFileVersionDescription(language));
    }
    view->activateWindow();
    settle();

    // The focus chain as Tab walks it, from the file box on: both ways out,
    // then on to the rest of the window.
    QList<QWidget*> chain;
    for (QWidget* at = fileBox->nextInFocusChain(); at && at != fileBox; at = at->nextInFocusChain()) {
        if (at->isVisible() && at->isEnabled() && (at->focusPolicy() & Qt::TabFocus))
            chain.append(at);
    }
    ASSERT_GE(chain.size(), 2);
    EXPECT_EQ(chain[0], copy);
    EXPECT_EQ(chain[1], take);
    // "Back to home" takes the keyboard's focus from Tab.
    auto* back = view->findChild<QToolButton*>(QStringLiteral("workspace.back"));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->focusPolicy() & Qt::TabFocus) << "Back to home is not reached by Tab";

    fileBox->setFocus();
    QTest::keyClick(fileBox, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] {
        settle();
        return !viewDrafts().isLeaving() && navigation.page() == WorkbenchPage::home;
    })) << "Escape did not leave the refused page";
}

} // namespace velmora::test
