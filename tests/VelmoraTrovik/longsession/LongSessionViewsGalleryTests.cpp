/*
 * Renders long-session widgets offscreen-style into PNG files, in light and dark, for people to
 * look at. Each test builds a page, applies the appearance, fills the widgets and passes the page
 * to save(), which shows and grabs it. The checks cover just that an image came out and could be
 * written; nothing compares its content. File names carry the varying state, so pictures do not
 * overwrite each other.
 */
#include "VelmoraTrovik/designkit/ScopedApplicationAppearance.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/longsession/views/LongSessionRecordingMetricsView.h"
#include "VelmoraTrovik/longsession/views/LongSessionTextScrollView.h"
#include "VelmoraTrovik/longsession/views/LongSessionTitlebarAccessory.h"
#include "VelmoraTrovik/longsession/views/LongSessionTranscriptionStatusView.h"
#include "VelmoraTrovik/longsession/views/WindowTitlebarHost.h"
#include "VelmoraTrovik/workbench/kit/LongSessionImportTexts.h"
#include "support/Gallery.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velmora {
namespace {

QString appearanceName(VLAppearance appearance)
{
    return appearance == VLAppearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Events are drained between showing and grabbing so that pending layout and paint work is done
// first. The ASSERT returns from this helper alone, so the calling test goes on to its next
// picture.
void save(QWidget& page, const QString& name)
{
    page.show();
    velmora::test::drainEvents();
    const QImage image = page.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(test::galleryFolder(QStringLiteral("longsession")) + u'/' + name))
        << name.toStdString();
}

TEST(LongSessionViewsGallery, TranscriptWithOutlinesAndFindFills)
{
    test::ScopedApplicationAppearance scoped;
    // The mix is deliberate input for range handling: an emoji and a thumb with a skin tone take
    // several UTF-16 units but are one grapheme each. The bold tags are meant to appear as literal
    // characters.
    const QString text = QStringLiteral(
        "今天的会议先回顾了上季度的预算执行情况，财务部门指出差旅费用超出计划约百分之十二。😀\n"
        "Then the team agreed to move the launch to the second week of May, pending the security review. "
        "👍🏽\n"
        "最后，大家决定下周三再开一次短会，确认供应商名单和交付时间。<b>不是粗体</b>\n"
        "The next meeting is on Wednesday; 预算 owners bring the revised numbers.");
    const GraphemeIndex index(text);
    // A phrase that is not in the text gives a default Range instead of ending the test.
    const auto found
        = [&](const QString& phrase) { return index.find(phrase).value_or(GraphemeIndex::Range {}); };
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        QWidget page;
        VLAppKitTheme::setWindowAppearance(&page, appearance);
        auto* layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        // The page is the view's parent and deletes it at the end of each pass, while
        // scoped.appearance, which the view was given, lives on until the test ends.
        auto* view = new LongSessionTextScrollView(scoped.appearance, AppLanguage::zhCN, &page);
        layout->addWidget(view);
        page.resize(760, 420);
        LongSessionReadOnlyTextView request;
        request.text = text;
        // This phrase contains a line feed, so the outline has to run across two paragraphs.
        request.highlightRanges
            = { found(QStringLiteral("财务部门指出差旅费用超出计划约百分之十二。😀\nThen the team")) };
        const QList<GraphemeIndex::Range> budget = index.findAll(QStringLiteral("预算"));
        request.findMatchRanges = budget;
        // "预算" occurs in the first and last lines and "week" between them, so the appended range
        // leaves the list out of text order.
        request.findMatchRanges.append(found(QStringLiteral("week")));
        request.currentFindIndex = 1;
        view->apply(request);
        save(page, QStringLiteral("transcript-view-%1.png").arg(appearanceName(appearance)));
    }
}

TEST(LongSessionViewsGallery, MetricsAndStatusInEachState)
{
    struct State {
        const char* name;
        int completed;
        int remaining;
        bool reduceMotion;
    };
    // "moving" and "capsule" pass the same counts and differ in reduced motion alone. With two
    // appearances and three languages the four states give 24 pictures.
    const State states[] = { { "progress", 3, 1, false }, { "moving", 0, 0, false },
        { "capsule", 0, 0, true }, { "done", 5, -1, false } };
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        for (const AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
            for (const State& state : states) {
                // Created anew for each state, so the motion setting is scoped to one picture, and
                // before the page, so it outlives the widgets that use it.
                test::ScopedApplicationAppearance scoped;
                scoped.appearance.setReduceMotion(state.reduceMotion);
                QWidget page;
                VLAppKitTheme::setWindowAppearance(&page, appearance);
                auto* column = new QVBoxLayout(&page);
                column->setContentsMargins(12, 12, 12, 12);
                column->setSpacing(12);
                auto* metrics = new LongSessionRecordingMetricsView(language, &page);
                // The count as the recorder writes it, in the sheet's language.
                metrics->setMetrics(
                    QStringLiteral("01:02:03"), LongSessionImportTexts::compactCharCount(language, 12345));
                column->addWidget(metrics, 0, Qt::AlignLeft);
                auto* status = new LongSessionTranscriptionStatusView(scoped.appearance, language, &page);
                status->setStatus(state.completed, state.remaining, language);
                column->addWidget(status);
                // The height is taken from the size hint once both views have their content,
                // because the hint depends on them.
                page.resize(320, page.sizeHint().height());
                save(page,
                    QStringLiteral("recording-views-%1-%2-%3.png")
                        .arg(
                            appearanceName(appearance), toString(language), QString::fromLatin1(state.name)));
            }
        }
    }
}

// Two titlebar entries share one window. The picture is taken with both updated to true, then
// again after the second is set to false, and the file names say which entry each picture is for.
TEST(LongSessionViewsGallery, StripWithTwoEntries)
{
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        QWidget window;
        VLAppKitTheme::setWindowAppearance(&window, appearance);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* slot = new QWidget(&window);
        // The slot carries the host's own constant as its name and starts with no height, above
        // the body in the column.
        slot->setObjectName(QString::fromLatin1(WindowTitlebarHost::kSlotName));
        slot->setFixedHeight(0);
        column->addWidget(slot);
        auto* body = new QLabel(QStringLiteral("正文 · Body"), &window);
        body->setTextFormat(Qt::PlainText);
        column->addWidget(body, 1);
        window.resize(640, 200);
        // The page widget is a child of the body, so it belongs to this window and is deleted with
        // it.
        auto* first = new LongSessionTitlebarAccessory(new QWidget(body),
            new QLabel(QStringLiteral("第一页 · First page")), WindowToolbarRecord::none());
        auto* second = new LongSessionTitlebarAccessory(new QWidget(body),
            new QLabel(QStringLiteral("第二页 · Second page")), WindowToolbarRecord::none());
        first->update(true, 40, false);
        second->update(true, 40, false);
        save(window, QStringLiteral("strip-second-%1.png").arg(appearanceName(appearance)));
        // The first entry gets no further update; its earlier one has to be enough for it to
        // appear now.
        second->update(false, 40, false);
        save(window, QStringLiteral("strip-first-%1.png").arg(appearanceName(appearance)));
    }
}

} // namespace
} // namespace velmora
