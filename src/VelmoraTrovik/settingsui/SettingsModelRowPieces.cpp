/*
 * Builds the small parts of a model's row in the settings: size capsule, status pill, list heading
 * and download display. Plain functions first turn raw input into what is shown, a size text in
 * the interface language or a fraction held between 0 and 1, and the widgets then draw it.
 * ModelDownloadProgressChrome takes its bar, digits, accessible name and shownPercent from the
 * same two progress functions, so these agree with each other. The painted shapes resolve their
 * colours at each paint and so follow the appearance.
 */
#include "VelmoraTrovik/settingsui/SettingsModelRowPieces.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settingsui/SettingsBuilders.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace velmora {

namespace {

// The size text on a capsule filled with the accent at 6 %.
class SizeBadge final : public QWidget {
public:
    SizeBadge(const QString& text, AppLanguage language)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(7, 2, 7, 2);
        auto* label = new SettingsText(text, 11, VLFontWeight::medium, VLColor::vlTextSecondary(), language);
        label->setObjectName(QStringLiteral("settings.modelSizeBadgeText"));
        layout->addWidget(label);
        // Fixed in both directions, so a wide row does not stretch the capsule beyond its text and
        // margins.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = VLColor::vlPrimary().resolve(this);
        // Replaces the alpha of the accent instead of scaling it, so the fill is at 6 % whatever
        // opacity the colour had.
        fill.setAlphaF(0.06);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        const QRectF box(rect());
        // A radius of half the height makes the ends semicircles: a badge 18 high gets a radius of
        // 9.
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
};

// Shows success or failure by colour alone; statusPill supplies the words and the accessible name.
class StatusDot final : public QWidget {
public:
    explicit StatusDot(bool success) : m_success(success) { setFixedSize(6, 6); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush((m_success ? VLColor::vlSuccess() : VLColor::vlDanger()).resolve(this));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    bool m_success;
};

// One line of text that ends in "…" when its lane is narrower than the
// text; text() keeps the whole of it and the tooltip shows it.
class ElidingText final : public SettingsText {
public:
    ElidingText(const QString& text, qreal size, VLFontWeight weight, const VLColor& ink, AppLanguage language)
        : SettingsText(text, size, weight, ink, language)
    {
        setProperty("elidesText", true);
    }

