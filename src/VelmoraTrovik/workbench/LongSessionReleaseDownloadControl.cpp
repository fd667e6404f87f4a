/*
 * Shows an update button, with a caption under it on the rail, for the release the updater
 * reports, and hides itself while there is none. The constructor builds the widgets and connects
 * four updater signals to refresh(), which reads the updater afresh and rewrites visibility,
 * button state, tooltip and caption together. The signals serve only as a nudge, so it does not
 * matter which one arrives first. A press goes to the handler passed in and changes nothing here
 * by itself.
 */
#include "VelmoraTrovik/workbench/LongSessionReleaseDownloadControl.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/designkit/VelmoraUpdateButton.h"
#include "VelmoraTrovik/updater/VelmoraUpdateController.h"
#include "VelmoraTrovik/updater/VelmoraUpdateL10n.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchTexts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velmora {

LongSessionReleaseDownloadControl::Texts LongSessionReleaseDownloadControl::texts(
    bool isWorking, bool isReadyToRestart, const QString& version, AppLanguage language)
{
    // The version goes unused in this case. With both flags set the downloading texts are given,
    // and the restart texts wait until isWorking is false.
    if (isWorking)
        return { WorkbenchTexts::downloadingUpdate(language), WorkbenchTexts::updatingCaption(language) };
    if (isReadyToRestart)
        return { VelmoraUpdateL10n::restartVersionButton(language, version), WorkbenchTexts::restartCaption(language) };
    return { VelmoraUpdateL10n::installVersionButton(language, version), WorkbenchTexts::updateCaption(language) };
}

LongSessionReleaseDownloadControl::LongSessionReleaseDownloadControl(const VelmoraUpdateController& updates,
    bool onRail, bool isCapturePreview, std::function<AppLanguage()> language, const Clock& clock,
    std::function<void()> onPress, QWidget* parent)
    : QWidget(parent), m_updates(updates), m_isCapturePreview(isCapturePreview), m_language(std::move(language))
{
    setObjectName(onRail ? QStringLiteral("long-session-release-download-rail")
                         : QStringLiteral("long-session-release-download"));
    m_appearance = new VLSystemAppearance(this);
    // Without a language provider the texts fall back to zhCN; refresh() has the same fallback, so
    // the two agree.
    const AppLanguage lang = m_language ? m_language() : AppLanguage::zhCN;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_button = new VelmoraUpdateButton(updates.isWorking(), updates.isReadyToRestart(), lang,
        VLColor::vlPrimary().resolve(VLAppKitTheme::effectiveAppearance(this)), *m_appearance, clock, this);
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    // Off the rail m_caption stays null, which is how refresh() knows to skip the caption.
    if (onRail) {
        m_caption = new QLabel(this);
        m_caption->setTextFormat(Qt::PlainText);
        m_caption->setAlignment(Qt::AlignHCenter);
        column->addWidget(m_caption, 0, Qt::AlignHCenter);
    }
    connect(m_button, &QAbstractButton::clicked, this, [onPress = std::move(onPress)] {
        if (onPress)
            onPress();
    });
    for (const auto signal : { &VelmoraUpdateController::availableReleaseChanged,
             &VelmoraUpdateController::statusMessageChanged })
        connect(&updates, signal, this, &LongSessionReleaseDownloadControl::refresh);
    connect(&updates, &VelmoraUpdateController::isWorkingChanged, this, [this](bool) { refresh(); });
    connect(&updates, &VelmoraUpdateController::isReadyToRestartChanged, this, [this](bool) { refresh(); });
    // This first call sets the visibility, tooltip and caption, which nothing above has set; it
    // needs m_button and m_caption in place.
    refresh();
}

LongSessionReleaseDownloadControl::~LongSessionReleaseDownloadControl() = default;

void LongSessionReleaseDownloadControl::refresh()
{
    const std::optional<VelmoraInstallableRelease>& release = m_updates.availableRelease();
    const bool shown = !m_isCapturePreview && release.has_value();
    setVisible(shown);
    // A hidden control keeps its old texts, and the refresh that shows it again rewrites them.
    // Past this point the release has a value, so release->version can be read.
    if (!shown)
        return;
    const AppLanguage lang = m_language ? m_language() : AppLanguage::zhCN;
    const bool working = m_updates.isWorking();
    const bool ready = m_updates.isReadyToRestart();
    m_button->setLanguage(lang);
    m_button->setState(working, ready);
    const Texts t = texts(working, ready, release->version.label(), lang);
    m_button->setToolTip(t.toolTip);
    if (m_caption) {
        m_caption->setText(t.caption);
        m_caption->setFont(VLFont::system(11, VLFontWeight::medium, lang));
        // HexArgb writes the alpha first, so opaque black becomes #ff000000 and a translucent
        // colour keeps its alpha in the style sheet.
        m_caption->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                     .arg(VLColor::vlPrimaryText().resolve(VLAppKitTheme::effectiveAppearance(this)).name(QColor::HexArgb)));
    }
}

} // namespace velmora
