/*
 * Builds a fixed-width frameless dialog in its constructor and paints the rounded background
 * itself. Reset emits resetChosen with the state of the box and then accepts; Cancel only rejects.
 * The wrapped texts get their minimum heights from the fixed width, so the width is set first and
 * adjustSize runs after all content is in place.
 */
#include "VelmoraTrovik/settingsui/SettingsResetSheet.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/settingsui/SettingsBuilders.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

SettingsResetSheet::SettingsResetSheet(AppLanguage language, VLCompositing compositing, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("settings.resetSheet"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // The window is a rectangle; this leaves the corners outside the rounded path of paintEvent
    // transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowModality(Qt::WindowModal);
    // Within 420 to 460 wide; the wrapped texts take the height they need.
    constexpr int kWidth = 440;
    setFixedWidth(kWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto* title = new SettingsText(SettingsTexts::resetSheetTitle(language), 17, VLFontWeight::semibold,
        VLColor::vlTextPrimary(), language);
    title->setObjectName(QStringLiteral("settings.resetSheet.title"));
    layout->addWidget(title);
    auto* explanation = new SettingsText(SettingsTexts::resetSheetExplanation(language), 13,
        VLFontWeight::regular, VLColor::vlTextSecondary(), language);
    explanation->setWordWrap(true);
    // 440 less the two side margins of 24 leaves 392 px for the text. The minimum height at that
    // width keeps the layout from cutting off wrapped lines.
    explanation->setMinimumHeight(explanation->heightForWidth(kWidth - 48));
    layout->addWidget(explanation);

    // The box and its label, which wraps.
    auto* option = new QHBoxLayout;
    option->setSpacing(6);
    m_clearKeys = new QCheckBox;
    m_clearKeys->setObjectName(QStringLiteral("settings.resetSheet.clearKeys"));
    // The box has no text of its own, as its label is a separate widget, so screen readers need
    // the name set here.
    m_clearKeys->setAccessibleName(SettingsTexts::resetSheetClearKeys(language));
    option->addWidget(m_clearKeys, 0, Qt::AlignTop);
    auto* optionLabel = new SettingsText(SettingsTexts::resetSheetClearKeys(language), 13,
        VLFontWeight::regular, VLColor::vlTextPrimary(), language);
    optionLabel->setWordWrap(true);
    // A further 26 px goes to the box and the spacing beside it, which leaves 366 px for the
    // label.
    optionLabel->setMinimumHeight(optionLabel->heightForWidth(kWidth - 48 - 26));
    option->addWidget(optionLabel, 1);
    layout->addLayout(option);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(SettingsTexts::resetSheetCancel(language));
    m_cancel->setObjectName(QStringLiteral("settings.resetSheet.cancel"));
    m_cancel->setDefault(true);
    m_cancel->setAutoDefault(true);
    m_reset = new QPushButton(SettingsTexts::resetSheetReset(language));
    m_reset->setObjectName(QStringLiteral("settings.resetSheet.reset"));
    // In a dialog an auto-default button becomes the default when it gets the focus. Turning that
    // off keeps Return from triggering Reset that way.
    m_reset->setAutoDefault(false);
    for (QPushButton* button : { m_cancel, m_reset })
        button->setFont(VLFont::system(13, VLFontWeight::regular, language));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_reset);
    layout->addLayout(buttons);

    adjustSize();
    // The compositing value is moved from here and must not be used further down.
    VLWindowSurface::install(this, std::move(compositing), kCornerRadius);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_reset, &QPushButton::clicked, this, [this] {
        // The signal goes out before accept, so directly connected slots run while the sheet is
        // still open.
        Q_EMIT resetChosen(m_clearKeys->isChecked());
        accept();
    });
}

void SettingsResetSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    QPainterPath path;
    // A 0.5 px pen reaches 0.25 px to each side of the path, so this inset keeps the whole edge
    // line inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), kCornerRadius, kCornerRadius);
    painter.fillPath(path, VLColor::vlNotebookPageRaised().resolve(appearance));
    painter.setPen(QPen(VLColor::vlNotebookEdge().resolve(appearance), 0.5));
    painter.drawPath(path);
}

} // namespace velmora
