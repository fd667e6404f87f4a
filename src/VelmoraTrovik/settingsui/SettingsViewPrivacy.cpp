/*
 * Builds the contact and privacy cards of the settings view, presents the reset sheet, applies a
 * reset and redraws when the updater changes state. The cards are assembled from the current
 * services, settings and view members, so state that must outlive a rebuild, such as whether the
 * residuals text is open, is kept in the view and not in a widget. Update buttons only call the
 * controller; its change signals return through observeUpdates, which schedules the rebuild that
 * shows the result. Widgets are created without a parent and become owned once a layout or card
 * takes them.
 */
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settingsui/SettingsBuilders.h"
#include "VelmoraTrovik/settingsui/SettingsResetSheet.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"
#include "VelmoraTrovik/settingsui/SettingsView.h"
#include "VelmoraTrovik/updater/VelmoraUpdateController.h"
#include "VelmoraTrovik/updater/VelmoraUpdateL10n.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Only feeds the number of days quoted in the residual inventory text. It has internal linkage, so
// changing it alters the wording and no cleanup interval.
constexpr qint64 kResidualRetentionDays = 3;

// The colour is resolved once, for the appearance passed in, and baked into the style sheet. A
// later theme change therefore shows only when the page is built again.
QWidget* divider(VLAppearance appearance)
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    // HexArgb writes the alpha channel into the colour name; the default name() form would drop it
    // and turn a translucent stroke opaque.
    line->setStyleSheet(QStringLiteral("color: %1; background: %1; border: none;")
                            .arg(VLColor::vlCardStroke().resolve(appearance).name(QColor::HexArgb)));
    return line;
}

// A link in the settings' link colour, drawn without chrome, that opens `url`.
QPushButton* linkButton(
    const QString& text, const QUrl& url, const QString& tooltip, AppLanguage lang, VLAppearance appearance)
{
    auto* button = new QPushButton(text);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(tooltip);
    button->setFont(VLFont::system(12, VLFontWeight::regular, lang));
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left; }")
                              .arg(VLColor::vlPrimaryText().resolve(appearance).name()));
    // The button is its own connection context and the URL is captured by value, so the handler
    // depends on nothing the caller has to keep alive.
    QObject::connect(button, &QPushButton::clicked, button, [url] { QDesktopServices::openUrl(url); });
    return button;
}

// A titled row of the contact card: the title over its link, 11 above and
// below, a divider along the bottom.
QWidget* contactRow(const QString& title, QWidget* link, AppLanguage lang, VLAppearance appearance)
{
    auto* row = new QWidget;
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 11, 0, 11);
    lines->setSpacing(2);
    lines->addWidget(new SettingsText(title, 14, VLFontWeight::medium, VLColor::vlTextPrimary(), lang));
    // Left alignment keeps the link at its own width. Without it the button would stretch across
    // the row, and a click on the blank space beside the text would open the link.
    lines->addWidget(link, 0, Qt::AlignLeft);
    outer->addLayout(lines);
    outer->addWidget(divider(appearance));
    return row;
}

// The download page as host and path, without the scheme.
QString displayForm(const QUrl& page)
{
    // A path of "/get/" gives the host followed by "/get", and a path of "/" alone leaves just the
    // host. A port, query or fragment is not shown, so the result is for reading and the full URL
    // has to be used for opening.
    QString path = page.path();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return page.host() + path;
}

QWidget* spinnerWithText(const QString& name, const QString& text, AppLanguage lang)
{
    auto* box = new QWidget;
    box->setObjectName(name);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new VLSpinner(14), 0, Qt::AlignVCenter);
    auto* label = new SettingsText(text, 12.5, VLFontWeight::medium, VLColor::vlTextSecondary(), lang);
    // The label's object name is derived from the box's: "settings.update.checking" gives
    // "settings.update.checking.text". Renaming the box renames both.
    label->setObjectName(name + QStringLiteral(".text"));
    layout->addWidget(label, 0, Qt::AlignVCenter);
    return box;
}

} // namespace

QString SettingsView::downloadPageDisplayForm() const
{
    return displayForm(m_services.downloadPage);
}

