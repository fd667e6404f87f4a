/*
 * Exercises the settings controls as widgets: the switch, the full-row button, menus, segments,
 * cards and colour swatches. Most tests build the control in a window of their own and then read
 * geometry, palette or grabbed pixels; the last one drives the swatches through a real settings
 * view, its defaults and its notifications. Windows are shown, and usually settled, before
 * measuring, because layout is not final until then.
 */
#include "SettingsViewFixture.h"

#include "VelmoraTrovik/designkit/SettingsControlStyles.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/designkit/VelmoraRawDisplayTheme.h"
#include "VelmoraTrovik/settingsui/RawDisplaySwatchButton.h"
#include "VelmoraTrovik/settingsui/SettingsBuilders.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace velmora {
namespace {

class SettingsControls : public test::SettingsViewFixture { };

TEST_F(SettingsControls, ASwitchFlipsOncePerClickAndADisabledFullRowButtonNeverFires)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* toggle = new SettingsToggleStyle;
    int flips = 0;
    // Counts state changes, not clicks, so a click that flipped the switch twice would show: on
    // and off again must give exactly 2.
    QObject::connect(toggle, &QAbstractButton::toggled, [&] { ++flips; });
    int presses = 0;
    auto* button = new SettingsFullRowButtonStyle(QStringLiteral("Reset"), AppLanguage::en);
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++presses; });
    layout->addWidget(toggle);
    layout->addWidget(button);
    window.show();

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(flips, 2);

    // The padding beside the text takes the click too.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(button->labelOpacity(), 1.0);
    // From here the count must stay at 1, both for a click in the middle and for one in the
    // padding, while the label fades to the disabled opacity.
    button->setEnabled(false);
    EXPECT_EQ(button->labelOpacity(), SettingsFullRowButtonStyle::kDisabledOpacity);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(presses, 1);
}

// A menu's pop-up shows every option whole, however narrow the menu, and
// in the window's appearance: light text on a dark list in dark.
TEST_F(SettingsControls, AMenuPopupIsWideEnoughForItsOptionsAndFollowsTheAppearance)
{
    // Far wider than the 140 the picker is given below, so a pop-up that took the menu's width
    // would cut it off.
    const QString longest = QStringLiteral("Whisper · large-v3-turbo · recommended (not downloaded)");
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        QWidget window;
        // Set before the picker is created and shown, with a fresh window for each appearance, so
        // nothing carries over from the light round to the dark one.
        VLAppKitTheme::setWindowAppearance(&window, appearance);
        auto* layout = new QVBoxLayout(&window);
        auto* picker = new SettingsSelectPicker(
            { { QStringLiteral("a"), QStringLiteral("Short") }, { QStringLiteral("b"), longest } }, {}, 140,
            AppLanguage::en);
        layout->addWidget(picker);
        window.show();
        picker->showPopup();
        QCoreApplication::processEvents();
        QAbstractItemView* list = picker->view();
        ASSERT_TRUE(list->isVisible());
        // The view must hold the whole text in its own font, with at least 16 to spare for the
        // space around it.
        EXPECT_GE(list->width(), list->fontMetrics().horizontalAdvance(longest) + 16);
        const QColor base = list->palette().color(QPalette::Base);
        const QColor text = list->palette().color(QPalette::Text);
        EXPECT_EQ(base, VLColor::vlNotebookPageRaised().resolve(appearance));
        EXPECT_EQ(text, VLColor::vlTextPrimary().resolve(appearance));
        // Lightness runs from 0 to 255, so text and background must lie almost half the range
        // apart. This catches two colours that are each the right token but hard to tell apart.
        EXPECT_GT(std::abs(base.lightness() - text.lightness()), 120);
        picker->hidePopup();
    }
}

