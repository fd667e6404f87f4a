/*
 * Shows one of three forms in the empty transcript area: a record button, a drop zone or a card
 * for a staged file. The constructor builds all three once, and refresh then picks the visible one
 * through form and renews texts, fonts, colours and icons. Clicks and drops go out to the
 * commands, the drop object or the recording callback; what they change comes back through signals
 * of the state and the screen, which call refresh. The hover flag lives in the shared state, so
 * the zone's title, symbol and frame all read the same value. A transparent-looking catcher lies
 * over the whole body and takes the zone's mouse and drop input.
 */
#include "VelmoraTrovik/workbench/document/LongSessionFileOrRecordEmptyState.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/workbench/kit/LongSessionAudioDropCatcher.h"
#include "VelmoraTrovik/workbench/kit/LongSessionImportDrop.h"
#include "VelmoraTrovik/workbench/kit/LongSessionImportTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Plain text keeps a file name that contains markup from being rendered as rich text. Mouse
// transparency lets a press on the label reach the button that contains it.
QLabel* centredLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Changes one role in a copy of the label's own palette, so its other colours stay as they were.
void paintText(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// Multiplies the colour's own alpha instead of replacing it: a colour at 0.5 faded by 0.7 ends at
// 0.35.
QColor faded(const VLColor& color, const QWidget* widget, qreal opacity)
{
    QColor resolved = color.resolve(widget);
    resolved.setAlphaF(resolved.alphaF() * float(opacity));
    return resolved;
}

// The dashed frame of the drop zone; its line follows the hover.
class ZoneFrame final : public QWidget {
public:
    // Width and colour come in as callbacks and are asked for at each paint. The frame therefore
    // holds no hover state, but its owner has to call update when the answers change.
    ZoneFrame(std::function<qreal()> width, std::function<QColor()> color, QWidget* parent)
        : QWidget(parent), m_width(std::move(width)), m_color(std::move(color))
    {
        setObjectName(QStringLiteral("long-session-empty-drop-zone"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setMaximumWidth(420);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal line = m_width();
        QPen pen(m_color(), line, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Qt measures dashes in pen widths, so dividing by the line keeps them 7 long and 5 apart
        // at either width: at 2.0 the pattern is 3.5 and 2.5. The width must not be zero.
        pen.setDashPattern({ 7 / line, 5 / line });
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The stroke is centred on its path, so the rectangle shrinks by half a line on each side;
        // without that the outer half would be clipped at the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2), 14, 14);
    }

private:
    std::function<qreal()> m_width;
    std::function<QColor()> m_color;
};

} // namespace

LongSessionFileOrRecordEmptyState::LongSessionFileOrRecordEmptyState(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies))
{
    // These four are used without further checks. The language provider must be set too, because
    // refresh calls it before the constructor ends; only toggleRecording may be empty.
    Q_ASSERT(m_dependencies.state && m_dependencies.screen && m_dependencies.commands && m_dependencies.drop);
    setObjectName(QStringLiteral("long-session-empty-state"));
    auto* outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);

    // The live form: one large button.
    m_record = new QPushButton(this);
    m_record->setObjectName(QStringLiteral("long-session-empty-start-recording"));
    m_record->setFlat(true);
    m_record->setAutoDefault(false);
    m_record->setCursor(Qt::PointingHandCursor);
    auto* recordColumn = new QVBoxLayout(m_record);
    recordColumn->setContentsMargins(12, 12, 12, 12);
    recordColumn->setSpacing(8);
    auto* mic = centredLabel(m_record);
    // refresh finds this label by its object name, as no member points to it; the two strings must
    // stay equal.
    mic->setObjectName(QStringLiteral("mic"));
    recordColumn->addWidget(mic);
    m_recordTitle = centredLabel(m_record);
    recordColumn->addWidget(m_recordTitle);
    m_recordHint = centredLabel(m_record);
    m_recordHint->setWordWrap(true);
    recordColumn->addWidget(m_recordHint);
    connect(m_record, &QPushButton::clicked, this, [this] {
        if (m_dependencies.toggleRecording)
            m_dependencies.toggleRecording();
    });
    outer->addWidget(m_record, 0, Qt::AlignCenter);

    // The file form without a file: the dashed zone.
    m_zone = new ZoneFrame([this] { return dropZoneLineWidth(); }, [this] { return dropZoneLineColor(); }, this);
    auto* zoneColumn = new QVBoxLayout(m_zone);
    zoneColumn->setContentsMargins(28, 36, 28, 36);
    zoneColumn->setSpacing(10);
    m_zoneSymbol = centredLabel(m_zone);
    m_zoneTitle = centredLabel(m_zone);
    m_zoneTitle->setObjectName(QStringLiteral("long-session-empty-drop-title"));
    m_zoneFormats = centredLabel(m_zone);
    m_zoneFormats->setWordWrap(true);
    m_zoneHint = centredLabel(m_zone);
    for (QLabel* label : { m_zoneSymbol, m_zoneTitle, m_zoneFormats, m_zoneHint })
        zoneColumn->addWidget(label);
    outer->addWidget(m_zone, 0, Qt::AlignCenter);

    // The file form with a staged file: the confirmation card.
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("long-session-empty-staged-card"));
    m_card->setMaximumWidth(420);
    auto* cardColumn = new QVBoxLayout(m_card);
    cardColumn->setContentsMargins(28, 28, 28, 28);
    cardColumn->setSpacing(12);
    m_cardSymbol = centredLabel(m_card);
    m_cardTitle = centredLabel(m_card);
    m_name = centredLabel(m_card);
    m_name->setObjectName(QStringLiteral("long-session-empty-staged-name"));
    m_name->setWordWrap(true);
    // Wrapped text gets at most 36 in height, so a very long name cannot stretch the card.
    m_name->setMaximumHeight(2 * 18);
    for (QLabel* label : { m_cardSymbol, m_cardTitle, m_name })
        cardColumn->addWidget(label);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    m_change = new QPushButton(m_card);
    m_change->setAutoDefault(false);
    m_start = new QPushButton(m_card);
    m_start->setObjectName(QStringLiteral("long-session-empty-start"));
    // A default button answers Return only inside a dialog; keyPressEvent covers the other
    // windows.
    m_start->setDefault(true);
    buttons->addWidget(m_change);
    buttons->addWidget(m_start);
    buttons->addStretch(1);
    cardColumn->addLayout(buttons);
    m_cancel = new QPushButton(m_card);
    m_cancel->setFlat(true);
    m_cancel->setAutoDefault(false);
    cardColumn->addWidget(m_cancel, 0, Qt::AlignCenter);
    outer->addWidget(m_card, 0, Qt::AlignCenter);

    connect(m_change, &QPushButton::clicked, this, [this] {
        // The staged file goes first, so the new choice does not begin with the old file still
        // staged.
        m_dependencies.drop->removeStagedFile();
        m_dependencies.commands->chooseAndTranscribeFile();
    });
    connect(m_start, &QPushButton::clicked, this, [this] {
        // Clears the hover before the import starts, so the zone does not come back highlighted
        // when it is next shown.
        m_dependencies.drop->setDropTargeted(false);
        m_dependencies.commands->startPendingImport();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_dependencies.drop->setDropTargeted(false);
        m_dependencies.drop->removeStagedFile();
    });

    // Over the whole body while the zone shows: a click chooses a file and
    // transcribes it at once, a drop stages it.
    m_catcher = new LongSessionAudioDropCatcher(this);
    connect(m_catcher, &LongSessionAudioDropCatcher::targetedChanged, this,
        [this](bool on) { m_dependencies.drop->setDropTargeted(on); });
    connect(m_catcher, &LongSessionAudioDropCatcher::filesDropped, this,
        [this](const QList<QUrl>& urls) { m_dependencies.drop->acceptDroppedAudioURLs(urls); });
    connect(m_catcher, &LongSessionAudioDropCatcher::clicked, this, [this] {
        // A click ends any hover state before the file is chosen.
        m_dependencies.drop->setDropTargeted(false);
        m_dependencies.commands->chooseAndTranscribeFile();
    });

    // Nothing is connected to the drop object itself: a staged or removed file appears here once
    // the state or the screen signals. refresh only reads the state; writing to it there could
    // bring the changed signal straight back.
    connect(m_dependencies.state, &LongSessionWorkbenchState::changed, this, &LongSessionFileOrRecordEmptyState::refresh);
    for (auto signal : { &LongSessionViewModel::statusChanged, &LongSessionViewModel::fileProgressChanged,
             &LongSessionViewModel::historyChanged })
        connect(m_dependencies.screen, signal, this, &LongSessionFileOrRecordEmptyState::refresh);
    refresh();
}

