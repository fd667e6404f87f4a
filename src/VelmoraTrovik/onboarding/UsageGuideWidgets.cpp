/*
 * Builds the small widgets that the pages of the usage guide are put together from, behind factory
 * functions that return plain QLabel and QWidget pointers. Colours are kept as VLColor and
 * resolved late: the painted widgets do it in paintEvent, the labels in their constructor and
 * again on show. A widget can therefore be built before the window it ends up in is known. What is
 * made without a parent belongs to the caller.
 */
#include "VelmoraTrovik/onboarding/UsageGuideWidgets.h"

#include "VelmoraTrovik/designkit/VLSymbols.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace velmora::UsageGuideWidgets {

namespace {

// The mark of a status line: a filled check when complete, a dashed ring
// while not.
class CompletionMark final : public QWidget {
public:
    CompletionMark(bool complete, QWidget* parent)
        : QWidget(parent), m_complete(complete)
    {
        // Both marks sit centred in this square: the check is 19 wide at 1.5 (1.5 + 19 + 1.5 =
        // 22), the ring 16 wide at 3 (3 + 16 + 3 = 22). A new size needs new offsets for both.
        setFixedSize(22, 22);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_complete) {
            const QPixmap check = VLSymbols::pixmap(QStringLiteral("checkmark.circle.fill"),
                VLColor::vlSuccess().resolve(this), 19, devicePixelRatioF());
            painter.drawPixmap(QPointF(1.5, 1.5), check);
            return;
        }
        QPen pen(VLColor::vlTextMuted().resolve(this), 1.6);
        // Dash lengths count in pen widths, so 2.0 at a width of 1.6 gives 3.2 pixels of dash and
        // 3.2 of gap.
        pen.setDashPattern({ 2.0, 2.0 });
        painter.setPen(pen);
        painter.drawEllipse(QRectF(3, 3, 16, 16));
    }

private:
    bool m_complete;
};

// A label whose ink follows the appearance of the window it is shown in:
// pages are built before they join the card, so the ink is taken again
// when the label shows.
class GuideInkedLabel : public QLabel {
public:
    GuideInkedLabel(const QString& content, const VLColor& color, QWidget* parent)
        : QLabel(content, parent), m_color(color)
    {
    }

protected:
    const VLColor& ink() const { return m_color; }
    // The base constructor can't call this, as the derived part doesn't exist yet; both subclasses
    // call it at the end of their own constructor.
    virtual void applyInk() = 0;

    void showEvent(QShowEvent* event) override
    {
        applyInk();
        QLabel::showEvent(event);
    }

private:
    VLColor m_color;
};

class GuideLabel final : public GuideInkedLabel {
public:
    GuideLabel(const QString& content, const VLColor& color, QWidget* parent)
        : GuideInkedLabel(content, color, parent)
    {
        applyInk();
    }

private:
    void applyInk() override
    {
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, ink().resolve(this));
        setPalette(palette);
    }
};

// A symbol of the kit drawn in the ink.
class GuideSymbol final : public GuideInkedLabel {
public:
    GuideSymbol(const QString& name, const VLColor& color, int size, QWidget* parent)
        : GuideInkedLabel(QString(), color, parent), m_name(name), m_size(size)
    {
        setFixedSize(size, size);
        setAccessibleName(QString());
        applyInk();
    }

private:
    void applyInk() override
    {
        // An unknown name leaves the label without a pixmap but at its fixed size, so the layout
        // around it holds.
        if (VLSymbols::contains(m_name))
            setPixmap(VLSymbols::pixmap(m_name, ink().resolve(this), m_size, devicePixelRatioF()));
    }

    QString m_name;
    int m_size;
};

class Hairline final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // At a height of 20 this fills from 19.5 to 20, which is one device pixel on a display
        // with a ratio of 2.
        painter.fillRect(QRectF(0, height() - 0.5, width(), 0.5), VLColor::vlNotebookEdge().resolve(this));
    }
};

} // namespace

QLabel* text(const QString& content, qreal size, VLFontWeight weight, const VLColor& color, AppLanguage language,
    bool wraps, QWidget* parent)
{
    auto* label = new GuideLabel(content, color, parent);
    label->setFont(VLFont::system(size, weight, language));
    // Left to itself QLabel guesses the format, and content that looks like markup would lose its
    // tags.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    if (wraps)
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

QLabel* symbol(const QString& name, const VLColor& color, int size, QWidget* parent)
{
    return new GuideSymbol(name, color, size, parent);
}

QWidget* statusLine(const QString& title, const QString& detail, bool complete, AppLanguage language)
{
    // Created without a parent, so the caller has to place or own it; the mark and both labels are
    // its children and are deleted with it.
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("usageGuide.statusLine"));
    line->setProperty("complete", complete);
    line->setAccessibleName(title + QStringLiteral(", ") + detail);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new CompletionMark(complete, line), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(text(title, 14, VLFontWeight::medium, VLColor::vlTextPrimary(), language, false, line));
    QLabel* detailLabel = text(detail, 12, VLFontWeight::regular, VLColor::vlTextSecondary(), language, true, line);
    detailLabel->setObjectName(QStringLiteral("usageGuide.statusDetail"));
    texts->addWidget(detailLabel);
    row->addLayout(texts, 1);
    return line;
}

QWidget* hairlineRow(QWidget* parent)
{
    return new Hairline(parent);
}

} // namespace velmora::UsageGuideWidgets