// Returns the first notice that applies: the controller's own status message, then a known
// release, then the outcome of a manual check. Empty means that no notice line is drawn, which is
// also the answer when there is no update controller. Callers rely on this: a notice that has a
// value implies a non-null m_services.updates.
std::optional<QString> SettingsView::updateNoticeText(AppLanguage lang) const
{
    const VelmoraUpdateController* updates = m_services.updates;
    if (!updates)
        return std::nullopt;
    if (updates->statusMessage())
        return *updates->statusMessage();
    if (updates->availableRelease()) {
        const QString version = updates->availableRelease()->version.label();
        // A known problem with the install location replaces the plain announcement with a text
        // that also names the download page, since installing from here is not possible.
        if (const auto& problem = updates->installLocationProblem())
            return VelmoraUpdateL10n::cannotInstallHere(lang, version, *problem, downloadPageDisplayForm());
        return VelmoraUpdateL10n::updateAvailable(lang, version);
    }
    if (const auto& outcome = updates->manualCheckOutcome()) {
        switch (outcome->kind) {
        case VelmoraUpdateController::CheckOutcome::Kind::upToDate:
            return VelmoraUpdateL10n::upToDate(lang, outcome->version);
        case VelmoraUpdateController::CheckOutcome::Kind::available:
            // Reached only when the controller holds no available release, because the branch
            // above has already returned otherwise. The version then comes from the recorded
            // outcome.
            return VelmoraUpdateL10n::updateAvailable(lang, outcome->version);
        case VelmoraUpdateController::CheckOutcome::Kind::failed:
            return SettingsTexts::updateFailedNotice(lang, downloadPageDisplayForm());
        }
    }
    return std::nullopt;
}

// Picks the one control for the updater's current state. The order of the tests is the priority:
// running work hides everything else, a known release comes before a check in progress, and the
// check button is what remains. m_services.updates must not be null here; versionAndUpdateBlock
// tests it before calling.
QWidget* SettingsView::updateControl(AppLanguage lang)
{
    VelmoraUpdateController* updates = m_services.updates;
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    if (updates->isWorking())
        return spinnerWithText(QStringLiteral("settings.update.downloading"), SettingsTexts::downloadingUpdate(lang), lang);
    if (updates->availableRelease() && updates->installLocationProblem()
        && m_services.downloadPage.isValid()) {
        // This copy cannot take the release: the page it can be had from.
        QPushButton* page = linkButton(SettingsTexts::downloadTitle(lang), m_services.downloadPage,
            m_services.downloadPage.toString(), lang, appearance);
        page->setObjectName(QStringLiteral("settings.update.downloadPage"));
        return page;
    }
    if (const auto& release = updates->availableRelease()) {
        // Install and restart share one button and one click handler. Only the label and the
        // object name differ, and installAvailableUpdate is called in both states.
        const bool ready = updates->isReadyToRestart();
        const QString label = release->version.label();
        auto* button = new QPushButton(ready ? VelmoraUpdateL10n::restartVersionButton(lang, label)
                                             : VelmoraUpdateL10n::installVersionButton(lang, label));
        button->setObjectName(ready ? QStringLiteral("settings.update.restart") : QStringLiteral("settings.update.install"));
        button->setFont(VLFont::system(12, VLFontWeight::medium, lang));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 5px;"
                                             " padding: 3px 10px; }")
                                  .arg(VLColor::vlTextOnAccent().resolve(appearance).name(),
                                      VLColor::vlPrimary().resolve(appearance).name()));
        // The connection ends with the view, its context object, but the controller could be
        // destroyed earlier. The QPointer turns a click after that into a no-op instead of a call
        // through a dangling pointer.
        QPointer<VelmoraUpdateController> controller(updates);
        connect(button, &QPushButton::clicked, this, [controller, lang] {
            if (controller)
                controller->installAvailableUpdate(lang);
        });
        return button;
    }
    // Tested after the release, so a check that runs while a release is already known leaves the
    // install button in place and does not swap it for a spinner.
    if (updates->isChecking())
        return spinnerWithText(QStringLiteral("settings.update.checking"), SettingsTexts::checkingForUpdates(lang), lang);
    // The coroutine lambda captures nothing and takes the view as a by-value QPointer, which is
    // stored in the coroutine frame. Captures would belong to the lambda object, which is gone
    // once the click handler returns, while the check may still be suspended.
    QWidget* check = SettingsBuilders::labelButton(SettingsTexts::checkForUpdates(lang), lang, false, [this] {
        // The controller publishes the check's progress and outcome itself.
        auto run = [](QPointer<SettingsView> view) -> QCoro::Task<> {
            if (!view || !view->m_services.updates)
                co_return;
            QPointer<VelmoraUpdateController> controller(view->m_services.updates);
            co_await controller->checkForUpdatesNow();
            if (!view)
                co_return;
        };
        (void)run(this);
    });
    check->setObjectName(QStringLiteral("settings.update.check"));
    return check;
}