LongSessionFileOrRecordEmptyState::~LongSessionFileOrRecordEmptyState() = default;

AppLanguage LongSessionFileOrRecordEmptyState::language() const
{
    return m_dependencies.language();
}

bool LongSessionFileOrRecordEmptyState::targeted() const
{
    return m_dependencies.state->fields().isDropTargeted;
}

// Live mode is tested first, so a file still staged does not replace the record button while the
// mode is live.
LongSessionFileOrRecordEmptyState::Form LongSessionFileOrRecordEmptyState::form() const
{
    if (m_dependencies.screen->mode() == LongSessionMode::live)
        return Form::recordButton;
    return m_dependencies.drop->isStaged() ? Form::stagedCard : Form::dropZone;
}

// Returns the text that the last refresh set, whereas the colour and width getters below work out
// their answer from the hover flag at each call.
QString LongSessionFileOrRecordEmptyState::dropZoneTitle() const
{
    return m_zoneTitle->text();
}

QColor LongSessionFileOrRecordEmptyState::dropZoneSymbolColor() const
{
    return targeted() ? VLColor::vlPrimary().resolve(this) : VLColor::vlTextSecondary().resolve(this);
}

// The frame insets and dashes itself by this value, so it has to stay above zero.
qreal LongSessionFileOrRecordEmptyState::dropZoneLineWidth() const
{
    return targeted() ? 2.0 : 1.5;
}

