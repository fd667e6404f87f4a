/*
 * Checks which rows, badges, buttons and banners the permissions page shows for given settings and
 * permission states. The fixture hands the view callbacks that read the members states and pages,
 * count the reads and record which page was opened. A test sets these members and the settings,
 * builds the view with makePermissionsView(), and compares what it shows as plain strings from
 * rows() and banner(). Widgets are found by object names that start from rowName(), so a renamed
 * widget looks like a missing one. Each build replaces the view, and widget pointers taken before
 * it are then no longer valid.
 */
#include "SettingsViewFixture.h"

#include "VelmoraTrovik/settingsui/SettingsBuilders.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include <QLabel>

namespace velmora {
namespace {

using P = SettingsPermission;

// The permissions page over scripted permission states and settings pages.
class PermissionsCard : public test::SettingsViewFixture {
public:
    // Builds and shows a new view, destroying the one before it. The callbacks hold the fixture
    // and look at its members when called, so a later change to states reaches an open view only
    // at its next read, while a change to the settings needs no new callback.
    SettingsView& makePermissionsView()
    {
        SettingsViewServices s = services();
        // The count lets a test tell a fresh read of the states from a click that reads nothing.
        s.readPermissions = [this] {
            ++reads;
            return states;
        };
        s.permissionPages.exists = [this](P permission) { return pages.contains(permission); };
        s.permissionPages.open = [this](P permission) { opened.append(permission); };
        view = std::make_unique<SettingsView>(*settings, std::move(s), true, std::nullopt, false);
        view->selectSection(SettingsSection::permissions);
        view->resize(900, 900);
        show();
        return *view;
    }

    // Stores a shortcut as an encoded chord, apart from the legacy text. Each code must be one
    // that RecordingShortcutChord::key knows, because its result is dereferenced at once. The
    // function has to return void for ASSERT_TRUE to compile; if the keys make no valid chord, it
    // returns early and the stored chord stays as it was.
    static void setChord(AppSettings& settings, std::vector<quint16> keyCodes)
    {
        std::vector<RecordingShortcutChord::Key> keys;
        for (const quint16 code : keyCodes)
            keys.push_back(*RecordingShortcutChord::key(code));
        const auto chord = RecordingShortcutChord::validating(std::move(keys));
        ASSERT_TRUE(chord.has_value());
        settings.setRecordingShortcutV2Storage(chord->encode());
    }

    // Finds a button by the row's name and a suffix: microphone with "open" looks for
    // "settings.permission.microphone.open". The result is null when the row has no such button,
    // and the tests use that to prove its absence.
    QAbstractButton* button(P permission, const char* part) const
    {
        return view->findChild<QAbstractButton*>(
            rowName(permission) + QLatin1Char('.') + QString::fromUtf8(part));
    }

    // Each row as "id | label | badge word | buttons", top to bottom.
    QStringList rows() const
    {
        QStringList out;
        // The result follows the order of this list; positions on the page are not measured. A
        // permission without a row is left out, so a missing row makes the list shorter.
        for (const P permission :
            { P::microphone, P::speechRecognition, P::inputMonitoring, P::accessibility }) {
            QWidget* row = view->findChild<QWidget*>(rowName(permission));
            if (!row)
                continue;
            const auto* label = row->findChild<QLabel*>(QStringLiteral("settingsRowLabel"));
            // The badge's word is taken from its accessible name, so the comparison also covers
            // what a screen reader is told.
            const QWidget* badge = row->findChild<QWidget*>(rowName(permission) + QStringLiteral(".badge"));
            QStringList buttons;
            if (button(permission, "open"))
                buttons << QStringLiteral("open");
            if (button(permission, "refresh"))
                buttons << QStringLiteral("refresh");
            // The last part of the name becomes the id: "settings.permission.accessibility" gives
            // "accessibility". With both buttons the line ends in "open+refresh". A missing label
            // or badge leaves its field empty, so the comparison fails with a readable difference
            // instead of a null access.
            out << QStringLiteral("%1 | %2 | %3 | %4")
                       .arg(rowName(permission).section(QLatin1Char('.'), -1),
                           label ? label->text() : QString(), badge ? badge->accessibleName() : QString(),
                           buttons.join(QLatin1Char('+')));
        }
        return out;
    }

