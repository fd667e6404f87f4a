/*
 * Drives the museum page's row, search, filter, zoom and bar widgets with Qt events and direct
 * calls, then checks what they paint, show and report. State goes in through setters such as
 * setInputs(), setResults() and setState(); user actions come back through callbacks that write
 * into the test's locals. The filter tests close that loop themselves: a click fills the recorder,
 * and the recorder's inputs are then handed back to the panel. For long result lists, a text form
 * of the shown row is compared with one built from its node, at several scroll positions. Where
 * layout, focus or scrolling matters, events are processed or waited for before the check.
 */
#include "MuseumPageTestSupport.h"

#include "VelmoraTrovik/designkit/VLDocumentToolbarButton.h"
#include "VelmoraTrovik/designkit/VLFloatingScrollIndicator.h"
#include "VelmoraTrovik/designkit/VLLazyColumn.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/museum/page/MuseumBottomBar.h"
#include "VelmoraTrovik/museum/page/MuseumFolderFilterPanel.h"
#include "VelmoraTrovik/museum/page/MuseumRowStyle.h"
#include "VelmoraTrovik/museum/page/MuseumSearchField.h"
#include "VelmoraTrovik/museum/page/MuseumSearchPanel.h"
#include "VelmoraTrovik/museum/page/MuseumTopBar.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::test {
namespace {

// Shared by tests that compare English texts; tests about language build their own context.
const MuseumViewContext kEnglish { AppLanguage::en, VLAppearance::light, false };

// The node's id gets a kind prefix while referenceID stays bare: "cache" becomes "k:cache" with
// reference "cache". Panels report the prefixed id, so expectations on picks must use that form.
MuseumGraphNode keywordNode(const QString& id, const QString& title, int degree = 3)
{
    MuseumGraphNode node;
    node.id = QStringLiteral("k:") + id;
    node.referenceID = id;
    node.title = title;
    node.kind = MuseumGraphNode::Kind::keyword;
    node.degree = degree;
    node.colorSlot = 2;
    return node;
}

// Leaves degree and colour slot at their defaults, as a record's result row shows neither a dot
// nor a count.
MuseumGraphNode recordNode(const QString& id, const QString& title)
{
    MuseumGraphNode node;
    node.id = QStringLiteral("r:") + id;
    node.referenceID = id;
    node.title = title;
    node.kind = MuseumGraphNode::Kind::record;
    return node;
}

// What the row draws: over a white page, a highlight under the pointer, a
// stronger one while pressed, none once the pointer left; a disabled row,
// its label included, drawn fainter. The row's marker dot paints its colour
// whether enabled or not, so only the row's own fade lightens it; a label
// alone would look lighter anyway, drawn in its disabled colours.
TEST(MuseumRowStyleTest, HoverPressAndDisabledLooks)
{
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette page = host.palette();
    page.setColor(QPalette::Window, Qt::white);
    host.setPalette(page);
    host.resize(200, 32);
    // The host owns the row, and the row owns its label, so raw pointers are enough here and
    // nothing is deleted by hand.
    auto* row = new MuseumRowButton(kEnglish, &host);
    MuseumColorDot* dot = row->addDot(Qt::black, QStringLiteral("row.dot"));
    auto* label = new QLabel(QStringLiteral("Row"), row);
    QPalette ink = label->palette();
    ink.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(ink);
    row->content()->addWidget(label);
    // The stretch pushes the dot and label to the left, which keeps the sample point at x = 180
    // free of them.
    row->content()->addStretch();
    row->setGeometry(0, 0, 200, 32);
    host.show();
    // How far the empty part of the row is from the white page.
    const auto fill = [&] {
        // Grabbing the host, not the row, blends the row over the white page. The distance is
        // summed over the three channels, so 0 means pure white and a faint tint in one channel
        // still counts.
        const QColor at = host.grab().toImage().pixelColor(180, 16);
        return (255 - at.red()) + (255 - at.green()) + (255 - at.blue());
    };
    EXPECT_EQ(fill(), 0) << "no highlight at rest";
    // The enter event is sent by hand, so the hover look does not depend on where the real pointer
    // is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    const int hovered = fill();
    EXPECT_GT(hovered, 0) << "a highlight under the pointer";
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_GT(fill(), hovered) << "pressed wins over hovered";
    // The button is released before the pointer leaves, so the check at rest is not mixed with a
    // press still being held.
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(5, 5));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    EXPECT_EQ(fill(), 0) << "the highlight goes with the pointer";

