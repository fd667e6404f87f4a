// The permissions section: the warning banner and the permissions card.
#include "VelmoraTrovik/settingsui/SettingsView.h"

#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settingsui/SettingsBuilders.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace velmora {

namespace {

// These strings end up in object names and in the banner's "permission" property, so a changed
// spelling breaks whatever looks widgets up by them. The switch has no default; a value outside it
// gives an empty string.
QString permissionID(SettingsPermission permission)
{
    switch (permission) {
    case SettingsPermission::microphone:
        return QStringLiteral("microphone");
    case SettingsPermission::speechRecognition:
        return QStringLiteral("speechRecognition");
    case SettingsPermission::inputMonitoring:
        return QStringLiteral("inputMonitoring");
    case SettingsPermission::accessibility:
        return QStringLiteral("accessibility");
    }
    return {};
}

// Builds the dotted object name: microphone with "badge" gives
// "settings.permission.microphone.badge", and without a part "settings.permission.microphone".
QString objectNameFor(SettingsPermission permission, QStringView part = {})
{
    QString name = QStringLiteral("settings.permission.") + permissionID(permission);
    if (!part.isEmpty())
        name += QLatin1Char('.') + part.toString();
    return name;
}

// What the stored shortcut and auto-paste ask of the desktop.
struct PermissionNeeds {
    bool middleMouseShortcut = false;
    bool inputMonitoring = false;
    bool accessibility = false;
};

// Derives the needs from the older shortcut string, the newer chord and the auto-paste setting.
// Example: "MouseMiddle" without a chord sets all three fields, while "Fn" sets inputMonitoring
// and leaves accessibility to autoCopyOnExport().
PermissionNeeds permissionNeeds(const AppSettings& settings)
{
    const QString legacy = TextTrimming::trimmedWhitespacesAndNewlines(settings.recordingShortcutStorage());
    const auto isToken = [&legacy](QStringView token) {
        // Ignores case and diacritics, and the text was trimmed above, so " fn " still matches
        // "Fn".
        return TextFolding::equal(legacy, token, FoldOption::caseFold | FoldOption::diacritics);
    };
    PermissionNeeds needs;
    needs.middleMouseShortcut = isToken(u"MouseMiddle");
    // A chord without a system hot-key form is heard by listening to input;
    // so are the Fn and middle-mouse tokens.
    if (const std::optional<RecordingShortcutChord> chord = settings.recordingShortcutV2();
        chord && !chord->carbonRepresentation())
        needs.inputMonitoring = true;
    else
        needs.inputMonitoring = isToken(u"Fn") || needs.middleMouseShortcut;
    // The middle mouse button asks for accessibility even when auto-paste is off.
    needs.accessibility = needs.middleMouseShortcut || settings.autoCopyOnExport();
    return needs;
}

// The warning triangle in the danger colour of the current appearance.
class WarningSymbol final : public QWidget {
public:
    // The 14-pixel symbol is drawn at (1, 1), which leaves one pixel free on each side of the 16.
    explicit WarningSymbol(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The colour is resolved at each paint, so a changed appearance needs a repaint and no new
        // widget. The pixel ratio is passed along for the screen the widget is on.
        QPainter painter(this);
        painter.drawPixmap(1, 1,
            VLSymbols::pixmap(QStringLiteral("exclamationmark.triangle.fill"),
                VLColor::vlDanger().resolve(this), 14, devicePixelRatioF()));
    }
};

// The banner's raised surface with a faint danger border.
class BannerSurface final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor border = VLColor::vlDanger().resolve(this);
        // Scales the colour's own alpha instead of replacing it: 1.0 becomes 0.35 and 0.8 becomes
        // 0.28.
        border.setAlphaF(border.alphaF() * 0.35);
        painter.setPen(QPen(border, 1));
        painter.setBrush(VLColor::vlNotebookPageRaised().resolve(this));
        // A one-pixel pen is centred on its path. Moving the path in by half a pixel keeps the
        // whole stroke inside the widget, where it would otherwise be cut off at the edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// A note under a row, carrying that row's divider.
class RowNote final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Fills the lowest pixel row: at a height of 40 that is y = 39.
        painter.fillRect(QRect(0, height() - 1, width(), 1), VLColor::vlBorder().resolve(this));
    }
};

} // namespace

