// Resident memory of a walk through the records with the workbench window
// shown: the tests' coordinator and workbench in a private home, 50 finished
// records of about 6,000 characters each, each opened from the history, its
// transcript and panels laid out, and left by the back button. Prints the
// resident size with the window fresh, after the first walk and after a
// second and a third, against the goal of staying within 30 MiB of the fresh window.

#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include <QApplication>
#include <QFile>
#include <QToolButton>

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace {

using namespace velmora;
using test::Store;

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    return double(fields[1].toLongLong()) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

QString recordText(int n)
{
    QString text;
    for (int i = 0; text.size() < 6000; ++i)
        text += QStringLiteral(
            "Record %1, point %2: the team agreed that module %2 finishes its tests in week %3. ")
                    .arg(n)
                    .arg(i)
                    .arg(i % 7 + 1);
    return text.trimmed();
}

class RecordWalk final : public test::WorkbenchViewTest {
public:
    void TestBody() override { }

    void leave()
    {
        for (const char* name : { "workspace.back", "document.back" }) {
            for (QToolButton* back : view->findChildren<QToolButton*>(QString::fromLatin1(name))) {
                if (back->isVisible()) {
                    back->click();
                    settle();
                    return;
                }
            }
        }
        navigation.setPage(WorkbenchPage::home);
        settle();
    }

    void walk(const std::vector<Store>& records)
    {
        for (const Store& store : records) {
            bindToView(store);
            navigation.setPage(WorkbenchPage::workspace);
            settle();
            leave();
        }
        // What the walk left to the event loop's deferred deletes.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            settle();
        }
    }

    int run(int count)
    {
        std::vector<Store> records;
        for (int n = 0; n < count; ++n)
            records.push_back(finishedSession(recordText(n)));
        shownView();
        settle();
        ::malloc_trim(0);
        const double fresh = residentMiB();
        std::vector<double> after;
        for (int round = 0; round < 3; ++round) {
            walk(records);
            ::malloc_trim(0);
            after.push_back(residentMiB());
        }
        std::printf("records walked: %d, three times\n", count);
        std::printf("resident MiB fresh window: %.1f, after each walk: %.1f, %.1f, %.1f\n", fresh, after[0],
            after[1], after[2]);
        std::printf("growth over the fresh window: %.1f MiB after one walk, %.1f after three (goal < 30)\n",
            after[0] - fresh, after[2] - fresh);
        return 0;
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 50;
    RecordWalk bench;
    return bench.run(count);
}