QWidget* SettingsView::versionAndUpdateBlock(AppLanguage lang)
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("settings.versionBlock"));
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    const std::optional<QString> notice = updateNoticeText(lang);
    auto* row = new QHBoxLayout;
    // The 4 pixels below the block belong to whatever comes last: the row itself when there is no
    // notice, otherwise the notice, which sets the same margin on its own text.
    row->setContentsMargins(0, 11, 0, notice ? 0 : 4);
    row->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new SettingsText(SettingsTexts::currentVersion(lang), 13, VLFontWeight::regular,
        VLColor::vlTextPrimary(), lang));
    // installedDisplayVersion is an optional callable. If it is unset, or yields only whitespace,
    // the line below shows a dash, so the version line never appears blank.
    const QString version
        = m_services.installedDisplayVersion ? m_services.installedDisplayVersion() : QString();
    auto* versionText = new SettingsText(version.trimmed().isEmpty() ? QStringLiteral("—") : version, 12,
        VLFontWeight::regular, VLColor::vlTextSecondary(), lang);
    versionText->setObjectName(QStringLiteral("settings.installedVersion"));
    titles->addWidget(versionText);
    row->addLayout(titles);
    row->addStretch(1);
    row->addSpacing(8);
    if (m_services.updates)
        row->addWidget(updateControl(lang), 0, Qt::AlignVCenter);
    layout->addLayout(row);

    if (notice) {
        // Dereferencing updates needs no test here, because updateNoticeText returns a value only
        // when the controller exists.
        const bool failed = m_services.updates->manualCheckOutcome()
            && m_services.updates->manualCheckOutcome()->kind == VelmoraUpdateController::CheckOutcome::Kind::failed;
        auto* text = new SettingsText(
            *notice, 12, VLFontWeight::regular, failed ? VLColor::vlDanger() : VLColor::vlTextMuted(), lang);
        text->setObjectName(QStringLiteral("settings.updateNotice"));
        // Records the failed state as a dynamic property, so it can be read from the widget
        // without comparing colours.
        text->setProperty("danger", failed);
        text->setWordWrap(true);
        text->setContentsMargins(0, 0, 0, 4);
        layout->addWidget(text);
    }
    return block;
}

QWidget* SettingsView::contactCard(AppLanguage lang)
{
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* invitation = new SettingsText(
        SettingsTexts::contactInvitation(lang), 12, VLFontWeight::regular, VLColor::vlTextMuted(), lang);
    invitation->setWordWrap(true);
    invitation->setAlignment(Qt::AlignHCenter);
    invitation->setContentsMargins(0, 0, 0, 4);
    layout->addWidget(invitation);

    const QString address = SettingsTexts::contactEmailAddress();
    // The bare address serves as link text and tooltip; only the URL gets the mailto scheme, which
    // makes the desktop open a mail program.
    QPushButton* mail = linkButton(address, QUrl(QStringLiteral("mailto:") + address), address, lang, appearance);
    mail->setObjectName(QStringLiteral("settings.contactEmail"));
    layout->addWidget(contactRow(SettingsTexts::contactEmailTitle(), mail, lang, appearance));

    // Only a build with a release source has a download page.
    if (m_services.updates && m_services.downloadPage.isValid()) {
        QPushButton* page = linkButton(downloadPageDisplayForm(), m_services.downloadPage,
            m_services.downloadPage.toString(), lang, appearance);
        page->setObjectName(QStringLiteral("settings.downloadPage"));
        // The link's text, then its arrow.
        auto* link = new QWidget;
        auto* linkRow = new QHBoxLayout(link);
        linkRow->setContentsMargins(0, 0, 0, 0);
        linkRow->setSpacing(4);
        linkRow->addWidget(page, 0, Qt::AlignVCenter);
        auto* arrow = new QLabel;
        // The pixmap is requested for the view's device pixel ratio so that the arrow stays sharp
        // on scaled displays. Like the link's colour, its tint is fixed at build time.
        arrow->setPixmap(VLSymbols::pixmap(QStringLiteral("arrow.up.right"),
            VLColor::vlPrimaryText().resolve(appearance), 10, devicePixelRatioF()));
        linkRow->addWidget(arrow, 0, Qt::AlignVCenter);
        linkRow->addStretch(1);
        layout->addWidget(contactRow(SettingsTexts::downloadTitle(lang), link, lang, appearance));
    }
    // Added whether or not there is an updater: without one the block still shows the installed
    // version, just with no control and no notice.
    layout->addWidget(versionAndUpdateBlock(lang));
    QWidget* card = SettingsBuilders::cardSection(QString(), std::nullopt, content, lang);
    card->setObjectName(QStringLiteral("settings.contactCard"));
    return card;
}

