// The cards of the general and appearance sections.
#include "VelmoraTrovik/settingsui/SettingsView.h"

#include "VelmoraTrovik/designkit/SettingsControlStyles.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"
#include "VelmoraTrovik/designkit/VelmoraRawDisplayTheme.h"
#include "VelmoraTrovik/hotkeys/HotkeyRecorder.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settingsui/RawDisplaySwatchButton.h"
#include "VelmoraTrovik/settingsui/SettingsBindings.h"
#include "VelmoraTrovik/settingsui/SettingsBuilders.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include <QVBoxLayout>

namespace velmora {

namespace {

// Passed to every settingRow in these cards, so their controls share one column. The widest
// control given a fixed width here is the appearance picker at 236, which fits inside 300; check
// the two numbers together before changing either.
constexpr int kControlLane = 300;

// Copies value and label in order from the bindings' option type to the picker's own, since the
// two are separate structs. The value is what the picker later hands back through valueChosen, so
// it must stay untranslated by this step. An empty list gives an empty list.
QList<VLSegmentedPicker::Option> segments(const QList<SettingsBindings::Option>& options)
{
    QList<VLSegmentedPicker::Option> out;
    for (const SettingsBindings::Option& option : options)
        out.append({ option.value, option.label });
    return out;
}

} // namespace

// Follows the pattern of the other cards: the language is read once into l, so all labels and
// options of one build agree, then the controls are made, filled from the settings and connected.
// The texts are fixed at that point, and a later language change shows when the card is built
// again.
QWidget* SettingsView::languageCard()
{
    const AppLanguage l = m_settings.appLanguage();
    auto* appLanguage = new SettingsSelectPicker(SettingsBindings::appLanguageOptions(l), {}, 140, l);
    appLanguage->setObjectName(QStringLiteral("settings.appLanguage"));
    appLanguage->setAccessibleName(SettingsTexts::displayLanguage(l));
    // The stored value is set before valueChosen is connected, so filling the picker cannot write
    // back into the settings. Keep this order for the other pickers too.
    appLanguage->setCurrentValue(SettingsBindings::appLanguage(m_settings));
    connect(appLanguage, &SettingsSelectPicker::valueChosen, this,
        [this](const QString& value) { SettingsBindings::setAppLanguage(m_settings, value); });

    auto* recognition = new SettingsSelectPicker(SettingsBindings::recognitionLanguageOptions(l), {}, 140, l);
    recognition->setObjectName(QStringLiteral("settings.recognitionLanguage"));
    recognition->setAccessibleName(SettingsTexts::recognitionLanguage(l));
    recognition->setCurrentValue(SettingsBindings::recognitionLanguage(m_settings));
    connect(recognition, &SettingsSelectPicker::valueChosen, this,
        [this](const QString& value) { SettingsBindings::setRecognitionLanguage(m_settings, value); });

    return SettingsBuilders::cardSection(SettingsTexts::languageTitle(l), std::nullopt,
        SettingsBuilders::rows({ SettingsBuilders::settingRow(SettingsTexts::displayLanguage(l),
                                     SettingsTexts::displayLanguageDesc(l), VLColor::vlTextPrimary(), true,
                                     kControlLane, appLanguage, l),
            SettingsBuilders::settingRow(SettingsTexts::recognitionLanguage(l), std::nullopt,
                VLColor::vlTextPrimary(), true, kControlLane, recognition, l) }),
        l);
}

// Builds the login item switch and, when the service reports a failure, a second row that explains
// it. The service functions may be unset: a missing failure counts as no failure, and a missing
// isEnabled counts as off.
QWidget* SettingsView::startupCard()
{
    const AppLanguage l = m_settings.appLanguage();
    const std::optional<LaunchAtLoginFailureKind> failure
        = m_services.launchAtLogin.failure ? m_services.launchAtLogin.failure() : std::nullopt;
    const bool enabled = m_services.launchAtLogin.isEnabled && m_services.launchAtLogin.isEnabled();
    SettingsToggleStyle* toggle = SettingsBuilders::settingsSwitch(
        enabled, SettingsTexts::launchAtLogin(l), QStringLiteral("settings.launchAtLogin"));
    // A QPointer turns null if the toggle is destroyed while the service call in the handler runs,
    // which a plain captured pointer would not show.
    QPointer<SettingsToggleStyle> weakToggle(toggle);
    // Listens to clicked rather than toggled: setChecked does not emit clicked, so correcting the
    // switch inside the handler does not start it again. If the user turns it on and the service
    // still answers false, the switch goes back to off.
    connect(toggle, &QAbstractButton::clicked, this, [this, weakToggle](bool on) {
        if (m_services.launchAtLogin.setEnabled)
            m_services.launchAtLogin.setEnabled(on);
        // The switch shows what the login item is, not what was asked for.
        if (weakToggle)
            weakToggle->setChecked(
                m_services.launchAtLogin.isEnabled && m_services.launchAtLogin.isEnabled());
        // The failure is read while the card is built, so a rebuild is what makes the note below
        // appear or go away after a click.
        scheduleRebuild();
    });
    QList<QWidget*> rows { SettingsBuilders::settingRow(SettingsTexts::launchAtLogin(l), std::nullopt,
        VLColor::vlTextPrimary(), failure.has_value(), kControlLane, toggle, l) };
    if (failure) {
        auto* note = new QWidget;
        note->setObjectName(QStringLiteral("settings.launchAtLoginFailure"));
        auto* layout = new QHBoxLayout(note);
        layout->setContentsMargins(0, 10, 0, 0);
        layout->setSpacing(12);
        auto* text = new SettingsText(SettingsL10n::launchAtLoginFailureMessage(*failure, l), 12,
            VLFontWeight::regular, VLColor::vlTextSecondary(), l);
        text->setWordWrap(true);
        // The stretch of 1 gives the text the spare width, while the button added with 0 keeps its
        // own size beside it.
        layout->addWidget(text, 1);
        // This is the one failure with a button, because the user can resolve it in the system's
        // login item settings. The other kinds get the message alone.
        if (*failure == LaunchAtLoginFailureKind::requiresApproval) {
            QWidget* open = SettingsBuilders::labelButton(SettingsTexts::openLoginItems(l), l, false, [this] {
                if (m_services.launchAtLogin.openLoginItemsSettings)
                    m_services.launchAtLogin.openLoginItemsSettings();
            });
            layout->addWidget(open, 0, Qt::AlignVCenter);
        }
        rows.append(note);
    }
    return SettingsBuilders::cardSection(
        SettingsTexts::startupTitle(l), std::nullopt, SettingsBuilders::rows(rows), l);
}

// Makes a new recorder with its handlers and points m_recorder at it, so after a rebuild the
// member refers to the latest one. The handlers share a pattern: write the setting if there is a
// new one, update the capture error, then refresh the caption.
QWidget* SettingsView::shortcutRecorderControl()
{
    const AppLanguage l = m_settings.appLanguage();
    auto* recorder = new HotkeyRecorder;
    recorder->setObjectName(QStringLiteral("settings.shortcutRecorder"));
    recorder->setFixedSize(188, 30);
    recorder->configure(SettingsTexts::recordingShortcut(l), SettingsTexts::clickToRecord(l),
        SettingsTexts::recordingNow(l), SettingsTexts::clearShortcut(l));
    recorder->updateDisplay(m_settings.recordingHotkeyBinding(),
        SettingsBindings::legacyShortcutDisplay(m_settings.recordingShortcutStorage(), l));
    m_recorder = recorder;
    // Looks the caption up by object name at the time of the signal, because recordingCard owns
    // that label and a rebuild may have replaced it. The name must match the one set there. If no
    // such label exists, nothing happens.
    auto refreshCaption = [this] {
        if (auto* caption = findChild<QLabel*>(QStringLiteral("settings.shortcutCaption")))
            caption->setText(shortcutDescription());
    };
    connect(recorder, &HotkeyRecorder::recordingStateChanged, this,
        [this](bool recording) { setCapturingShortcut(recording); });
    connect(recorder, &HotkeyRecorder::bindingCaptured, this,
        [this, refreshCaption](const HotkeyBinding& binding) {
            m_settings.setRecordingHotkeyBinding(binding);
            // A successful capture drops the error of an earlier refused key. This comes before
            // refreshCaption, which computes the text at once from the view's current state.
            m_shortcutCaptureError.reset();
            refreshCaption();
        });
    connect(recorder, &HotkeyRecorder::legacyShortcutCaptured, this,
        [this, refreshCaption](const QString& token) {
            m_settings.setRecordingShortcut(token);
            m_shortcutCaptureError.reset();
            setCapturingShortcut(false);
            refreshCaption();
        });
    // Clearing stores an empty shortcut through the same setter that takes a captured token.
    connect(recorder, &HotkeyRecorder::cleared, this, [this, refreshCaption] {
        m_settings.setRecordingShortcut(QString());
        m_shortcutCaptureError.reset();
        refreshCaption();
    });
    // The stored shortcut is left alone, so a refused key does not cost the user the working one.
    // The signal carries no reason, so each refusal is recorded as missingSpecialKey.
    connect(recorder, &HotkeyRecorder::rejected, this, [this, refreshCaption] {
        m_shortcutCaptureError = RecordingShortcutChord::ValidationError::missingSpecialKey;
        refreshCaption();
    });
    // Cancelling changes no setting; it just removes the error of a previous attempt.
    connect(recorder, &HotkeyRecorder::cancelled, this, [this, refreshCaption] {
        m_shortcutCaptureError.reset();
        refreshCaption();
    });
    return recorder;
}

// Builds four setting rows plus the caption that the recorder's handlers look up. The controls are
// created first and the rows are put together in one list at the end, whose order is the order on
// the page.
QWidget* SettingsView::recordingCard()
{
    const AppLanguage l = m_settings.appLanguage();
    SettingsToggleStyle* autoPaste = SettingsBuilders::settingsSwitch(
        m_settings.autoCopyOnExport(), SettingsTexts::autoPaste(l), QStringLiteral("settings.autoPaste"));
    connect(autoPaste, &QAbstractButton::clicked, this,
        [this](bool on) { SettingsBindings::setAutoPaste(m_settings, on); });

    // The picker takes a function for the language instead of the value l, so it can ask for the
    // current language after it was built.
    auto* trigger = new VLSegmentedPicker(segments(SettingsBindings::triggerModeOptions(l)),
        SettingsTexts::triggerMode(l), [this] { return m_settings.appLanguage(); });
    trigger->setObjectName(QStringLiteral("settings.triggerMode"));
    trigger->setCurrentValue(SettingsBindings::triggerMode(m_settings));
    connect(trigger, &VLSegmentedPicker::valueChosen, this,
        [this](const QString& value) { SettingsBindings::setTriggerMode(m_settings, value); });

    auto* silence = new SettingsSelectPicker(SettingsBindings::silenceTimeoutOptions(l), {}, 140, l);
    silence->setObjectName(QStringLiteral("settings.silenceTimeout"));
    silence->setAccessibleName(SettingsTexts::stopAfterSilence(l));
    silence->setCurrentValue(m_settings.silenceTimeout());
    connect(silence, &SettingsSelectPicker::valueChosen, this,
        [this](const QString& value) { SettingsBindings::setSilenceTimeout(m_settings, value); });

    // The description of the shortcut row stands under it, so a refused key
    // and the capture prompt are seen.
    auto* caption
        = new SettingsText(shortcutDescription(), 11, VLFontWeight::regular, VLColor::vlTextSecondary(), l);
    // This name is the link to refreshCaption in shortcutRecorderControl. Renaming it in one place
    // alone would leave the caption with its old text after a capture.
    caption->setObjectName(QStringLiteral("settings.shortcutCaption"));
    caption->setWordWrap(true);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    caption->setContentsMargins(0, 0, 0, 8);

    const VLColor& ink = VLColor::vlTextPrimary();
    return SettingsBuilders::cardSection(SettingsTexts::recordingTitle(l), std::nullopt,
        SettingsBuilders::rows({ SettingsBuilders::settingRow(SettingsTexts::autoPaste(l), std::nullopt, ink,
                                     true, kControlLane, autoPaste, l),
            SettingsBuilders::settingRow(
                SettingsTexts::triggerMode(l), std::nullopt, ink, true, kControlLane, trigger, l),
            SettingsBuilders::settingRow(SettingsTexts::recordingShortcut(l), shortcutDescription(), ink,
                false, kControlLane, shortcutRecorderControl(), l),
            caption,
            SettingsBuilders::settingRow(
                SettingsTexts::stopAfterSilence(l), std::nullopt, ink, true, kControlLane, silence, l) }),
        l);
}

QWidget* SettingsView::appearanceCard()
{
    const AppLanguage l = m_settings.appLanguage();
    auto* picker = new VLSegmentedPicker(segments(SettingsBindings::appearanceOptions(l)),
        SettingsTexts::appearance(l), [this] { return m_settings.appLanguage(); });
    picker->setObjectName(QStringLiteral("settings.appearance"));
    picker->setFixedWidth(236);
    // The picker works with strings, so the preference is turned into one here and parsed back in
    // the handler. Both directions must use the same spelling as the values in appearanceOptions.
    picker->setCurrentValue(toString(SettingsBindings::appearance(m_settings)));
    connect(picker, &VLSegmentedPicker::valueChosen, this, [this](const QString& value) {
        // A string that does not parse falls back to the system preference, so a bad option value
        // never leaves the setting undefined.
        SettingsBindings::setAppearance(
            m_settings, appThemePreferenceFromString(value).value_or(AppThemePreference::system));
    });
    return SettingsBuilders::cardSection(QString(), std::nullopt,
        SettingsBuilders::rows({ SettingsBuilders::settingRow(SettingsTexts::appearance(l), std::nullopt,
            VLColor::vlTextPrimary(), true, kControlLane, picker, l) }),
        l);
}

// Adds one swatch row for each theme slot, in the order of kAllSlots, and a last row with the
// reset button. Both service pointers are dereferenced without a test, so defaults and
// notifications must be set before this card is built.
QWidget* SettingsView::rawDisplayCard()
{
    const AppLanguage l = m_settings.appLanguage();
    QList<QWidget*> rows;
    for (VelmoraRawDisplayTheme::Slot slot : VelmoraRawDisplayTheme::kAllSlots) {
        auto* swatch = new RawDisplaySwatchButton(slot, l, *m_services.defaults, *m_services.notifications);
        // The slot's raw value makes each object name distinct and independent of the display
        // language, unlike the displayName used as the row's label.
        swatch->setObjectName(
            QStringLiteral("settings.rawDisplay.") + VelmoraRawDisplayTheme::rawValue(slot));
        rows.append(SettingsBuilders::settingRow(VelmoraRawDisplayTheme::displayName(slot, l), std::nullopt,
            VLColor::vlTextPrimary(), true, kControlLane, swatch, l));
    }
    // The reset goes through the theme with the same defaults and notifications objects that the
    // swatches were given. The handler itself neither rebuilds the card nor touches a swatch.
    QWidget* reset = SettingsBuilders::labelButton(SettingsTexts::resetToDefaults(l), l, false,
        [this] { VelmoraRawDisplayTheme::resetAll(*m_services.defaults, *m_services.notifications); });
    reset->setObjectName(QStringLiteral("settings.rawDisplayReset"));
    rows.append(SettingsBuilders::settingRow(
        QString(), std::nullopt, VLColor::vlTextPrimary(), true, kControlLane, reset, l));
    QWidget* card = SettingsBuilders::cardSection(
        SettingsTexts::rawDisplayTitle(l), std::nullopt, SettingsBuilders::rows(rows), l);
    card->setObjectName(QStringLiteral("settings.rawDisplayCard"));
    // Stamps the card with the view's revision as it stood at this build, so a card built before
    // the member changed can be told from a later one.
    card->setProperty("revision", m_rawDisplayCardRevision);
    return card;
}

} // namespace velmora
