#include "VelmoraTrovik/longsession/LongSessionCommands.h"

#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsessionflow/LongSessionFlowTestSupport.h"

#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "support/LongSessionOwnersFixture.h"
#include "support/WaitUntil.h"

#include <QDir>

#include <algorithm>

namespace velmora::test {

namespace {

QStringList directoriesOf(const QList<LongSessionHistoryRow>& items)
{
    QStringList directories;
    for (const LongSessionHistoryRow& item : items)
        directories.append(QDir::cleanPath(item.directory));
    std::sort(directories.begin(), directories.end());
    return directories;
}

// The window holds the coordinator only as its commands.
class LongSessionCommandsTest : public CoordinatorTest {
protected:
    LongSessionCommands& commands() { return *coordinator; }

    Store finishedSession(const QString& directory, const QString& text)
    {
        Store store = storeAt(directory);
        EXPECT_TRUE(
            store.create(utc(2026, 1, 2, 3), QStringLiteral("Work"), LongSessionAudioSource::microphone));
        EXPECT_TRUE(store.upsertSegments({ segment(0, text) }));
        EXPECT_TRUE(store.markTerminal(utc(2026, 1, 2, 3, 10), 600, 14, QStringLiteral("complete")));
        return store;
    }
};

// The history request lists the sessions of the long-session base folder,
// those written since the last listing included, and nothing from elsewhere.
TEST_F(LongSessionCommandsTest, TheHistoryRequestListsTheSessionsOfTheBaseFolderAsTheyAreNow)
{
    const Store first = finishedSession(newSessionDirectory(), QStringLiteral("First words."));
    (void)finishedSession(home.root() + QStringLiteral("/elsewhere/session"), QStringLiteral("Other words."));

    commands().requestHistoryCatalogLoad();
    ASSERT_TRUE(waitUntil([this] { return viewModel.history().historyItems().size() == 1; }));
    EXPECT_EQ(directoriesOf(viewModel.history().historyItems()),
        QStringList { QDir::cleanPath(first.directory()) });

    const Store second = finishedSession(newSessionDirectory(), QStringLiteral("Second words."));
    commands().requestHistoryCatalogLoad();
    ASSERT_TRUE(waitUntil([this] { return viewModel.history().historyItems().size() == 2; }));
    QStringList expected { QDir::cleanPath(first.directory()), QDir::cleanPath(second.directory()) };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(directoriesOf(viewModel.history().historyItems()), expected);
}

// The history tabs' page changes: the list of recent records, and the import
// page in file mode with the list closed and the last error gone; a record
// still opening is dropped.
TEST_F(LongSessionCommandsTest, TheWindowsPageRequestsSetTheScreenAsTheirPagesNeed)
{
    commands().showHistoryList();
    EXPECT_TRUE(historyList.showsHistoryList());

    test::owners(viewModel).binding().errorReported(
        LongSessionMessage::of<&LongSessionL10n::fileImportBusy>());
    commands().prepareFileImportPage();
    EXPECT_EQ(viewModel.mode(), LongSessionMode::file);
    EXPECT_FALSE(historyList.showsHistoryList());
    EXPECT_EQ(viewModel.errorMessage(), std::nullopt);

    test::owners(viewModel).binding().openBegan();
    commands().cancelHistoricalSessionOpen();
    EXPECT_FALSE(viewModel.isOpeningHistoricalSession());
}

} // namespace

} // namespace velmora::test