    // "microphone", "speechRecognition", or empty without a banner.
    QString banner() const
    {
        const QWidget* notice = find<QWidget>(QStringLiteral("settings.permissionBanner"));
        return notice ? notice->property("permission").toString() : QString();
    }

    static QString rowName(P permission)
    {
        // There is no default case, so a compiler that warns about unhandled enum values points
        // here when a permission is added. The return below serves only values outside the enum.
        switch (permission) {
        case P::microphone:
            return QStringLiteral("settings.permission.microphone");
        case P::speechRecognition:
            return QStringLiteral("settings.permission.speechRecognition");
        case P::inputMonitoring:
            return QStringLiteral("settings.permission.inputMonitoring");
        case P::accessibility:
            return QStringLiteral("settings.permission.accessibility");
        }
        return {};
    }

    // The third field is the microphone and the fourth is speech recognition, so only the
    // microphone is granted at the start.
    SettingsPermissionStates states { false, false, true, false };
    // The desktop's pages as PermissionManager lists them.
    QList<P> pages { P::microphone, P::accessibility };
    // Grows by one entry for each call to open and is not cleared by a new view, so tests look at
    // its last entry.
    QList<P> opened;
    int reads = 0;
};

// Says which chord a case stores beside the legacy shortcut text; none leaves the chord storage
// empty.
enum class Chord { none, withHotKeyForm, withoutHotKeyForm };

// One set of settings and the lines rows() must give for it. The legacy text and the chord go to
// two separate settings, and autoPaste is stored through setAutoCopyOnExport.
struct RowCase {
    const char* name;
    DeliveryEngine engine;
    const char* legacy;
    Chord chord;
    bool autoPaste;
    QStringList rows;
};

// The stored engine, shortcut and auto-paste decide which rows show, which
// permissions are required (off rather than optional, with an open button
// where the desktop has a page) and how the accessibility row is named.
TEST_F(PermissionsCard, SettingsDecideRowsRequirementsLabelsAndButtons)
{
    // These lines hold for the fixture's starting values. The microphone is granted, hence "On". A
    // required accessibility row has an open button because pages contains it; a required input
    // monitoring row has none because pages does not. Optional rows have only the refresh button.
    const QString mic = QStringLiteral("microphone | Microphone | On | refresh");
    const QString speech
        = QStringLiteral("speechRecognition | Speech recognition (system dictation) | Off | refresh");
    const QString inputOff
        = QStringLiteral("inputMonitoring | Input monitoring (advanced shortcuts) | Off | refresh");
    const QString inputOptional
        = QStringLiteral("inputMonitoring | Input monitoring (advanced shortcuts) | Optional | refresh");
    const QString accessOff
        = QStringLiteral("accessibility | Accessibility (auto-paste) | Off | open+refresh");
    const QString accessOptional
        = QStringLiteral("accessibility | Accessibility (auto-paste) | Optional | refresh");
    const QString accessMiddle
        = QStringLiteral("accessibility | Accessibility (middle mouse & auto-paste) | Off | open+refresh");

    // The legacy text counts as a token only when the whole of it matches, after blanks, case and
    // accents are set aside: " fN \n" is Fn, but "Fn+Space" is an ordinary shortcut. Input
    // monitoring is required when either the legacy text or the chord asks for it, so a chord with
    // a hot-key form does not cancel a legacy "Fn". The middle mouse token also makes
    // accessibility required and changes that row's label.
    const std::vector<RowCase> cases {
        { "Fn token", DeliveryEngine::whisper, "Fn", Chord::none, false, { mic, inputOff, accessOptional } },
        { "Fn token, any case, blanks around", DeliveryEngine::whisper, " fN \n", Chord::none, false,
            { mic, inputOff, accessOptional } },
        { "middle mouse token", DeliveryEngine::whisper, "mousemiddle", Chord::none, false,
            { mic, inputOff, accessMiddle } },
        { "middle mouse token with an accent", DeliveryEngine::qwen3Asr, "\tMOUSEMÍDDLE ", Chord::none, false,
            { mic, inputOff, accessMiddle } },
        { "ordinary shortcut", DeliveryEngine::whisper, "⌘⇧Space", Chord::none, false,
            { mic, inputOptional, accessOptional } },
        { "token that only contains Fn", DeliveryEngine::whisper, "Fn+Space", Chord::none, false,
            { mic, inputOptional, accessOptional } },
        { "chord without a hot-key form", DeliveryEngine::whisper, "⌘⇧Space", Chord::withoutHotKeyForm, false,
            { mic, inputOff, accessOptional } },
        { "chord with a hot-key form", DeliveryEngine::whisper, "⌘⇧Space", Chord::withHotKeyForm, false,
            { mic, inputOptional, accessOptional } },
        { "chord with a hot-key form, legacy Fn", DeliveryEngine::whisper, "Fn", Chord::withHotKeyForm, false,
            { mic, inputOff, accessOptional } },
        { "auto-paste on", DeliveryEngine::whisper, "⌘⇧Space", Chord::none, true,
            { mic, inputOptional, accessOff } },
        { "system dictation", DeliveryEngine::apple, "⌘⇧Space", Chord::none, false,
            { mic, speech, inputOptional, accessOptional } },
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setDeliveryEngine(c.engine);
        settings->setRecordingShortcutStorage(QString::fromUtf8(c.legacy));
        // The settings live on from case to case. Without this, a case with Chord::none would
        // still see the chord of the case before it.
        settings->setRecordingShortcutV2Storage({});
        if (c.chord == Chord::withHotKeyForm)
            setChord(*settings, { 55, 56, 49 }); // ⌘⇧Space
        else if (c.chord == Chord::withoutHotKeyForm)
            setChord(*settings, { 63, 49 }); // Fn Space
        settings->setAutoCopyOnExport(c.autoPaste);
        makePermissionsView();
        EXPECT_EQ(rows(), c.rows);
        // Only system dictation brings the note that leads to the engine choice.
        EXPECT_EQ(find<QWidget>(QStringLiteral("settings.permission.speechRecognition.note")) != nullptr,
            c.engine == DeliveryEngine::apple);
    }
}

// The rows follow the settings while the page is open.
TEST_F(PermissionsCard, RowsFollowASettingsChangeWhileShown)
{
    // With this engine there is no speech recognition row, so the page starts with three rows.
    settings->setDeliveryEngine(DeliveryEngine::whisper);
    settings->setRecordingShortcutStorage(QStringLiteral("⌘⇧Space"));
    settings->setAutoCopyOnExport(false);
    makePermissionsView();
    ASSERT_EQ(rows().size(), 3);

    settings->setDeliveryEngine(DeliveryEngine::apple);
    settings->setRecordingShortcutStorage(QStringLiteral("MouseMiddle"));
    // The view is not built again: the fourth row, the required badge and the longer accessibility
    // label must come from the open page's own reaction to the two changes.
    settle();
    EXPECT_EQ(rows(),
        (QStringList { QStringLiteral("microphone | Microphone | On | refresh"),
            QStringLiteral("speechRecognition | Speech recognition (system dictation) | Off | refresh"),
            QStringLiteral("inputMonitoring | Input monitoring (advanced shortcuts) | Off | refresh"),
            QStringLiteral(
                "accessibility | Accessibility (middle mouse & auto-paste) | Off | open+refresh") }));
}

// An open button shows only for a permission that is required, not granted
// and has a page on this desktop; it opens that permission's page.
TEST_F(PermissionsCard, OpenButtonsNeedARequiredMissingPermissionWithAPage)
{
    // Together these settings make all four permissions required: the engine asks for speech
    // recognition, Fn for input monitoring and auto-paste for accessibility, while the microphone
    // is needed in any case.
    settings->setDeliveryEngine(DeliveryEngine::apple);
    settings->setRecordingShortcutStorage(QStringLiteral("Fn"));
    settings->setAutoCopyOnExport(true);
    states = { false, false, false, false };
    pages = { P::microphone, P::speechRecognition, P::inputMonitoring, P::accessibility };
    makePermissionsView();
    // Taken after the build, because building the page reads the states too.
    const int readsBefore = reads;
    // Each click must report its own permission, so a button wired to a neighbour's page would
    // show up here.
    for (const P permission : { P::microphone, P::speechRecognition, P::inputMonitoring, P::accessibility }) {
        QAbstractButton* open = button(permission, "open");
        ASSERT_NE(open, nullptr) << rowName(permission).toStdString();
        EXPECT_EQ(open->text(), QStringLiteral("Open settings"));
        EXPECT_EQ(open->toolTip(), QStringLiteral("Open settings"));
        open->click();
        EXPECT_EQ(opened.last(), permission);
    }
    // Opening a page re-reads nothing.
    EXPECT_EQ(reads, readsBefore);

    // Without pages (speech recognition and input monitoring here) there is
    // nothing to open.
    pages = {};
    // Settings and states are unchanged from the first part, so the missing pages alone account
    // for the missing buttons.
    makePermissionsView();
    for (const P permission : { P::microphone, P::speechRecognition, P::inputMonitoring, P::accessibility })
        EXPECT_EQ(button(permission, "open"), nullptr) << rowName(permission).toStdString();

    // A granted permission has none either, required or not.
    pages = { P::microphone, P::speechRecognition, P::inputMonitoring, P::accessibility };
    states = { true, true, true, true };
    makePermissionsView();
    for (const P permission : { P::microphone, P::speechRecognition, P::inputMonitoring, P::accessibility }) {
        EXPECT_EQ(button(permission, "open"), nullptr) << rowName(permission).toStdString();
        ASSERT_NE(button(permission, "refresh"), nullptr);
    }
    // Only rows whose badge says "On" contain this piece, so a count of four means that the
    // granted state reached each of them.
    EXPECT_EQ(rows().filter(QStringLiteral("| On |")).size(), 4);
}

// Every row's refresh button re-reads all four states, and the page and
// its banner redraw with them.
TEST_F(PermissionsCard, RefreshRereadsEveryStateAndRedrawsThePage)
{
    // Auto-paste makes the accessibility row required, but the microphone is missing as well and
    // takes the banner.
    settings->setDeliveryEngine(DeliveryEngine::whisper);
    settings->setRecordingShortcutStorage(QStringLiteral("Fn"));
    settings->setAutoCopyOnExport(true);
    states = { false, false, false, false };
    makePermissionsView();
    ASSERT_EQ(banner(), QStringLiteral("microphone"));

    // The button comes from the accessibility row while the banner is about the microphone. If a
    // refresh re-read only its own row's state, the banner would stay.
    QAbstractButton* refresh = button(P::accessibility, "refresh");
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->text(), QStringLiteral("Refresh"));
    EXPECT_EQ(refresh->toolTip(), QStringLiteral("Refresh"));
    // All refresh buttons show the same text; the accessible name adds the row's label, so that
    // they can be told apart without seeing the page.
    EXPECT_EQ(refresh->accessibleName(), QStringLiteral("Refresh Accessibility (auto-paste)"));
    EXPECT_EQ(button(P::microphone, "refresh")->accessibleName(), QStringLiteral("Refresh Microphone"));