    // The dot's middle, and the darkest pixel of the label beside it (0 black
    // ... 255 white).
    const auto dotGray = [&] {
        // The dot's centre is mapped into the host's coordinates because the grabbed image covers
        // the host, not the dot.
        return qGray(host.grab().toImage().pixel(dot->mapTo(&host, dot->rect().center())));
    };
    const auto labelInk = [&] {
        const QImage image = host.grab().toImage();
        // Clipping to the image keeps pixel() within its valid range when the label reaches past
        // the host's edge.
        const QRect area = QRect(label->mapTo(&host, QPoint(0, 0)), label->size()) & image.rect();
        int darkest = 255;
        // QRect::bottom() and right() name the last row and column inside the rectangle, hence <=
        // in both loops.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
        }
        return darkest;
    };
    // Both baselines are taken after the highlight has gone, so later differences come from
    // disabling alone.
    const int enabledDot = dotGray();
    const int enabledInk = labelInk();
    EXPECT_LT(enabledDot, 16) << "the dot is drawn";
    EXPECT_LT(enabledInk, 64) << "the label is drawn";
    row->setEnabled(false);
    // Black at the row's opacity over white.
    const int fadedDot = qRound(255 * (1 - MuseumRowStyle::rowOpacity(false)));
    // With an opacity of 0.4, for example, black over white would come out at 255 × 0.6 = 153. The
    // tolerance of 12 leaves room for blending and for the dot's own edge.
    EXPECT_NEAR(dotGray(), fadedDot, 12) << "the whole row fades, its own parts included";
    EXPECT_GT(labelInk(), enabledInk + 64) << "the label fades with it";
    row->setEnabled(true);
    // Enabling again must give exactly the former pixels, so these two compare without a
    // tolerance: no part of the fade may stay behind.
    EXPECT_EQ(dotGray(), enabledDot);
    EXPECT_EQ(labelInk(), enabledInk);
}

TEST(MuseumSearchFieldTest, FocusRequestsHintClearButtonReturnAndEscape)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    QString search;
    int submits = 0;
    // The search text lives in the test, not in the field: the first lambda reads it, the second
    // writes it, and the last one counts submits.
    auto* field = new MuseumSearchField(kEnglish,
        { [&] { return search; }, [&](const QString& text) { search = text; } }, [&] { ++submits; }, &window);
    // A second input gives the focus somewhere else to be, so that a focus request has something
    // to change.
    auto* elsewhere = new QLineEdit(&window);
    column->addWidget(field);
    column->addWidget(elsewhere);
    window.show();
    window.activateWindow();
    // A widget has the keyboard focus only in the active window, so nothing below can hold if
    // activation fails; hence the ASSERT.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(field->field()->objectName(), QStringLiteral("museum.search"));
    EXPECT_EQ(field->hint()->text(), QStringLiteral("Ctrl+F"));
    EXPECT_GE(field->width(), 110);
    EXPECT_LE(field->width(), 240);
    EXPECT_EQ(field->height(), 34);

    // Two requests in a row focus the field both times.
    for (const int request : { 1, 2 }) {
        elsewhere->setFocus();
        // Waits for both sides, the other input having the focus and the field's own isFocused()
        // having turned false, before the next request is made.
        ASSERT_TRUE(waitUntil([&] { return elsewhere->hasFocus() && !field->isFocused(); }));
        // A request is a number that differs from the one before, not a flag, which is why 1 and
        // then 2 both take effect without a reset in between.
        field->setFocusRequest(request);
        ASSERT_TRUE(waitUntil([&] { return field->field()->hasFocus(); })) << "request " << request;
        EXPECT_TRUE(field->isFocused());
    }
    field->setFocusRequest(2);
    EXPECT_TRUE(field->isFocused()) << "the same value is no new request";

    // Typing swaps the hint for the clear button; clearing brings it back.
    EXPECT_TRUE(field->hint()->isVisible());
    EXPECT_FALSE(field->clearButton()->isVisible());
    // The keys go to the inner line edit, which still holds the focus from the last request.
    QTest::keyClicks(field->field(), QStringLiteral("al"));
    EXPECT_EQ(search, QStringLiteral("al")) << "every keystroke reaches the host";
    EXPECT_FALSE(field->hint()->isVisible());
    EXPECT_TRUE(field->clearButton()->isVisible());
    field->clearButton()->click();
    // The clear button writes through the same setter as typing, so the host's text is emptied too
    // and not just the visible one.
    EXPECT_EQ(search, QString());
    EXPECT_TRUE(field->hint()->isVisible());
    EXPECT_FALSE(field->clearButton()->isVisible());
    // The text is empty and the hint visible at this point, so hiding it is the work of the
    // compact switch alone.
    field->setCompact(true);
    EXPECT_FALSE(field->hint()->isVisible()) << "the compact bar shows nothing there";
    field->setCompact(false);

    // Return submits once and drops the focus; Escape only drops it.
    QTest::keyClicks(field->field(), QStringLiteral("beta"));
    QTest::keyClick(field->field(), Qt::Key_Return);
    EXPECT_EQ(submits, 1);
    ASSERT_TRUE(waitUntil([&] { return !field->isFocused(); }));
    // 3 is used because 2 was the last value taken; repeating 2 would not bring the focus back
    // after Return dropped it.
    field->setFocusRequest(3);
    ASSERT_TRUE(waitUntil([&] { return field->field()->hasFocus(); }));
    QTest::keyClick(field->field(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !field->isFocused(); }));
    // Still the one submit from Return, so Escape added none.
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(search, QStringLiteral("beta")) << "nothing trims or drops the text";
}