// The chosen segment of a two-way choice stands clearly apart from the
// track in both appearances.
TEST_F(SettingsControls, TheChosenSegmentIsVisibleInBothAppearances)
{
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        QWidget window;
        VLAppKitTheme::setWindowAppearance(&window, appearance);
        auto* layout = new QVBoxLayout(&window);
        auto* picker = new VLSegmentedPicker({ { QStringLiteral("toggle"), QStringLiteral("Toggle") },
                                                 { QStringLiteral("hold"), QStringLiteral("Hold") } },
            QStringLiteral("Trigger"), [] { return AppLanguage::en; });
        picker->setFixedWidth(236);
        // Chooses the second segment, so segment(1) is the chosen one below and segment(0) shows
        // the track.
        picker->setCurrentValue(QStringLiteral("hold"));
        layout->addWidget(picker);
        window.show();
        settle();
        const QImage image = picker->grab().toImage();
        // Both points lie at the same offset from their segment's centre, so the two samples are
        // comparable.
        const QPoint chosen = picker->segment(1)->geometry().center() + QPoint(0, 8);
        const QPoint other = picker->segment(0)->geometry().center() + QPoint(0, 8);
        // The grab may have more pixels than the widget has units. At a scale of 2 the 236 wide
        // picker gives a 472 wide image, and x = 177 becomes 177 * 472 / 236 = 354. Multiplying
        // first keeps fractional scales such as 1.5 from being cut to 1.
        const QColor a = image.pixelColor(chosen * image.width() / picker->width());
        const QColor b = image.pixelColor(other * image.width() / picker->width());
        // The largest difference of the three channels. (240, 240, 240) against (255, 255, 250)
        // gives 15, which is just too little.
        const int difference = std::max(
            { std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue()) });
        EXPECT_GE(difference, 16) << (appearance == VLAppearance::dark ? "dark" : "light") << " "
                                  << a.name().toStdString() << " vs " << b.name().toStdString();
    }
}

TEST_F(SettingsControls, AMenuPickerListsDisabledOptionsButOnlyReportsEnabledOnes)
{
    // "zz" is disabled without being an option; it must neither add an entry nor disturb the
    // others, hence the count of 3.
    SettingsSelectPicker picker(
        { { QStringLiteral("a"), QStringLiteral("A") }, { QStringLiteral("b"), QStringLiteral("B") },
            { QStringLiteral("c"), QStringLiteral("C") } },
        { QStringLiteral("b"), QStringLiteral("zz") }, 140, AppLanguage::en);
    std::vector<QString> chosen;
    QObject::connect(
        &picker, &SettingsSelectPicker::valueChosen, [&](const QString& v) { chosen.push_back(v); });
    picker.setCurrentValue(QStringLiteral("a"));
    EXPECT_EQ(picker.count(), 3);
    EXPECT_EQ(picker.width(), 140);
    EXPECT_TRUE(picker.isOptionEnabled(0));
    EXPECT_FALSE(picker.isOptionEnabled(1));
    EXPECT_TRUE(picker.isOptionEnabled(2));
    // Does what a user's pick does: the index moves, then the signal follows. Index 1 is disabled
    // and must go unreported; index 2 reports "c".
    for (int index : { 1, 2 }) {
        picker.setCurrentIndex(index);
        Q_EMIT picker.activated(index);
    }
    EXPECT_EQ(chosen, std::vector<QString> { QStringLiteral("c") });
    // Until the owner stores the choice, the stored value stays shown.
    EXPECT_EQ(picker.currentValue(), QStringLiteral("a"));
}

TEST_F(SettingsControls, CardHeaderInsetHintArrangementAndSpacing)
{
    QWidget window;
    window.resize(420, 600);
    auto* layout = new QVBoxLayout(&window);
    // No margins or spacing of the window's own, so the gap measured between the cards comes from
    // the cards themselves.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bareContent = new QWidget;
    bareContent->setFixedHeight(40);
    // A title of nothing but white space counts as no title, so this card must have no header at
    // all.
    QWidget* bare
        = SettingsBuilders::cardSection(QStringLiteral("   \n"), std::nullopt, bareContent, AppLanguage::en);
    auto* titledContent = new QWidget;
    titledContent->setFixedHeight(40);
    QWidget* titled = SettingsBuilders::cardSection(QStringLiteral("Recording"),
        QStringLiteral("A hint far too long to stand beside the title on one line of this narrow card"),
        titledContent, AppLanguage::en);
    layout->addWidget(bare);
    layout->addWidget(titled);
    layout->addStretch(1);
    window.show();
    settle();

    auto* bareSurface = bare->findChild<QWidget*>(QStringLiteral("settingsCard"));
    auto* titledSurface = titled->findChild<QWidget*>(QStringLiteral("settingsCard"));
    EXPECT_EQ(bare->findChild<QWidget*>(QStringLiteral("settingsCardHeader")), nullptr);
    // The content starts 16 from the card's left edge and 12 from its top; without a header
    // nothing else pushes it down.
    EXPECT_EQ(bareContent->mapTo(bareSurface, QPoint(0, 0)), QPoint(16, 12));
    // 14 between the outlines of consecutive cards.
    EXPECT_EQ(titledSurface->mapTo(&window, QPoint(0, 0)).y()
            - bareSurface->mapTo(&window, QPoint(0, bareSurface->height())).y(),
        14);

    // The long hint stands under the title; a short one beside it.
    auto* hint = titled->findChild<QLabel*>(QStringLiteral("settingsCardHint"));
    auto* title = titled->findChild<QLabel*>(QStringLiteral("settingsCardTitle"));
    ASSERT_TRUE(hint && title);
    ASSERT_TRUE(hint->isVisible());
    // The hint's top edge lies 3 below the title's bottom edge, and its left edge on the same
    // inset of 16 as the content.
    EXPECT_EQ(hint->mapTo(titledSurface, QPoint(0, 0)).y(),
        title->mapTo(titledSurface, QPoint(0, title->height() + 3)).y());
    EXPECT_EQ(hint->mapTo(titledSurface, QPoint(0, 0)).x(), 16);

    QWidget wide;
    wide.resize(600, 200);
    auto* wideLayout = new QVBoxLayout(&wide);
    QWidget* shortHint = SettingsBuilders::cardSection(
        QStringLiteral("Recording"), QStringLiteral("2 rows"), new QWidget, AppLanguage::en);
    wideLayout->addWidget(shortHint);
    wide.show();
    settle();
    // This is the label that stands under the title in the narrow card. It exists here too, but
    // stays hidden when the hint fits beside the title.
    EXPECT_FALSE(shortHint->findChild<QLabel*>(QStringLiteral("settingsCardHint"))->isVisible());
}