    // An unwrapped QLabel would ask for its full text as minimum width and never be squeezed. Room
    // for one letter and the ellipsis lets the layout shrink the text instead of the controls
    // beside it.
    QSize minimumSizeHint() const override
    {
        return { fontMetrics().horizontalAdvance(QStringLiteral("M…")), SettingsText::minimumSizeHint().height() };
    }

protected:
    // Replaces QLabel's own drawing, so font and colour are taken over by hand; the colour is the
    // WindowText that SettingsText put into the palette. A text that fits is drawn unchanged.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
            fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

// A thin rounded bar of a fraction out of 1: 56 wide, down to 24 when the
// row is narrow.
class ProgressBar final : public QWidget {
public:
    ProgressBar()
    {
        setFixedHeight(6);
        setMinimumWidth(24);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return { 56, 6 }; }
    // Expects a fraction already limited to 1, as the fill's width is the track's times the value:
    // 0.5 of a bar 56 wide fills 28, and a larger value would run past the track.
    void setValue(double value)
    {
        m_value = value;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF track(rect());
        const qreal radius = track.height() / 2;
        painter.setBrush(VLColor::vlControlTrack().resolve(this));
        painter.drawRoundedRect(track, radius, radius);
        // At zero only the empty track is drawn.
        if (m_value <= 0)
            return;
        painter.setBrush(VLColor::vlPrimary().resolve(this));
        painter.drawRoundedRect(QRectF(0, 0, track.width() * m_value, track.height()), radius, radius);
    }

private:
    double m_value = 0;
};

} // namespace

namespace SettingsModelRowPieces {

// Rewrites the word or mark for "approximately" into the one of the interface language and leaves
// the rest of the text alone.
QString sizeBadgeText(const QString& text, AppLanguage language)
{
    if (language == AppLanguage::en) {
        // The Chinese word, with its space or without, becomes the mark.
        const QString chinese = SettingsTexts::approximately(AppLanguage::zhCN);
        QString out = text;
        // The form with its space has to go first. If the trimmed word were replaced before it,
        // the space would be left standing between the mark and the number.
        out.replace(chinese, SettingsTexts::approximately(language));
        out.replace(chinese.trimmed(), SettingsTexts::approximately(language));
        return out;
    }
    // The English mark, as the model lists write sizes, becomes the word.
    const QString mark = SettingsTexts::approximately(AppLanguage::en);
    // Only a mark at the very start is exchanged; a text without one, or one that already has the
    // word, is returned as it came.
    if (text.startsWith(mark))
        return SettingsTexts::approximately(language) + text.mid(mark.size());
    return text;
}

double clampedProgress(double fraction)
{
    // NaN needs its own test: it is not below 0, and std::min would hand it back. So NaN and -0.2
    // both give 0, while 1.7 gives 1.
    if (std::isnan(fraction) || fraction < 0)
        return 0;
    return std::min(fraction, 1.0);
}

// Rounds to the nearest whole percent, so 0.426 gives 43 and 0.996 already gives 100 before the
// download is complete.
qint64 progressPercent(double fraction)
{
    return std::llround(clampedProgress(fraction) * 100);
}

QWidget* modelSizeBadge(const QString& text, AppLanguage language)
{
    // Converted once, so that the badge and its accessible name carry the same wording.
    const QString shown = sizeBadgeText(text, language);
    auto* badge = new SizeBadge(shown, language);
    badge->setObjectName(QStringLiteral("settings.modelSizeBadge"));
    badge->setAccessibleName(SettingsL10n::sizeAccessibility(language, shown));
    return badge;
}

QWidget* statusPill(const QString& text, bool success, AppLanguage language)
{
    auto* pill = new QWidget;
    pill->setObjectName(QStringLiteral("settings.statusPill"));
    // The state is otherwise only in the dot's painting; as a property it can be read from the
    // pill.
    pill->setProperty("success", success);
    auto* layout = new QHBoxLayout(pill);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(new StatusDot(success), 0, Qt::AlignVCenter);
    auto* label = new ElidingText(text, 11, VLFontWeight::medium, VLColor::vlTextSecondary(), language);
    label->setObjectName(QStringLiteral("settings.statusPillText"));
    label->setWordWrap(false);
    // The label may cut its text short, so the tooltip gives the whole of it.
    label->setToolTip(text);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The stretch gives the label all the width the dot leaves, and the label elides against that
    // width.
    layout->addWidget(label, 1, Qt::AlignVCenter);
    pill->setAccessibleName(text);
    // Gives way to the title and the trailing control; the text then ends in "…".
    pill->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return pill;
}

QWidget* modelListHeader(const QString& title, const std::optional<QString>& detail, AppLanguage language)
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("settings.modelListHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 12, 0, 7);
    row->setSpacing(0);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(2);
    auto* titleText = new SettingsText(title, 14, VLFontWeight::semibold, VLColor::vlTextPrimary(), language);
    titleText->setObjectName(QStringLiteral("settings.modelListHeaderTitle"));
    stack->addWidget(titleText);
    // An empty detail is treated like a missing one, so no blank line is added below the title.
    if (detail && !detail->isEmpty()) {
        auto* detailText
            = new SettingsText(*detail, 12, VLFontWeight::regular, VLColor::vlTextMuted(), language);
        detailText->setObjectName(QStringLiteral("settings.modelListHeaderDetail"));
        detailText->setWordWrap(true);
        stack->addWidget(detailText);
    }
    row->addLayout(stack, 1);
    return header;
}

} // namespace SettingsModelRowPieces

ModelDownloadProgressChrome::ModelDownloadProgressChrome(
    std::optional<double> progress, AppLanguage language, QWidget* parent)
    : QWidget(parent), m_language(language)
{
    setObjectName(QStringLiteral("settings.modelDownloadProgress"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_spinner = new VLSpinner(14);
    layout->addWidget(m_spinner, 0, Qt::AlignVCenter);
    auto* bar = new ProgressBar;
    // The member is a base pointer because ProgressBar is known only in this file. setProgress
    // casts it back, so nothing but a ProgressBar may be stored here.
    m_bar = bar;
    layout->addWidget(m_bar, 0, Qt::AlignVCenter);
    QFont digits = VLFont::system(11, VLFontWeight::medium, language);
    digits.setStyleHint(QFont::Monospace);
    m_percent = new SettingsText(QString(), 11, VLFontWeight::medium, VLColor::vlTextMuted(), language);
    // Tabular digits keep the text from jumping as it counts.
    m_percent->setFont(digits);
    // Measured after the digits' font is set, and at least 30. With room for "100%" from the
    // start, the row does not shift as the text grows from "9%".
    m_percent->setMinimumWidth(
        std::max(30, m_percent->fontMetrics().horizontalAdvance(QStringLiteral("100%"))));
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(m_percent, 0, Qt::AlignVCenter);
    m_progress = progress;
    // Has to come last, since it uses all three children. They are in the layout by now and so
    // have a parent; showing a widget without one would open it as a window.
    setProgress(progress);
}

// Switches between the spinner, for a download of unknown progress, and the bar with its digits.
// The value is kept as given, and limits are applied where it is shown.
void ModelDownloadProgressChrome::setProgress(std::optional<double> progress)
{
    m_progress = progress;
    m_spinner->setVisible(!progress);
    m_bar->setVisible(progress.has_value());
    m_percent->setVisible(progress.has_value());
    // Bar and digits are hidden but not reset. After 0.42 and then no value, percentText still
    // returns "42%" while shownPercent returns nothing.
    if (!progress) {
        setAccessibleName(QString());
        return;
    }
    const qint64 percent = SettingsModelRowPieces::progressPercent(*progress);
    static_cast<ProgressBar*>(m_bar)->setValue(SettingsModelRowPieces::clampedProgress(*progress));
    m_percent->setText(QString::number(percent) + QLatin1Char('%'));
    setAccessibleName(SettingsL10n::downloadProgressAccessibility(m_language, percent));
}

// Worked out again from the stored fraction by the function that fills the label, so it matches
// the digits; without a fraction there is no percent, which differs from 0.
std::optional<qint64> ModelDownloadProgressChrome::shownPercent() const
{
    if (!m_progress)
        return std::nullopt;
    return SettingsModelRowPieces::progressPercent(*m_progress);
}

QString ModelDownloadProgressChrome::percentText() const
{
    return m_percent->text();
}

} // namespace velmora