TEST(MuseumSearchFieldTest, PlaceholderFollowsALanguageSwitchThroughLaterRefreshes)
{
    QString search;
    // The field is never shown: the texts are read as properties, which needs neither a window nor
    // a layout.
    MuseumSearchField field({ AppLanguage::zhCN, VLAppearance::dark, false },
        { [&] { return search; }, [&](const QString& text) { search = text; } }, [] {});
    EXPECT_EQ(field.field()->placeholderText(), QString::fromUtf8("搜索关键词"));
    // The steps end on the language the field was built with, so switching back is covered as well
    // as switching away.
    const struct {
        AppLanguage language;
        const char* placeholder;
    } switches[] = {
        { AppLanguage::zhTW, "搜尋關鍵詞" },
        { AppLanguage::en, "Search keywords" },
        { AppLanguage::zhCN, "搜索关键词" },
    };
    for (const auto& step : switches) {
        field.setContext({ step.language, VLAppearance::light, false });
        // The page refreshes the field on every change of the search; the
        // placeholder must survive that, not fall back to the first language.
        search = QStringLiteral("x");
        // search was assigned directly, past the field, so refresh() is what makes the field read
        // it again. Setting "x" and then clearing takes the field from empty to filled and back.
        field.refresh();
        search.clear();
        field.refresh();
        EXPECT_EQ(field.field()->placeholderText(), QString::fromUtf8(step.placeholder));
        // The accessible name must change together with the placeholder, while the object name
        // below is the same in every language.
        EXPECT_EQ(field.field()->accessibleName(), QString::fromUtf8(step.placeholder));
        EXPECT_EQ(field.field()->objectName(), QStringLiteral("museum.search"));
    }
    // The bindings are still the host's after the switches.
    field.field()->setText(QStringLiteral("gamma"));
    // QLineEdit::setText() emits textChanged() but not textEdited(), so this covers text set by
    // code as well as typed text.
    EXPECT_EQ(search, QStringLiteral("gamma"));
}

// Plays the page that owns the filter state. The callbacks capture this object's address, so it
// must stay in place and outlive the panel's use of them. They change inputs only; the panel
// learns of it when the test calls setInputs() again.
struct FilterRecorder {
    MuseumFolderFilterPanel::Actions actions()
    {
        MuseumFolderFilterPanel::Actions made;
        made.setSelectedFolders = [this](MuseumFolderFilterPanel::Selection next) {
            // The copy into the log has to come before the move in the next line, which leaves
            // next without a value to rely on.
            selections.push_back(next);
            inputs.selectedFolders = std::move(next);
        };
        made.setPeriod = [this](int days) { inputs.period = days; };
        made.setOnlyCrossProject = [this](bool only) { inputs.onlyCrossProject = only; };
        made.onDone = [this] { ++dones; };
        return made;
    }
    MuseumFolderFilterPanel::Inputs inputs;
    // Keeps each choice in order, so a test can tell "never called" from "called with the value
    // already set".
    QList<MuseumFolderFilterPanel::Selection> selections;
    int dones = 0;
};

// Returns a set, so order and repeats in the list do not matter when two choices are compared.
MuseumStringSet names(std::initializer_list<const char*> list)
{
    MuseumStringSet result;
    for (const char* name : list)
        result.insert(QString::fromUtf8(name));
    return result;
}