// Builds the page anew from the stored settings and m_permissions: first the notice, if there is
// one, then the card with its rows. The widgets created here get their parents through the
// layouts, and the returned page has none, so the caller has to take it over.
QWidget* SettingsView::permissionsCard()
{
    const AppLanguage l = m_settings.appLanguage();
    const PermissionNeeds needs = permissionNeeds(m_settings);
    // Decides whether the speech recognition row appears at all; the other three are always there.
    const bool systemDictation = m_settings.deliveryEngine() == DeliveryEngine::apple;
    const VLColor& ink = VLColor::vlTextPrimary();

    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    // Adds one row and, where permissionOnLinux() has words for it, a note below. It captures
    // locals by reference and must not be kept beyond this function.
    const auto addRow = [&](SettingsPermission permission, const QString& label, const QString& description,
                            bool granted, bool required, bool divider) {
        // Without such words the row keeps its own divider and the function returns before a note
        // is made.
        const std::optional<QString> onLinux = permissionOnLinux(permission, l);
        // A row with words under it leaves its divider to them.
        QWidget* row = SettingsBuilders::settingRow(label, description, ink, divider && !onLinux,
            std::nullopt, permissionRowControl(permission, granted, required, label), l);
        row->setObjectName(objectNameFor(permission));
        rowsLayout->addWidget(row);
        if (!onLinux)
            return;
        // The note draws the divider that was withheld from the row above, so exactly one line
        // separates this entry from the next.
        auto* note = new RowNote;
        note->setObjectName(objectNameFor(permission, u"note"));
        auto* noteLayout = new QVBoxLayout(note);
        noteLayout->setContentsMargins(0, 0, 0, 11);
        noteLayout->setSpacing(4);
        // The name becomes the last part of the object name, as in
        // "settings.permission.microphone.onLinux".
        const auto addLine = [&](const QString& text, const VLColor& lineInk, QStringView name) {
            auto* line = new SettingsText(text, 12, VLFontWeight::regular, lineInk, l);
            line->setObjectName(objectNameFor(permission, name));
            line->setWordWrap(true);
            line->setTextInteractionFlags(Qt::TextSelectableByMouse);
            noteLayout->addWidget(line);
        };
        addLine(description, VLColor::vlTextSecondary(), u"description");
        // The button is only offered when a settings program would open the
        // page; without one the words say what to do. Input monitoring has
        // no settings page anywhere.
        const bool hasPage
            = m_services.permissionPages.exists && m_services.permissionPages.exists(permission);
        // The counterpart of the button in permissionRowControl(): both need a permission that is
        // required and not granted, and hasPage then picks the button or these words. A microphone
        // that is not granted, with no page callback set, gets the words.
        if (!granted && required && !hasPage && permission != SettingsPermission::inputMonitoring)
            addLine(SettingsTexts::noSettingsProgram(l), VLColor::vlDanger(), u"noSettingsProgram");
        // Shown in every state, granted or not.
        addLine(*onLinux, VLColor::vlTextMuted(), u"onLinux");
        rowsLayout->addWidget(note);
    };

    // The microphone is required whatever the settings say; the needs of the last two rows depend
    // on the shortcut and on auto-paste.
    addRow(SettingsPermission::microphone, SettingsTexts::permissionMicrophone(l),
        SettingsTexts::microphonePermissionDesc(l, m_permissions.microphone), m_permissions.microphone, true,
        true);
    if (systemDictation) {
        // There is no recogniser to allow here; the row says so and leads to
        // the engine choice instead. The note below carries the divider.
        addRow(SettingsPermission::speechRecognition, SettingsTexts::permissionSpeechRecognition(l),
            SettingsTexts::speechUnavailableNote(l), m_permissions.speechRecognition, true, false);
        // addRow() makes no note for this permission, so the name "note" is used once. This one is
        // laid out horizontally to hold the link beside the text.
        auto* note = new RowNote;
        note->setObjectName(objectNameFor(SettingsPermission::speechRecognition, u"note"));
        auto* noteLayout = new QHBoxLayout(note);
        noteLayout->setContentsMargins(0, 0, 0, 11);
        noteLayout->setSpacing(12);
        auto* text = new SettingsText(SettingsTexts::speechUnavailableNote(l), 12, VLFontWeight::regular,
            VLColor::vlTextSecondary(), l);
        text->setWordWrap(true);
        noteLayout->addWidget(text, 1);
        noteLayout->addWidget(speechRecognitionSectionLink(), 0, Qt::AlignVCenter);
        rowsLayout->addWidget(note);
    }
    // The row stays even when the permission is not needed; badge and description are told so
    // through the required flag.
    addRow(SettingsPermission::inputMonitoring, SettingsTexts::permissionInputMonitoring(l),
        SettingsL10n::globalHotkeyDesc(m_permissions.inputMonitoring, needs.inputMonitoring, l),
        m_permissions.inputMonitoring, needs.inputMonitoring, true);
    // The label and the description change with the middle mouse shortcut, not only the required
    // flag.
    addRow(SettingsPermission::accessibility,
        SettingsTexts::permissionAccessibility(l, needs.middleMouseShortcut),
        SettingsL10n::autoPasteDesc(m_permissions.accessibility, needs.middleMouseShortcut, l),
        m_permissions.accessibility, needs.accessibility, true);

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("settings.permissionsPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Null means nothing to warn about, and then the card moves to the top, because the gap
    // belongs to the banner itself.
    if (QWidget* notice = permissionNotice())
        layout->addWidget(notice);
    QWidget* card = SettingsBuilders::cardSection(QString(), std::nullopt, rows, l);
    card->setObjectName(QStringLiteral("settings.permissionsCard"));
    layout->addWidget(card);
    return page;
}

// The words on how this permission works on the desktop. An empty result tells addRow() to leave
// the divider on the row and to add no note.
std::optional<QString> SettingsView::permissionOnLinux(SettingsPermission permission, AppLanguage l)
{
    switch (permission) {
    case SettingsPermission::microphone:
        return SettingsTexts::microphoneOnLinux(l);
    case SettingsPermission::inputMonitoring:
        return SettingsTexts::inputMonitoringOnLinux(l);
    case SettingsPermission::accessibility:
        return SettingsTexts::accessibilityOnLinux(l);
    case SettingsPermission::speechRecognition:
        // Its own note says there is nothing to turn on here.
        break;
    }
    return std::nullopt;
}

// Builds the right-hand side of a row: the badge, the open button where it applies, and the
// refresh button in every case. The button is left out for a permission that is granted or not
// required, even if a page exists.
QWidget* SettingsView::permissionRowControl(
    SettingsPermission permission, bool granted, bool required, const QString& rowLabel)
{
    const AppLanguage l = m_settings.appLanguage();
    auto* control = new QWidget;
    auto* layout = new QHBoxLayout(control);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    QWidget* badge = SettingsBuilders::permissionBadge(granted, required, l);
    badge->setObjectName(objectNameFor(permission, u"badge"));
    layout->addWidget(badge, 0, Qt::AlignVCenter);

    // Only a page that exists on this desktop is offered.
    const bool hasPage = m_services.permissionPages.exists && m_services.permissionPages.exists(permission);
    if (!granted && required && hasPage) {
        const QString title = SettingsTexts::permissionOpenSettings(l);
        // Checks the open callback again at the click, since only the exists callback was tested
        // above. The lambda holds the view, so the button must not outlive it.
        QWidget* open = SettingsBuilders::labelButton(title, l, false, [this, permission] {
            if (m_services.permissionPages.open)
                m_services.permissionPages.open(permission);
        });
        open->setObjectName(objectNameFor(permission, u"open"));
        open->setToolTip(title);
        open->setAccessibleName(title);
        layout->addWidget(open, 0, Qt::AlignVCenter);
    }

    const QString title = SettingsTexts::permissionRefresh(l);
    // The refresh takes no permission, so the button does the same in every row.
    QWidget* refresh = SettingsBuilders::labelButton(title, l, false, [this] { refreshPermissionStatus(); });
    refresh->setObjectName(objectNameFor(permission, u"refresh"));
    refresh->setToolTip(title);
    // Every row has a refresh button with the same title; the row label tells them apart for a
    // screen reader.
    refresh->setAccessibleName(title + QLatin1Char(' ') + rowLabel);
    layout->addWidget(refresh, 0, Qt::AlignVCenter);
    return control;
}

// Creates a new button at each call, because a widget can sit in one place only and both the
// banner and the row's note may show one. The object name is left to the caller.
QWidget* SettingsView::speechRecognitionSectionLink()
{
    const AppLanguage l = m_settings.appLanguage();
    const QString title = SettingsTexts::openSpeechRecognitionSection(l);
    QWidget* link = SettingsBuilders::labelButton(
        title, l, false, [this] { selectSection(SettingsSection::recognition); });
    link->setToolTip(title);
    link->setAccessibleName(title);
    return link;
}

// Gives at most one banner, and the microphone comes first: if microphone and speech recognition
// are both missing, only the microphone is mentioned. The banner has no parent yet, and null means
// that no warning is due.
QWidget* SettingsView::permissionNotice()
{
    const AppLanguage l = m_settings.appLanguage();
    if (!m_permissions.microphone) {
        QWidget* banner = permissionWarningBanner(
            SettingsTexts::microphoneBannerTitle(l), SettingsTexts::microphoneBannerDescription(l), nullptr);
        // Both banners share one object name, so this property tells which permission is meant.
        banner->setProperty("permission", permissionID(SettingsPermission::microphone));
        return banner;
    }
    // Speech recognition matters only while the system dictation engine is selected; with another
    // engine its state raises no banner.
    if (m_settings.deliveryEngine() == DeliveryEngine::apple && !m_permissions.speechRecognition) {
        QWidget* link = speechRecognitionSectionLink();
        link->setObjectName(QStringLiteral("settings.permissionBanner.link"));
        QWidget* banner = permissionWarningBanner(SettingsTexts::speechUnavailableBannerTitle(l),
            SettingsTexts::speechUnavailableBannerDescription(l), link);
        banner->setProperty("permission", permissionID(SettingsPermission::speechRecognition));
        return banner;
    }
    return nullptr;
}

// Puts the given texts on a raised surface. A link that is passed in is taken over by the layout,
// and null leaves its place out.
QWidget* SettingsView::permissionWarningBanner(
    const QString& title, const QString& description, QWidget* link)
{
    const AppLanguage l = m_settings.appLanguage();
    auto* outer = new QWidget;
    outer->setObjectName(QStringLiteral("settings.permissionBanner"));
    auto* outerLayout = new QVBoxLayout(outer);
    // The bottom margin is the gap to the card. It lies outside the painted surface, so it appears
    // and disappears together with the banner.
    outerLayout->setContentsMargins(0, 0, 0, 14);
    auto* surface = new BannerSurface;
    outerLayout->addWidget(surface);

    auto* row = new QHBoxLayout(surface);
    row->setContentsMargins(16, 13, 16, 13);
    row->setSpacing(12);
    // Kept at the top, so the symbol stays beside the start of the title when the texts wrap.
    row->addWidget(new WarningSymbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto* titleText = new SettingsText(title, 14, VLFontWeight::semibold, VLColor::vlTextPrimary(), l);
    titleText->setObjectName(QStringLiteral("settings.permissionBanner.title"));
    titleText->setWordWrap(true);
    texts->addWidget(titleText);
    auto* descriptionText
        = new SettingsText(description, 12, VLFontWeight::regular, VLColor::vlTextMuted(), l);
    descriptionText->setObjectName(QStringLiteral("settings.permissionBanner.description"));
    descriptionText->setWordWrap(true);
    texts->addWidget(descriptionText);
    // The stretch gives the spare width to the texts; the symbol and the link take only what they
    // need.
    row->addLayout(texts, 1);
    if (link)
        row->addWidget(link, 0, Qt::AlignVCenter);
    return outer;
}

} // namespace velmora