    // Speech recognition stays missing on purpose: with the Whisper engine it brings neither a row
    // nor a banner, so the banner must still go away.
    states = { true, true, true, false };
    refresh->click();
    settle();
    EXPECT_EQ(banner(), QString());
    EXPECT_EQ(rows(),
        (QStringList { QStringLiteral("microphone | Microphone | On | refresh"),
            QStringLiteral("inputMonitoring | Input monitoring (advanced shortcuts) | On | refresh"),
            QStringLiteral("accessibility | Accessibility (auto-paste) | On | refresh") }));
}

// An engine and the two states that matter to the banner, with the id banner() must return; an
// empty id means that no banner is shown.
struct BannerCase {
    DeliveryEngine engine;
    bool microphone;
    bool speech;
    const char* banner;
};

// The microphone banner comes first; the speech banner only with system
// dictation and the microphone there.
TEST_F(PermissionsCard, BannerShowsTheFirstMissingPermissionDictationNeeds)
{
    // With the microphone granted and speech missing, system dictation gets the speech banner,
    // while Whisper and Qwen get none. With both missing, system dictation gets the microphone
    // banner, which shows the order of the two.
    const std::vector<BannerCase> cases {
        { DeliveryEngine::whisper, false, false, "microphone" },
        { DeliveryEngine::apple, false, false, "microphone" },
        { DeliveryEngine::apple, false, true, "microphone" },
        { DeliveryEngine::apple, true, false, "speechRecognition" },
        { DeliveryEngine::apple, true, true, "" },
        { DeliveryEngine::whisper, true, false, "" },
        { DeliveryEngine::qwen3Asr, true, false, "" },
    };
    for (const BannerCase& c : cases) {
        SCOPED_TRACE(toString(c.engine).toStdString() + " mic=" + std::to_string(c.microphone)
            + " speech=" + std::to_string(c.speech));
        settings->setDeliveryEngine(c.engine);
        // The first two states stay false in each case, so a banner raised by input monitoring or
        // accessibility would break the cases that expect none.
        states = { false, false, c.microphone, c.speech };
        makePermissionsView();
        EXPECT_EQ(banner(), QString::fromUtf8(c.banner));
    }
}

// The banners' texts, and the speech banner's way to the engine choice.
TEST_F(PermissionsCard, BannerTextsAndTheLinkToSpeechRecognition)
{
    settings->setDeliveryEngine(DeliveryEngine::apple);
    states = { false, false, false, false };
    makePermissionsView();
    EXPECT_EQ(find<QLabel>(QStringLiteral("settings.permissionBanner.title"))->text(),
        QStringLiteral("Microphone access required"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("settings.permissionBanner.description"))->text(),
        QStringLiteral("Turn it on to record and transcribe. Input Monitoring and Accessibility are not "
                       "required for basic dictation."));
    // The microphone banner has no link; only the speech banner below leads to another section.
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("settings.permissionBanner.link")), nullptr);

    // Speech recognition is still missing, so granting the microphone uncovers the second banner.
    // The view is built anew to read the changed state.
    states.microphone = true;
    makePermissionsView();
    EXPECT_EQ(find<QLabel>(QStringLiteral("settings.permissionBanner.title"))->text(),
        QStringLiteral("On-device speech recognition is not available on Linux"));
    auto* link = find<QAbstractButton>(QStringLiteral("settings.permissionBanner.link"));
    ASSERT_NE(link, nullptr);
    // The link changes the section within the same view, so the selected section can be asked for
    // once the click has settled.
    link->click();
    settle();
    EXPECT_EQ(view->selectedSection(), SettingsSection::recognition);
}