QWidget* SettingsView::privacyCard(AppLanguage lang)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* note = new SettingsText(
        SettingsTexts::deliveryAudioNote(lang), 12, VLFontWeight::regular, VLColor::vlTextMuted(), lang);
    note->setObjectName(QStringLiteral("settings.deliveryAudioNote"));
    note->setWordWrap(true);
    note->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(note);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 4, 0, 0);
    header->setSpacing(6);
    auto* arrow = new QToolButton;
    arrow->setObjectName(QStringLiteral("settings.residualsArrow"));
    arrow->setAutoRaise(true);
    arrow->setCheckable(true);
    // The state is restored from the view before toggled is connected, so setting it does not run
    // the handler. This is what keeps the section open across a rebuild.
    arrow->setChecked(m_residualsExpanded);
    arrow->setArrowType(m_residualsExpanded ? Qt::DownArrow : Qt::RightArrow);
    arrow->setAccessibleName(SettingsTexts::residualsDisclosure(lang));
    arrow->setFixedSize(18, 18);
    header->addWidget(arrow, 0, Qt::AlignVCenter);
    header->addWidget(new SettingsText(SettingsTexts::residualsDisclosure(lang), 13, VLFontWeight::medium,
                          VLColor::vlTextPrimary(), lang),
        1, Qt::AlignVCenter);
    layout->addLayout(header);

    auto* inventory = new SettingsText(SettingsL10n::residualInventoryBody(kResidualRetentionDays, lang), 12,
        VLFontWeight::regular, VLColor::vlTextMuted(), lang);
    inventory->setObjectName(QStringLiteral("settings.residualInventory"));
    inventory->setWordWrap(true);
    inventory->setContentsMargins(0, 4, 0, 6);
    inventory->setVisible(m_residualsExpanded);
    layout->addWidget(inventory);
    QPointer<QWidget> weakInventory(inventory);
    // Opening and closing changes the existing widgets in place and needs no rebuild. The arrow
    // can be captured as a plain pointer because it is the sender and so exists while its signal
    // is delivered; the inventory text has no such guarantee and is held weakly.
    connect(arrow, &QToolButton::toggled, this, [this, arrow, weakInventory](bool open) {
        m_residualsExpanded = open;
        arrow->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        if (weakInventory)
            weakInventory->setVisible(open);
    });

    auto* notices = new SettingsText(
        SettingsTexts::thirdPartyNotices(lang), 12, VLFontWeight::regular, VLColor::vlTextMuted(), lang);
    notices->setObjectName(QStringLiteral("settings.thirdPartyNotices"));
    notices->setWordWrap(true);
    notices->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(notices);

    QWidget* card = SettingsBuilders::cardSection(QString(), std::nullopt, content, lang);
    card->setObjectName(QStringLiteral("settings.privacyCard"));
    return card;
}

SettingsResetSheet* SettingsView::resetSheet() const
{
    return m_resetSheet.data();
}