// While hovered the line has the full primary colour; otherwise it is the secondary text colour at
// 35 per cent of its own alpha.
QColor LongSessionFileOrRecordEmptyState::dropZoneLineColor() const
{
    return targeted() ? VLColor::vlPrimary().resolve(this) : faded(VLColor::vlTextSecondary(), this, 0.35);
}

// Renews all three forms, including the hidden ones, so a form is already up to date when it
// becomes visible. It can be called at any time after construction and reads the language anew
// each time.
void LongSessionFileOrRecordEmptyState::refresh()
{
    const AppLanguage lang = language();
    const Form shown = form();
    const qreal ratio = devicePixelRatioF();
    m_record->setVisible(shown == Form::recordButton);
    m_zone->setVisible(shown == Form::dropZone);
    m_card->setVisible(shown == Form::stagedCard);
    // The catcher covers the whole body, so it must be hidden in the other two forms or it would
    // take the clicks meant for their buttons.
    m_catcher->setVisible(shown == Form::dropZone);
    // While a live session is active the zone stays visible, but the disabled catcher takes no
    // click or drop.
    m_catcher->setEnabled(!m_dependencies.screen->isLiveActive());
    m_catcher->raise();

    if (auto* mic = m_record->findChild<QLabel*>(QStringLiteral("mic")))
        mic->setPixmap(VLSymbols::pixmap(QStringLiteral("mic"), VLColor::vlTextSecondary().resolve(this), 26, ratio));
    m_recordTitle->setText(LongSessionImportTexts::startRecording(lang));
    m_recordTitle->setFont(VLFont::system(12, VLFontWeight::medium, lang));
    paintText(m_recordTitle, VLColor::vlTextPrimary().resolve(this));
    m_recordHint->setText(LongSessionImportTexts::startRecordingHint(lang));
    m_recordHint->setFont(VLFont::system(12, VLFontWeight::regular, lang));
    paintText(m_recordHint, VLColor::vlTextMuted().resolve(this));
    m_record->setAccessibleName(LongSessionImportTexts::startRecording(lang));
    m_recordHint->setMaximumWidth(360);
    // A push button's own size hint ignores a layout placed inside it, so the minimum is taken
    // from the layout. This comes after the texts, fonts and width limit, which all affect that
    // hint.
    m_record->setMinimumSize(m_record->layout()->sizeHint());

    const bool hover = targeted();
    m_zoneSymbol->setPixmap(VLSymbols::pixmap(QStringLiteral("doc.badge.plus"), dropZoneSymbolColor(), 32, ratio));
    m_zoneTitle->setText(
        hover ? LongSessionImportTexts::zoneTitleTargeted(lang) : LongSessionImportTexts::dropZoneTitle(lang));
    m_zoneTitle->setFont(VLFont::system(13, VLFontWeight::semibold, lang));
    paintText(m_zoneTitle, VLColor::vlTextPrimary().resolve(this));
    // The formats as the unsupported-type message names them.
    m_zoneFormats->setText(LongSessionL10n::openPanelFileKinds(lang));
    m_zoneFormats->setFont(VLFont::system(12, VLFontWeight::regular, lang));
    paintText(m_zoneFormats, VLColor::vlTextMuted().resolve(this));
    m_zoneHint->setText(LongSessionImportTexts::dropZoneHint(lang));
    m_zoneHint->setFont(VLFont::system(11, VLFontWeight::regular, lang));
    paintText(m_zoneHint, faded(VLColor::vlTextMuted(), this, 0.7));
    // The frame reads its width and colour only while painting, so a hover change needs this
    // repaint to show.
    m_zone->update();

    m_cardSymbol->setPixmap(
        VLSymbols::pixmap(QStringLiteral("waveform.circle.fill"), VLColor::vlPrimary().resolve(this), 40, ratio));
    m_cardTitle->setText(LongSessionImportTexts::fileReady(lang));
    m_cardTitle->setFont(VLFont::system(13, VLFontWeight::semibold, lang));
    // The name comes from the screen while the card's visibility comes from the drop object; with
    // no pending name the label is empty.
    m_name->setText(m_dependencies.screen->pendingImportDisplayName().value_or(QString()));
    m_name->setFont(VLFont::system(12, VLFontWeight::regular, lang));
    paintText(m_name, VLColor::vlTextSecondary().resolve(this));
    m_change->setText(LongSessionImportTexts::changeFile(lang));
    m_start->setText(LongSessionImportTexts::start(lang));
    m_start->setIcon(QIcon(VLSymbols::pixmap(QStringLiteral("play.fill"), VLColor::vlPrimary().resolve(this), 12, ratio)));
    m_cancel->setText(LongSessionImportTexts::cancel(lang));
    m_cancel->setFont(VLFont::system(12, VLFontWeight::regular, lang));
}

// Keeps the catcher over the full area, since no layout does it, and on top of the forms it has to
// cover.
void LongSessionFileOrRecordEmptyState::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_catcher->setGeometry(rect());
    m_catcher->raise();
}

void LongSessionFileOrRecordEmptyState::keyPressEvent(QKeyEvent* event)
{
    // Return starts the staged file, as the card's default button does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && form() == Form::stagedCard) {
        // Going through click keeps one path for key and mouse: the start handler runs, and a
        // disabled button would do nothing. Other keys, and Return in the other forms, go on to
        // the base class.
        m_start->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Colours are resolved into palettes and pixmaps, so they do not follow a theme change by
// themselves. refresh sets palettes on child labels only, so it does not raise this event on the
// widget again.
void LongSessionFileOrRecordEmptyState::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

} // namespace velmora