// The texts that differ between the two Chinese interfaces.
TEST_F(PermissionsCard, ChineseInterfacesNameRowsAndButtons)
{
    // System dictation and the middle mouse token bring up all four rows and the longer
    // accessibility label, so one page covers the row texts compared here.
    settings->setDeliveryEngine(DeliveryEngine::apple);
    settings->setRecordingShortcutStorage(QStringLiteral("MouseMiddle"));
    states = { false, false, true, false };
    for (const auto& [language, rowsWanted, refreshTitle] :
        std::vector<std::tuple<const char*, QStringList, QString>> {
            { "zhCN",
                { QStringLiteral("microphone | 麦克风 | 已开启 | refresh"),
                    QStringLiteral("speechRecognition | 语音识别（系统听写） | 未开启 | refresh"),
                    QStringLiteral("inputMonitoring | 输入监控（高级快捷键） | 未开启 | refresh"),
                    QStringLiteral(
                        "accessibility | 辅助功能（鼠标中键与自动粘贴） | 未开启 | open+refresh") },
                QStringLiteral("刷新") },
            { "zhTW",
                { QStringLiteral("microphone | 麥克風 | 已開啟 | refresh"),
                    QStringLiteral("speechRecognition | 語音辨識（系統聽寫） | 未開啟 | refresh"),
                    QStringLiteral("inputMonitoring | 輸入監控（進階快速鍵） | 未開啟 | refresh"),
                    QStringLiteral(
                        "accessibility | 輔助使用（滑鼠中鍵與自動貼上） | 未開啟 | open+refresh") },
                QStringLiteral("重新整理") },
        }) {
        SCOPED_TRACE(language);
        settings->setAppLanguageRaw(QString::fromUtf8(language));
        makePermissionsView();
        EXPECT_EQ(rows(), rowsWanted);
        // The string_view compares the characters of the language code, not the addresses of two
        // pointers.
        EXPECT_EQ(button(P::accessibility, "open")->text(),
            std::string_view(language) == "zhTW" ? QStringLiteral("前往開啟") : QStringLiteral("去开启"));
        EXPECT_EQ(button(P::microphone, "refresh")->text(), refreshTitle);
        // The row's label is cut out of the expected line: from "microphone | 麦克风 | …" the second
        // field, trimmed, is "麦克风", which makes the wanted name "刷新 麦克风".
        EXPECT_EQ(button(P::microphone, "refresh")->accessibleName(),
            refreshTitle + u' ' + rowsWanted[0].section(u'|', 1, 1).trimmed());
    }
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// Under each row: its description, what the permission is on Linux and how
// to turn it on, in the interface language; when a missing permission's page
// cannot be opened (no settings program), a line says to do it by hand and
// no button pretends otherwise.
TEST_F(PermissionsCard, RowsSayWhatEachPermissionIsOnLinuxAndHowToTurnItOn)
{
    // The middle mouse token makes accessibility required, so with nothing granted both the
    // microphone and accessibility qualify for an open button.
    settings->setRecordingShortcutStorage(QStringLiteral("MouseMiddle"));
    states = { false, false, false, false };
    // For each language, a word that the row's line about Linux must contain. Only this fragment
    // is fixed here, so the rest of the sentence can be reworded without changing the test.
    struct Case {
        AppLanguage language;
        const char* microphone;
        const char* inputMonitoring;
        const char* accessibility;
    };
    const Case cases[] = {
        { AppLanguage::zhCN, "声音服务器", "XInput2", "辅助功能" },
        { AppLanguage::zhTW, "聲音伺服器", "XInput2", "輔助使用" },
        { AppLanguage::en, "sound server", "XInput2", "toolkit-accessibility" },
    };
    // Gives the text of a label under a row, or an empty string when the label does not exist or
    // is hidden. A label that was built but hidden thus counts as not shown. It reads the current
    // view, so the same lambda serves each rebuild in the loops.
    const auto text = [this](P permission, const char* part) {
        auto* label = find<QLabel>(rowName(permission) + QLatin1Char('.') + QString::fromUtf8(part));
        return label && label->isVisibleTo(view.get()) ? label->text() : QString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.language).toStdString());
        settings->setAppLanguageRaw(toString(c.language));
        for (const bool withPages : { true, false }) {
            // The empty list plays a desktop where no settings page can be opened.
            pages = withPages ? QList<P> { P::microphone, P::accessibility } : QList<P> {};
            makePermissionsView();
            const std::pair<P, const char*> expected[] = { { P::microphone, c.microphone },
                { P::inputMonitoring, c.inputMonitoring }, { P::accessibility, c.accessibility } };
            for (const auto& [permission, word] : expected) {
                EXPECT_FALSE(text(permission, "description").isEmpty()) << rowName(permission).toStdString();
                EXPECT_TRUE(text(permission, "onLinux").contains(QString::fromUtf8(word)))
                    << rowName(permission).toStdString() << ": " << text(permission, "onLinux").toStdString();
            }
            // The wanted text comes from SettingsTexts, so this checks that the row uses that text
            // in the right language, not how it is worded.
            EXPECT_EQ(text(P::microphone, "description"),
                SettingsTexts::microphonePermissionDesc(c.language, false));
            // Both missing permissions have a page; without a program to open
            // it, words instead of a button.
            for (const P permission : { P::microphone, P::accessibility }) {
                // Exactly one of the two is present. With pages there is a button and the
                // "noSettingsProgram" text is empty; without pages there is no button and the text
                // is filled.
                EXPECT_EQ(button(permission, "open") != nullptr, withPages)
                    << rowName(permission).toStdString();
                EXPECT_EQ(text(permission, "noSettingsProgram").isEmpty(), withPages)
                    << rowName(permission).toStdString();
            }
            // Input monitoring has no settings page anywhere: no such line.
            EXPECT_TRUE(text(P::inputMonitoring, "noSettingsProgram").isEmpty());
        }
    }
}

} // namespace
} // namespace velmora