// Shows a new sheet each time and discards one that is still around, so m_resetSheet refers to the
// latest. Choices come back through signals, and nothing is reset in this method.
void SettingsView::presentResetSheet()
{
    if (m_resetSheet)
        m_resetSheet->deleteLater();
    auto* sheet = new SettingsResetSheet(m_settings.appLanguage(), m_services.compositing, window());
    // The sheet destroys itself when it closes, so nobody has to delete it after a choice or a
    // cancel.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_resetSheet = sheet;
    connect(sheet->clearKeysBox(), &QCheckBox::toggled, this, [this](bool on) { m_resetAlsoClearAPIKey = on; });
    connect(sheet->cancelButton(), &QPushButton::clicked, this, [this] {
        // Cancelling also drops the choice to clear the keys, so it cannot carry over into a later
        // reset. The finished handler below clears only the confirmation flag.
        m_resetAlsoClearAPIKey = false;
        m_showResetConfirm = false;
    });
    connect(sheet, &SettingsResetSheet::resetChosen, this, &SettingsView::performReset);
    // Any other way of closing resets nothing; the option keeps its value
    // until the footer's button clears it.
    connect(sheet, &QDialog::finished, this, [this] { m_showResetConfirm = false; });
    // open() returns at once, unlike exec(), so the connections above must be in place before it
    // and no result is available after it.
    sheet->open();
}

// Resets the stored settings first and then brings the view's own state into line. The order
// matters: the drafts are read again only after the store has changed and the old draft text is
// gone, otherwise the page could show values from before the reset.
void SettingsView::applyReset(bool clearAPIKey)
{
    m_settings.resetToDefaults(clearAPIKey);
    // The login item is switched on only where the system lets it be managed. Both callables are
    // optional and are tested before they are called.
    if (m_services.launchAtLogin.canManageSystemLoginItem && m_services.launchAtLogin.canManageSystemLoginItem()
        && m_services.launchAtLogin.setEnabled)
        m_services.launchAtLogin.setEnabled(true);
    // The drafts show the stored keys as they now are.
    m_structureAPIKeyDraftEdited = false;
    m_longStructureAPIKeyDraftEdited = false;
    m_structureAPIKeySaveFailed = false;
    m_longStructureAPIKeySaveFailed = false;
    // Cleared keys are known to be empty; kept ones are read again for the
    // key fields the page shows. A read still waiting fills its draft.
    m_structureAPIKeyDraft.clear();
    m_longStructureAPIKeyDraft.clear();
    for (KeyDraftLoad& load : m_keyDraftLoad) {
        // With keys kept, a loaded draft goes back to notLoaded and is read again below; with keys
        // cleared it counts as loaded and empty, which saves a read. An entry that is loading
        // keeps its state, because its read is still under way.
        if (load != KeyDraftLoad::loading)
            load = clearAPIKey ? KeyDraftLoad::loaded : KeyDraftLoad::notLoaded;
    }
    loadShownStructureAPIKeyDrafts();
    m_resetAlsoClearAPIKey = false;
    m_showResetConfirm = false;
    scheduleRebuild();
}

// Meant to run once per view: the handlers are lambdas, so a second call would connect them again
// and each change would be handled twice.
void SettingsView::observeUpdates()
{
    VelmoraUpdateController* updates = m_services.updates;
    if (!updates)
        return;
    auto redraw = [this] {
        if (m_selectedSection == SettingsSection::privacy)
            scheduleRebuild();
    };
    // The sidebar's dot shows wherever the user is; the page itself only
    // while it is shown.
    connect(updates, &VelmoraUpdateController::availableReleaseChanged, this, [this] {
        if (m_selectedSection == SettingsSection::privacy)
            scheduleRebuild();
        else
            rebuildSidebar();
    });
    // Each of these signals stands for a value that updateNoticeText or updateControl reads. If
    // either starts to depend on another controller value, its change signal has to be connected
    // here too, or the page will go on showing the old state.
    connect(updates, &VelmoraUpdateController::installLocationProblemChanged, this, redraw);
    connect(updates, &VelmoraUpdateController::isCheckingChanged, this, redraw);
    connect(updates, &VelmoraUpdateController::isWorkingChanged, this, redraw);
    connect(updates, &VelmoraUpdateController::isReadyToRestartChanged, this, redraw);
    connect(updates, &VelmoraUpdateController::statusMessageChanged, this, redraw);
    connect(updates, &VelmoraUpdateController::manualCheckOutcomeChanged, this, redraw);
}

} // namespace velmora