TEST(MuseumFolderFilterPanelTest, SwitchingFoldersAndAllRecords)
{
    FakeClock clock;
    FilterRecorder recorder;
    // The null name at the end stands for the default folder, whose row is looked up further down
    // with an empty QString.
    recorder.inputs.folders = { QStringLiteral("Ideas"), QStringLiteral("Work"), QString() };
    MuseumFolderFilterPanel panel(kEnglish, clock, recorder.actions());
    auto apply = [&] { panel.setInputs(recorder.inputs); };
    // The click comes first and fills the recorder; apply() then shows the result. Without the
    // second step the panel would be checked against inputs it was never given.
    auto click = [&](QAbstractButton* box) {
        box->click();
        apply();
    };
    apply();
    EXPECT_TRUE(panel.allRecordsBox()->isChecked());
    EXPECT_EQ(panel.statusLine()->text(), QStringLiteral("Showing all records"));

    // A selection has three kinds of value: nullopt means all records, an empty set means no
    // folder, and a filled set means those folders. The cases cross the borders between them with
    // one click on the named row.
    struct Case {
        const char* name;
        MuseumFolderFilterPanel::Selection before;
        const char* row;
        MuseumFolderFilterPanel::Selection after;
        const char* status;
    } cases[] {
        { "a folder on while all records are shown starts from nothing", std::nullopt, "Work", names({ "Work" }),
            "1 folders selected" },
        { "the last folder off leaves an empty choice", names({ "Work" }), "Work", MuseumStringSet(),
            "0 folders selected" },
        { "another spelling counts as the listed folder and goes with it", names({ "  ideas ", "Work" }), "Ideas",
            names({ "Work" }), "1 folders selected" },
        { "an unlisted name is kept and counted", names({ "Gone" }), "Ideas", names({ "Gone", "Ideas" }),
            "2 folders selected" },
    };
    for (const Case& test : cases) {
        // Each case sets its own starting choice, so it does not depend on the result of the one
        // before.
        recorder.inputs.selectedFolders = test.before;
        apply();
        QCheckBox* box = panel.folderBox(QString::fromUtf8(test.row));
        ASSERT_NE(box, nullptr) << test.name;
        click(box);
        EXPECT_EQ(recorder.inputs.selectedFolders, test.after) << test.name;
        // This holds for the empty set as well: switching the last folder off must not fall back
        // to showing all records.
        EXPECT_FALSE(panel.allRecordsBox()->isChecked()) << test.name;
        EXPECT_EQ(panel.statusLine()->text(), QString::fromUtf8(test.status)) << test.name;
    }
    recorder.inputs.selectedFolders = names({ "  WORK " });
    apply();
    // The stored "  WORK " is matched to the listed "Work" by a looser rule than plain string
    // equality, and it must not match any other row.
    EXPECT_TRUE(panel.folderBox(QStringLiteral("Work"))->isChecked()) << "case and blanks do not count";
    EXPECT_FALSE(panel.folderBox(QStringLiteral("Ideas"))->isChecked());

    // "All records" off selects nothing; on again forgets the choice.
    recorder.inputs.selectedFolders = std::nullopt;
    apply();
    click(panel.allRecordsBox());
    // Compares with an empty set on purpose: nullopt here would mean that the box had not switched
    // anything.
    EXPECT_EQ(recorder.inputs.selectedFolders, MuseumStringSet());
    // A folder is switched on first so that there is a choice for "All records" to forget.
    click(panel.folderBox(QStringLiteral("Ideas")));
    click(panel.allRecordsBox());
    EXPECT_EQ(recorder.inputs.selectedFolders, std::nullopt);
    EXPECT_FALSE(panel.folderBox(QStringLiteral("Ideas"))->isChecked()) << "rows are unchecked under all records";

    // The default folder's row.
    QCheckBox* unnamed = panel.folderBox(QString());
    ASSERT_NE(unnamed, nullptr);
    // The object name ends in the folder's name, which is empty here, so it stops at the dot.
    EXPECT_EQ(unnamed->objectName(), QStringLiteral("museum.filter.folder."));
    EXPECT_TRUE(unnamed->text().endsWith(QStringLiteral(" Default folder"))) << unnamed->text().toStdString();
    EXPECT_FALSE(unnamed->text().startsWith(QLatin1Char(' '))) << "an icon comes first";

    // The period and the cross-project switch write through; Done closes.
    panel.periodPicker()->setCurrentIndex(2);
    // The picker works with positions and the inputs with days: position 2 stands for 30.
    EXPECT_EQ(recorder.inputs.period, 30);
    panel.crossProjectBox()->click();
    EXPECT_TRUE(recorder.inputs.onlyCrossProject);
    panel.doneButton()->click();
    EXPECT_EQ(recorder.dones, 1);
}