TEST_F(
    SettingsControls, SwatchShowsTheBuiltInColourForABadHexAndAPalettePickStoresPostsOnceAndRebuildsTheCard)
{
    // G is no hex digit, so the value cannot be read as a colour. It is stored before the view is
    // made, so the card meets it when first built.
    ASSERT_TRUE(defaults->set(
        VelmoraRawDisplayTheme::defaultsKey(VelmoraRawDisplayTheme::Slot::link), QStringLiteral("#12345G")));
    SettingsView& v = makeView();
    v.selectSection(SettingsSection::appearance);
    show();
    auto* link = find<RawDisplaySwatchButton>(QStringLiteral("settings.rawDisplay.link"));
    ASSERT_NE(link, nullptr);
    // The fallback is resolved against the swatch itself, so the expected colour follows the
    // appearance that widget has.
    EXPECT_EQ(link->shownColor(),
        VelmoraRawDisplayTheme::fallback(VelmoraRawDisplayTheme::Slot::link).resolve(link));

    int posts = 0;
    NotificationObservation observation = notifications.addObserver(
        VelmoraRawDisplayTheme::didChangeNotification(), &v, [&](const Notification&) { ++posts; });
    auto* bold = find<RawDisplaySwatchButton>(QStringLiteral("settings.rawDisplay.bold"));
    QTest::mouseClick(bold, Qt::LeftButton);
    ASSERT_TRUE(bold->isPaletteOpen());
    EXPECT_FALSE(link->isPaletteOpen());
    const QList<QAbstractButton*> colours = bold->paletteButtons();
    // The test relies on the palette's order: the tenth of the 17 buttons, index 9, must store
    // #FF3B30. Adding or moving a colour means changing both numbers here.
    ASSERT_EQ(colours.size(), 17);
    colours[9]->click();
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(defaults->string(VelmoraRawDisplayTheme::defaultsKey(VelmoraRawDisplayTheme::Slot::bold)),
        std::optional<QString>(QStringLiteral("#FF3B30")));
    // The revision has gone up as soon as the click returns; the rebuilt card that carries it is
    // looked for only after settle.
    EXPECT_EQ(v.rawDisplayCardRevision(), 1);
    settle();
    auto* card = find<QWidget>(QStringLiteral("settings.rawDisplayCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->property("revision").toInt(), 1);
    // The rebuild replaces the swatches, so the earlier pointer must not be used any more. The new
    // button starts with its palette closed.
    bold = find<RawDisplaySwatchButton>(QStringLiteral("settings.rawDisplay.bold"));
    EXPECT_EQ(bold->shownColor(), QColor(QStringLiteral("#FF3B30")));
    EXPECT_FALSE(bold->isPaletteOpen());

    // Reset to defaults: every swatch shows its built-in colour again.
    QTest::mouseClick(find<QWidget>(QStringLiteral("settings.rawDisplayReset")), Qt::LeftButton);
    // Reset posts once for all slots together, not once for each, so the count goes from 1 to 2
    // and the card's revision with it.
    EXPECT_EQ(posts, 2);
    settle();
    bold = find<RawDisplaySwatchButton>(QStringLiteral("settings.rawDisplay.bold"));
    EXPECT_EQ(bold->shownColor(),
        VelmoraRawDisplayTheme::fallback(VelmoraRawDisplayTheme::Slot::bold).resolve(bold));
    EXPECT_EQ(v.rawDisplayCardRevision(), 2);
}

} // namespace
} // namespace velmora