TEST(MuseumFolderFilterPanelTest, SizesAndLoading)
{
    // The values follow 32 per row plus 4: two rows give 68, six give 196. Seven would give 228
    // and are held at 220. An empty list still gets the height of one row.
    EXPECT_EQ(MuseumFolderFilterPanel::listHeight(0), 36);
    EXPECT_EQ(MuseumFolderFilterPanel::listHeight(1), 36);
    EXPECT_EQ(MuseumFolderFilterPanel::listHeight(2), 68);
    EXPECT_EQ(MuseumFolderFilterPanel::listHeight(6), 196);
    EXPECT_EQ(MuseumFolderFilterPanel::listHeight(7), 220);

    FakeClock clock;
    // The panel's width depends on the language, so a fresh panel and recorder are made for each
    // one.
    for (const auto& [language, width] : { std::pair { AppLanguage::en, 340 }, std::pair { AppLanguage::zhCN, 280 },
             std::pair { AppLanguage::zhTW, 280 } }) {
        FilterRecorder recorder;
        MuseumFolderFilterPanel panel({ language, VLAppearance::light, false }, clock, recorder.actions());
        EXPECT_EQ(panel.width(), width);
        // Seven folders are the first count that reaches the height limit, so the list has to
        // scroll.
        recorder.inputs.folders = { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
            QStringLiteral("E"), QStringLiteral("F"), QStringLiteral("G") };
        recorder.inputs.loading = true;
        panel.setInputs(recorder.inputs);
        EXPECT_EQ(panel.folderList()->height(), 220);
        EXPECT_EQ(panel.folderList()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        panel.show();
        // While loading nothing reacts.
        for (QAbstractButton* control : std::initializer_list<QAbstractButton*> { panel.allRecordsBox(),
                 panel.crossProjectBox(), panel.doneButton(), panel.folderBox(QStringLiteral("A")) }) {
            EXPECT_FALSE(control->isEnabled());
            // A real mouse click is sent, not click(), so it takes the route of a user's click and
            // meets the disabled state there.
            QTest::mouseClick(control, Qt::LeftButton);
        }
        EXPECT_FALSE(panel.periodPicker()->isEnabled());
        // The log is checked rather than the selection, since a call that passed on the same
        // selection would leave the inputs looking untouched.
        EXPECT_TRUE(recorder.selections.isEmpty());
        EXPECT_EQ(recorder.dones, 0);
        EXPECT_FALSE(recorder.inputs.onlyCrossProject);
    }
}

TEST(MuseumSearchPanelTest, RowsBadgesEmptyResultAndScrolling)
{
    FakeClock clock;
    QStringList picked;
    int findOrAdd = 0;
    QWidget host;
    auto* panel = new MuseumSearchPanel(kEnglish, clock,
        { [&](const QString& id) { picked.push_back(id); }, [&] { ++findOrAdd; } }, &host);
    panel->setGeometry(0, 0, 320, 600);
    host.resize(320, 600);
    host.show();

    // No match: the count is 0 and the library is offered.
    panel->setResults({});
    EXPECT_EQ(panel->countLine()->text(), QStringLiteral("0 matching nodes"));
    EXPECT_EQ(panel->rowColumn()->rowCount(), 0);
    EXPECT_TRUE(panel->findOrAddButton()->isVisible());
    EXPECT_EQ(panel->findOrAddButton()->text(), QStringLiteral("Find or add a keyword"));
    panel->findOrAddButton()->click();
    EXPECT_EQ(findOrAdd, 1);

    MuseumGraphNode bridge = keywordNode(QStringLiteral("cache"), QStringLiteral("cache"), 7);
    bridge.isCrossProjectBridge = true;
    // One project name only, although the node is marked as a bridge; this is the input for the
    // lower limit of two checked on the badge.
    bridge.projectNames = { QStringLiteral("only one") };
    MuseumGraphNode longTitle = recordNode(QStringLiteral("r1"),
        QStringLiteral("A record whose title runs on and on about caches, tenants and rollouts far past two lines"));
    panel->setResults({ bridge, longTitle });
    // An ASSERT, because the code below takes rows 0 and 1 for granted.
    ASSERT_EQ(panel->rowColumn()->rowCount(), 2);
    EXPECT_FALSE(panel->findOrAddButton()->isVisible());
    auto child = [](QWidget* row, const char* name) {
        return row->findChild<QWidget*>(QString::fromLatin1(name));
    };
    QWidget* keywordRow = panel->row(0);
    ASSERT_NE(keywordRow, nullptr);
    EXPECT_NE(child(keywordRow, "museum.search-result.dot"), nullptr);
    EXPECT_EQ(child(keywordRow, "museum.search-result.document"), nullptr);
    auto* badge = qobject_cast<QLabel*>(child(keywordRow, "museum.search-result.badge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), QStringLiteral("2 projects")) << "a bridge names at least two projects";
    EXPECT_EQ(qobject_cast<QLabel*>(child(keywordRow, "museum.search-result.degree"))->text(), QStringLiteral("7"));
    QWidget* recordRow = panel->row(1);
    ASSERT_NE(recordRow, nullptr);
    EXPECT_NE(child(recordRow, "museum.search-result.document"), nullptr);
    EXPECT_EQ(child(recordRow, "museum.search-result.degree"), nullptr) << "records show no count";
    auto* title = static_cast<MuseumTextView*>(child(recordRow, "museum.search-result.title"));
    EXPECT_EQ(title->lineLimit(), 2);
    // Lets pending layout events run, as whether the title is cut depends on the width it is
    // finally given.
    QApplication::processEvents();
    EXPECT_TRUE(title->isCut()) << "two lines, then cut";
    static_cast<QAbstractButton*>(recordRow)->click();
    // The callback gets the node's prefixed id, "r:r1", not the bare reference "r1".
    EXPECT_EQ(picked, QStringList { QStringLiteral("r:r1") });

    // More than 380 points of rows scroll under a floating indicator.
    QList<MuseumGraphNode> many;
    for (int index = 0; index < 30; ++index)
        many.push_back(keywordNode(QStringLiteral("k%1").arg(index), QStringLiteral("keyword %1").arg(index)));
    panel->setResults(many);
    QApplication::processEvents();
    EXPECT_EQ(panel->list()->height(), MuseumSearchPanel::kMaximumListHeight);
    EXPECT_EQ(panel->list()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The indicator is looked up inside the scrolled content, below the list's widget, not beside
    // the list.
    auto* indicator = panel->list()->widget()->findChild<VLFloatingScrollIndicator*>();
    ASSERT_NE(indicator, nullptr);
    // Attaching is asked for directly, so the check does not depend on when the indicator would do
    // it by itself.
    indicator->attachIfNeeded();
    EXPECT_EQ(indicator->attachedScrollArea(), panel->list());
}

// What a result row shows, read from its widget.
QString shownRow(QWidget* row)
{
    // Finds a part by its object name and gives null when the row lacks it. The title has to
    // exist, since its text is read without a check; badge, degree, dot and document are optional.
    auto part = [row](const char* name) { return row->findChild<QWidget*>(QString::fromLatin1(name)); };
    QString shown
        = row->objectName() + u'|' + static_cast<MuseumTextView*>(part("museum.search-result.title"))->text();
    if (auto* badge = qobject_cast<QLabel*>(part("museum.search-result.badge")))
        shown += QStringLiteral("|badge ") + badge->text();
    if (auto* degree = qobject_cast<QLabel*>(part("museum.search-result.degree")))
        shown += QStringLiteral("|degree ") + degree->text();
    // The parts are joined in the same order as in expectedRow(). Node 7 of manyResults() with
    // prefix "a" reads "museum.search-result.k:a7|keyword a 7|degree 7|dot" in both.
    shown += part("museum.search-result.dot") ? QStringLiteral("|dot") : QString();
    shown += part("museum.search-result.document") ? QStringLiteral("|document") : QString();
    return shown;
}

// Built from the node alone, without looking at a widget. The node's id is part of the text, so a
// reused row still carrying its former node's name or parts does not match.
QString expectedRow(const MuseumGraphNode& node)
{
    QString shown = QStringLiteral("museum.search-result.") + node.id + u'|' + node.title;
    if (node.isCrossProjectBridge)
        shown += QStringLiteral("|badge %1 projects").arg(MuseumSearchPanel::badgeCount(node));
    if (node.kind == MuseumGraphNode::Kind::keyword)
        shown += QStringLiteral("|degree %1|dot").arg(node.degree);
    else
        shown += QStringLiteral("|document");
    return shown;
}

// Thousands of matches, as a short key finds at a year of use: keywords,
// records and bridges of both among them.
QList<MuseumGraphNode> manyResults(int count, const QString& prefix)
{
    QList<MuseumGraphNode> nodes;
    for (int index = 0; index < count; ++index) {
        // The index decides what a node is, so a failure can be traced back by number. 77 is a
        // keyword of degree 77 % 40 = 37 and a bridge; 55 is a record with the long title and also
        // a bridge.
        MuseumGraphNode node = index % 7 == 0
            ? keywordNode(prefix + QString::number(index),
                QStringLiteral("keyword %1 %2").arg(prefix).arg(index), index % 40)
            : recordNode(prefix + QString::number(index),
                index % 5 == 0
                    ? QStringLiteral("A long record title %1 %2 about caches, tenants and rollouts far past "
                                     "the width of one line")
                          .arg(prefix)
                          .arg(index)
                    : QStringLiteral("record %1 %2").arg(prefix).arg(index));
        // 7 and 11 share no factor, so bridges fall on both kinds: 0 and 77 are keywords, 11 and
        // 22 are records.
        if (index % 11 == 0) {
            node.isCrossProjectBridge = true;
            node.projectNames = { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") };
        }
        nodes.push_back(node);
    }
    return nodes;
}

TEST(MuseumSearchPanelTest, ThousandsOfMatchesHaveRowsOnlyNearTheViewThatShowAndPickTheirNode)
{
    FakeClock clock;
    QStringList picked;
    QWidget host;
    auto* panel = new MuseumSearchPanel(
        kEnglish, clock, { [&](const QString& id) { picked.push_back(id); }, {} }, &host);
    panel->setGeometry(0, 0, 320, 600);
    host.resize(320, 600);
    host.show();
    const QList<MuseumGraphNode> results = manyResults(3000, QStringLiteral("a"));
    panel->setResults(results);
    QApplication::processEvents();
    EXPECT_EQ(panel->countLine()->text(), QStringLiteral("3000 matching nodes"));
    EXPECT_EQ(panel->list()->height(), MuseumSearchPanel::kMaximumListHeight);
    ASSERT_EQ(panel->rowColumn()->rowCount(), 3000);
    QScrollBar* bar = panel->list()->verticalScrollBar();
    VLLazyColumn* column = panel->rowColumn();
    // Checks the panel at its current scroll position against the nodes it was given. A failed
    // ASSERT leaves this lambda only, so the test goes on to its next position; the trace tells
    // which one failed.
    const auto expectNearTheView = [&](const QList<MuseumGraphNode>& shown, const QString& where) {
        SCOPED_TRACE(where.toStdString());
        // The range is half open: begin has a widget and end is the first row after the block.
        const auto [begin, end] = panel->rowsWithWidgets();
        ASSERT_LT(begin, end);
        EXPECT_LT(end - begin, 40) << "rows exist only near the view";
        const int top = column->viewTop();
        const int height = panel->list()->viewport()->height();
        int visibleRows = 0;
        // The row holding the focus keeps its widget wherever it lies.
        const int kept = column->focusKeptRow();
        QWidget* keptWidget = kept >= 0 ? column->widgetAt(kept) : nullptr;
        if (keptWidget) {
            EXPECT_EQ(shownRow(keptWidget), expectedRow(shown[kept]));
        }
        // Looks at the column's direct children, which include spare widgets waiting to be used
        // again; those are hidden and skipped. The row kept for its focus was checked above and
        // may lie far away.
        for (QWidget* row : column->findChildren<MuseumRowButton*>(Qt::FindDirectChildrenOnly)) {
            if (row->isHidden() || row == keptWidget)
                continue;
            ++visibleRows;
            // Rows may reach one view height above the view and one below it. With a view 380 high
            // scrolled to 1000, a row must end below 620 and start above 1760. The minimum of 200
            // widens the band for a low view.
            EXPECT_GT(row->geometry().bottom(), top - std::max(height, 200))
                << row->objectName().toStdString();
            EXPECT_LT(row->y(), top + 2 * std::max(height, 200)) << row->objectName().toStdString();
        }
        EXPECT_EQ(visibleRows, end - begin) << "spare rows wait hidden";
        for (int index = begin; index < end; ++index) {
            ASSERT_NE(panel->row(index), nullptr);
            EXPECT_EQ(shownRow(panel->row(index)), expectedRow(shown[index]));
        }
        const std::optional<std::pair<int, int>> topRow = column->topRow();
        ASSERT_TRUE(topRow);
        EXPECT_NE(panel->row(topRow->first), nullptr) << "the row at the top of the view is there";
    };
    expectNearTheView(results, QStringLiteral("top"));
    EXPECT_EQ(panel->row(2999), nullptr);
    // The positions are worked out once, before the first step, so they refer to the list's height
    // at that time. They go down and then back up, which makes widgets change nodes in both
    // directions.
    for (const int value :
        { bar->maximum() / 4, bar->maximum() / 2, bar->maximum(), bar->maximum() / 3, 0 }) {
        bar->setValue(value);
        QApplication::processEvents();
        expectNearTheView(results, QString::number(value));
    }
    // The rows measured at the end make the list taller; a second step
    // reaches its new end.
    for (int step = 0; step < 2; ++step) {
        // The maximum is read again in each step, since it may have grown after the step before.
        bar->setValue(bar->maximum());
        QApplication::processEvents();
    }
    ASSERT_NE(panel->row(2999), nullptr) << "the last match at the end";
    EXPECT_LE(panel->row(2999)->geometry().bottom(), column->viewTop() + panel->list()->viewport()->height());
    // processEvents() need not carry out deletions asked for with deleteLater(); this does, so
    // widgets already given up are not counted below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_LT(column->findChildren<MuseumRowButton*>(Qt::FindDirectChildrenOnly).size(), 100)
        << "rows are bound again, not made for every match";

    // A row that showed another node picks the one it shows now, by click
    // and by the keyboard.
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    const auto [begin, end] = panel->rowsWithWidgets();
    // Makes sure that the rows at begin + 1 and begin + 2, used next, lie inside the range.
    ASSERT_LT(begin + 3, end);
    QTest::mouseClick(panel->row(begin + 2), Qt::LeftButton);
    EXPECT_EQ(picked, QStringList { results[begin + 2].id });
    QApplication::setActiveWindow(&host);
    // Focus starts one row after begin, so step counts rows from begin: the first Tab must land on
    // begin + 2, and the last of the 28 on begin + 29.
    panel->row(begin + 1)->setFocus(Qt::TabFocusReason);
    for (int step = 2; step < 30; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // Compares with the widget now bound to that index. The walk goes on past the rows that
        // were near the view at first, so rows are bound while Tab is moving.
        ASSERT_EQ(focused, panel->row(begin + step)) << "Tab walks the matches in order, step " << step;
        // The view has to follow the focus: the focused row must lie wholly inside it, from its
        // top edge to its bottom edge.
        EXPECT_GE(focused->y(), column->viewTop());
        EXPECT_LE(focused->geometry().bottom(), column->viewTop() + panel->list()->viewport()->height());
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(picked.last(), results[begin + 29].id);

    // The results of another key, given while scrolled deep, show as a
    // fresh search of that key does: from the top, every row its node's.
    QList<MuseumGraphNode> narrowed;
    // Takes every third node from the end, 2999, 2996 and so on down to 2, which makes 1000 nodes
    // in reverse order.
    for (int index = results.size() - 1; index >= 0; index -= 3)
        narrowed.push_back(results[index]);
    // Each new node goes in at 5 and pushes the earlier ones on, so b3, b2, b1 and b0 end up at 5
    // to 8 and the list holds 1004.
    for (const MuseumGraphNode& node : manyResults(4, QStringLiteral("b")))
        narrowed.insert(5, node);
    panel->setResults(narrowed);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    QWidget freshHost;
    // Same size and same nodes as the used panel, but with no history. It is never clicked, so it
    // gets no callbacks.
    auto* fresh = new MuseumSearchPanel(kEnglish, clock, {}, &freshHost);
    fresh->setGeometry(0, 0, 320, 600);
    freshHost.resize(320, 600);
    freshHost.show();
    fresh->setResults(narrowed);
    QApplication::processEvents();
    expectNearTheView(narrowed, QStringLiteral("another key"));
    EXPECT_EQ(panel->rowsWithWidgets(), fresh->rowsWithWidgets());
    for (int index = panel->rowsWithWidgets().first; index < panel->rowsWithWidgets().second; ++index) {
        EXPECT_EQ(shownRow(panel->row(index)), shownRow(fresh->row(index)));
        // Equal geometry shows that no row height measured for the former results is carried over
        // to the new ones.
        EXPECT_EQ(panel->row(index)->geometry(), fresh->row(index)->geometry());
    }
    EXPECT_EQ(panel->countLine()->text(), fresh->countLine()->text());

    // Assistive technology reads the matches as a list named by the count.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(column);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), panel->countLine()->text());
    ASSERT_GT(list->childCount(), 0);
    // The first accessible child is the first row that has a widget, so its match is taken from
    // rowsWithWidgets() and not assumed to be number 0.
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), narrowed[panel->rowsWithWidgets().first].title);
}

// 0.256 is 25.6 percent and shows as 25%; 0.999 is 99.9 and shows as 99%, where rounding would
// already say 100%.
TEST(MuseumBottomBarTest, ZoomTextCutsTowardsZero)
{
    struct Case {
        double scale;
        const char* shown;
    } cases[] { { 0.256, "25%" }, { 2.0, "200%" }, { 1.0, "100%" }, { 0.999, "99%" }, { 3.5, "350%" },
        { 0.12, "12%" } };
    for (const Case& test : cases)
        EXPECT_EQ(MuseumBottomBar::zoomText(test.scale), QString::fromLatin1(test.shown)) << test.scale;
}

TEST(MuseumBottomBarTest, TheBannerOffersUndoOnlyWhenThereIsSomethingToUndo)
{
    int undos = 0;
    int closes = 0;
    MuseumKeywordDeletedBanner banner(kEnglish, [&] { ++undos; }, [&] { ++closes; });
    // The name contains markup on purpose: with the plain text format it appears letter for letter
    // instead of turning bold. The second argument says whether there is something to undo.
    banner.setContents(QStringLiteral("<b>cache</b>"), false);
    EXPECT_EQ(banner.message()->text(), QStringLiteral("Deleted “<b>cache</b>”"));
    EXPECT_EQ(banner.message()->textFormat(), Qt::PlainText);
    EXPECT_EQ(banner.undoButton()->text(), QStringLiteral("Undo"));
    EXPECT_FALSE(banner.undoButton()->isEnabled());
    // The same banner is filled again, so the undo button has to become usable after having been
    // disabled.
    banner.setContents(QStringLiteral("cache"), true);
    banner.undoButton()->click();
    banner.closeButton()->click();
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(closes, 1);
}

TEST(MuseumTopBarTest, TheQueueButtonFollowsWaitingRecordsAndARunningExtraction)
{
    QWidget host;
    auto* bar = new MuseumTopBar(kEnglish, { [] { return QString(); }, [](const QString&) { } }, {}, &host);
    bar->setCompactRule(DiziRedizoView::kCompactPageWidth, 32);
    // The bar is 32 narrower than its page, the same 32 given to the compact rule, so the rule can
    // work out the page's width from the bar's.
    bar->setGeometry(0, 0, 1200 - 32, 52);
    host.resize(1200, 52);
    host.show();
    // The widths 819 and 820 lie on either side of the compact limit. With the 32 taken off, a bar
    // of 787 is compact and one of 788 is not.
    struct Case {
        const char* name;
        int count;
        bool extracting;
        std::optional<QString> stage;
        int pageWidth;
        bool shown;
        const char* text;
        bool spinner;
    } cases[] {
        { "nothing waits", 0, false, std::nullopt, 1200, false, "", false },
        { "records wait", 4, false, std::nullopt, 1200, true, "Unorganized (4)", false },
        { "records wait, compact", 4, false, std::nullopt, 819, true, "4", false },
        { "extraction with nothing left waiting", 0, true, std::nullopt, 1200, true, "Extracting 1/3", true },
        { "extraction with its stage", 2, true, QStringLiteral("Viewpoints"), 820, true,
            "Extracting 1/3 · Viewpoints", true },
        { "extraction, compact", 2, true, QStringLiteral("Viewpoints"), 819, true, "1/3", true },
    };
    // One bar goes through all the cases, so each state must also undo what the one before left
    // behind, such as the spinner or a longer text.
    for (const Case& test : cases) {
        bar->resize(test.pageWidth - 32, 52);
        MuseumTopBar::State state;
        state.unorganizedCount = test.count;
        state.isExtracting = test.extracting;
        // The progress is filled in even when nothing is being extracted; the cases without
        // extraction thereby check that 1/3 stays out of the text.
        state.extractCompleted = 1;
        state.extractTotal = 3;
        state.extractStage = test.stage;
        bar->setState(state);
        EXPECT_EQ(bar->isCompact(), test.pageWidth < 820) << test.name;
        // Visibility is read from the button's parent, as it is the parent that appears and
        // disappears.
        EXPECT_EQ(bar->unorganizedButton()->parentWidget()->isVisible(), test.shown) << test.name;
        if (test.shown) {
            EXPECT_EQ(bar->unorganizedButton()->text(), QString::fromUtf8(test.text)) << test.name;
            // The tooltip keeps the full wording and the waiting count even when the button shows
            // progress or, in the compact bar, just a number.
            EXPECT_EQ(bar->unorganizedButton()->toolTip(),
                QStringLiteral("Unorganized (%1)").arg(test.count)) << test.name;
            EXPECT_EQ(bar->unorganizedSpinner()->isVisible(), test.spinner) << test.name;
        }
        EXPECT_EQ(bar->crossProjectButton()->text().isEmpty(), bar->isCompact()) << test.name;
    }
    // The network menu always offers the queue, with its count.
    const QList<QAction*> items = bar->networkMenu()->actions();
    // The size is asserted first because the queue's entry is reached by its position, 4. Its
    // count of 2 comes from the last case.
    ASSERT_EQ(items.size(), 7);
    EXPECT_EQ(items[4]->text(), QStringLiteral("Unorganized (2)"));
    MuseumTopBar::State none;
    bar->setState(none);
    // The actions are fetched again instead of reusing items, so the check holds whether the menu
    // changes its entries or builds new ones.
    EXPECT_EQ(bar->networkMenu()->actions()[4]->text(), QStringLiteral("Unorganized (0)"));
}

} // namespace
} // namespace velmora::test
