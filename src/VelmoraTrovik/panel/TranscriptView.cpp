#include "VelmoraTrovik/panel/TranscriptView.h"

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/panel/PanelTexts.h"
#include "VelmoraTrovik/panel/PreviewRetractionHold.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>
#include <QTimer>

#include <cmath>

namespace velmora {

// The caret's slot: 1.5 by 11 points, lit or dark, never animated between.
class TranscriptCaret final : public QWidget {
public:
    static constexpr qreal kWidth = 1.5;
    static constexpr qreal kHeight = 11;
    static constexpr int kBottomPadding = 1;

    explicit TranscriptCaret(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(int(std::ceil(kWidth)), int(kHeight) + kBottomPadding);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    bool lit() const { return m_lit; }
    void setLit(bool lit)
    {
        if (m_lit == lit)
            return;
        m_lit = lit;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_lit)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(
            QRectF((width() - kWidth) / 2, 0, kWidth, kHeight), ShortPanelPalette::of(this).transcriptInk());
    }

private:
    bool m_lit = true;
};

// The scrolled content: the text, and while capture runs the caret after a
// gap of 3 points, level with the bottom of the last line. Padded 6 points
// on both sides, 1 at the top and 2 at the bottom. Laid out by hand so that
// its height for a width is exactly what the scroll area is told.
class TranscriptBlock final : public QWidget {
public:
    static constexpr int kSide = 6;
    static constexpr int kTop = 1;
    static constexpr int kBottom = 2;
    static constexpr int kCaretGap = 3;

    TranscriptBlock(QLabel* label, TranscriptCaret* caret) : m_label(label), m_caret(caret)
    {
        m_label->setParent(this);
        m_caret->setParent(this);
    }

    int heightForWidth(int width) const override
    {
        return kTop + m_label->heightForWidth(labelWidth(width)) + kBottom;
    }
    bool hasHeightForWidth() const override { return true; }

    void placeChildren()
    {
        const int textWidth = labelWidth(width());
        const int textHeight = m_label->heightForWidth(textWidth);
        m_label->setGeometry(kSide, kTop, textWidth, textHeight);
        m_caret->move(kSide + textWidth + kCaretGap, kTop + textHeight - m_caret->height());
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        placeChildren();
    }

private:
    int labelWidth(int width) const
    {
        const int caret = m_caret->isHidden() ? 0 : kCaretGap + m_caret->width();
        return std::max(1, width - 2 * kSide - caret);
    }

    QLabel* m_label;
    TranscriptCaret* m_caret;
};

namespace {

// Keeps a scroll area looking like plain text: no scroll bars, frame or
// background. Lives as a hidden child inside the scrolled content, finds its
// scroll area from there, and strips the chrome again whenever the area is
// laid out, scrolled, restyled or shown, so that neither a style nor a
// desktop preference for visible scroll bars can bring them back. The area
// is asked to lay out anew only when something actually changed; otherwise
// stripping on every layout would loop.
class ScrollChromeKiller final : public QWidget {
public:
    explicit ScrollChromeKiller(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(0, 0, 0, 0);
        hide();
        attachAndStrip();
    }

    ~ScrollChromeKiller() override { detach(); }

    void attachAndStrip()
    {
        QAbstractScrollArea* area = findScrollArea();
        if (!area)
            return;
        if (m_observed != area) {
            detach();
            m_observed = area;
            area->installEventFilter(this);
            for (QScrollBar* bar : { area->verticalScrollBar(), area->horizontalScrollBar() }) {
                m_connections.append(connect(bar, &QScrollBar::valueChanged, this, [this] { restrip(); }));
                m_connections.append(connect(bar, &QScrollBar::rangeChanged, this, [this] { restrip(); }));
            }
        }
        strip(area);
    }

    void detach()
    {
        for (const auto& connection : std::as_const(m_connections))
            disconnect(connection);
        m_connections.clear();
        if (m_observed)
            m_observed->removeEventFilter(this);
        m_observed = nullptr;
    }

    static void strip(QAbstractScrollArea* area)
    {
        bool changed = false;
        if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
            area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            changed = true;
        }
        if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
            area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            changed = true;
        }
        if (auto* frame = qobject_cast<QFrame*>(area); frame && frame->frameShape() != QFrame::NoFrame) {
            frame->setFrameShape(QFrame::NoFrame);
            changed = true;
        }
        for (QWidget* surface : { static_cast<QWidget*>(area), area->viewport() }) {
            if (surface->autoFillBackground())
                surface->setAutoFillBackground(false);
        }
        for (QScrollBar* bar : { area->verticalScrollBar(), area->horizontalScrollBar() }) {
            if (bar->isVisibleTo(area)) {
                bar->hide();
                changed = true;
            }
        }
        if (changed)
            area->updateGeometry();
    }

protected:
    bool event(QEvent* event) override
    {
        const bool handled = QWidget::event(event);
        switch (event->type()) {
        case QEvent::ParentChange:
        case QEvent::Show:
        case QEvent::LayoutRequest:
            attachAndStrip();
            break;
        default:
            break;
        }
        return handled;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_observed) {
            switch (event->type()) {
            case QEvent::StyleChange:
            case QEvent::Show:
            case QEvent::Resize:
            case QEvent::LayoutRequest:
            case QEvent::PolishRequest:
                restrip();
                break;
            default:
                break;
            }
        }
        return false;
    }

private:
    QAbstractScrollArea* findScrollArea() const
    {
        for (QWidget* view = parentWidget(); view; view = view->parentWidget()) {
            if (auto* area = qobject_cast<QAbstractScrollArea*>(view))
                return area;
        }
        return nullptr;
    }

    void restrip()
    {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(m_observed.data()))
            strip(area);
    }

    // As a plain object: the area may be in the middle of its own
    // destruction, no longer a scroll area, when this one detaches from it.
    QPointer<QObject> m_observed;
    QList<QMetaObject::Connection> m_connections;
};

const QDateTime& referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

QString inkSpan(const QString& text, const QColor& ink)
{
    if (text.isEmpty())
        return {};
    return QStringLiteral("<span style=\"color:%1\">%2</span>")
        .arg(ink.name(QColor::HexRgb), text.toHtmlEscaped());
}

} // namespace

TranscriptView::TranscriptView(const QString& text, qint64 lockedTextLength, bool isActive,
    bool suppressEmptyHint, LanguageProvider language, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_text(text)
    , m_shownText(text)
    , m_lockedTextLength(lockedTextLength)
    , m_isActive(isActive)
    , m_suppressEmptyHint(suppressEmptyHint)
    , m_language(std::move(language))
{
    setFixedHeight(kStripHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAutoFillBackground(false);
    setContentsMargins(6, 0, 6, 0);

    m_scroller = new QScrollArea(this);
    m_scroller->setWidgetResizable(false);
    m_scroller->setFocusPolicy(Qt::NoFocus);

    m_label = new QLabel;
    m_label->setTextFormat(Qt::RichText);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_caret = new TranscriptCaret(nullptr);
    m_block = new TranscriptBlock(m_label, m_caret);
    m_block->setObjectName(QStringLiteral("bottom"));
    m_block->setAutoFillBackground(false);
    m_scroller->setWidget(m_block);
    m_block->setAutoFillBackground(false); // setWidget() turned it on; the strip has no background
    // Placed once the content sits in the scroll area, so it finds it.
    new ScrollChromeKiller(m_block);

    refreshInks(true);
    m_label->setAccessibleName(m_shownText);
    m_caret->setVisible(m_isActive);
    fitContent();
    if (m_isActive)
        startCaret();
    refreshContent();
}

TranscriptView::~TranscriptView()
{
    stopCaret();
    if (m_holdCall)
        m_clock.cancel(*m_holdCall);
}

TranscriptView* TranscriptView::following(
    RecordingViewModel& model, LanguageProvider language, Clock& clock, QWidget* parent)
{
    const auto text = [](const RecordingViewModel& m) {
        return m.isPreparingRecording() ? QString() : m.transcriptText();
    };
    const auto active = [](const RecordingViewModel& m) {
        return m.recordingState() == SessionStatus::active || m.recordingState() == SessionStatus::rebuilding;
    };
    auto* view = new TranscriptView(text(model), model.lockedTextLength(), active(model),
        model.isPreparingRecording(), std::move(language), clock, parent);
    const QPointer<RecordingViewModel> source(&model);
    const auto sync = [view, source, text, active] {
        if (!source)
            return;
        view->setLockedTextLength(source->lockedTextLength());
        view->setSuppressEmptyHint(source->isPreparingRecording());
        view->setText(text(*source));
        view->setActive(active(*source));
    };
    QObject::connect(&model, &RecordingViewModel::transcriptTextChanged, view, sync);
    QObject::connect(&model, &RecordingViewModel::lockedTextLengthChanged, view, sync);
    QObject::connect(&model, &RecordingViewModel::isPreparingRecordingChanged, view, sync);
    QObject::connect(&model, &RecordingViewModel::recordingStateChanged, view, sync);
    return view;
}

void TranscriptView::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    showTextUnlessHeld();
}

void TranscriptView::setLockedTextLength(qint64 length)
{
    if (length == m_lockedTextLength)
        return;
    m_lockedTextLength = length;
    refreshInks(true);
    // A longer committed prefix can end a hold; the text it held back must
    // then show, or the strip would keep the taken-back characters.
    showTextUnlessHeld();
}

void TranscriptView::setActive(bool active)
{
    if (active == m_isActive)
        return;
    m_isActive = active;
    m_caret->setVisible(active);
    fitContent();
    if (active)
        startCaret();
    else
        stopCaret();
    showTextUnlessHeld();
    refreshContent();
}

void TranscriptView::setSuppressEmptyHint(bool suppress)
{
    if (suppress == m_suppressEmptyHint)
        return;
    m_suppressEmptyHint = suppress;
    refreshContent();
}

std::optional<QString> TranscriptView::heldRetraction() const
{
    return PreviewRetractionHold::heldRetraction(m_text, m_shownText, m_isActive, m_lockedTextLength);
}

TranscriptView::Content TranscriptView::content() const
{
    if (!TextTrimming::isBlank(m_shownText) || m_isActive)
        return Content::transcript;
    return m_suppressEmptyHint ? Content::blank : Content::emptyHint;
}

bool TranscriptView::isCaretLit() const
{
    return m_isActive && m_caret->lit();
}

QString TranscriptView::emptyHint(AppLanguage language)
{
    return PanelTexts::clickMicToStart(language);
}

bool TranscriptView::caretLit(const QDateTime& wallTime)
{
    const double seconds = double(referenceDate().msecsTo(wallTime)) / 1000.0;
    const auto period = std::chrono::duration<double>(kCaretInterval).count();
    const auto n = static_cast<long long>(std::trunc(seconds / period));
    return n % 2 == 0;
}

bool TranscriptView::event(QEvent* event)
{
    if (event->type() == QEvent::Polish)
        m_label->setFont(VLFont::system(12, VLFontWeight::medium, m_language()));
    return QWidget::event(event);
}

void TranscriptView::paintEvent(QPaintEvent*)
{
    // The inks follow the appearance the strip is drawn in.
    refreshInks(false);
    if (content() != Content::emptyHint)
        return;
    QPainter painter(this);
    painter.setFont(VLFont::system(10.5, VLFontWeight::regular, m_language()));
    painter.setPen(ShortPanelPalette::of(this).inkSecondary());
    const QString hint = emptyHint(m_language());
    painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, hint);
}

void TranscriptView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_scroller->setGeometry(contentsRect());
    fitContent();
    scheduleScrollToBottom();
}

void TranscriptView::setShownText(const QString& shown)
{
    if (shown == m_shownText)
        return;
    m_shownText = shown;
    m_label->setAccessibleName(shown);
    refreshInks(true);
    fitContent();
    refreshContent();
    scheduleScrollToBottom();
}

void TranscriptView::showTextUnlessHeld()
{
    if (!heldRetraction())
        setShownText(m_text);
    reconsiderHold();
}

// The hold is keyed by the text it holds back: the same value keeps its
// running wait, a different value starts the wait over, and no value ends it.
void TranscriptView::reconsiderHold()
{
    const std::optional<QString> held = heldRetraction();
    if (held == m_holdValue)
        return;
    if (m_holdCall) {
        m_clock.cancel(*m_holdCall);
        m_holdCall.reset();
    }
    m_holdValue = held;
    if (!held)
        return;
    m_holdCall = m_clock.callAfter(kRetractionHoldDelay, this, [this, value = *held] {
        m_holdCall.reset();
        setShownText(value);
        reconsiderHold();
    });
}

void TranscriptView::refreshInks(bool force)
{
    const ShortPanelPalette palette = ShortPanelPalette::of(this);
    if (!force && m_inkPalette == palette)
        return;
    m_inkPalette = palette;
    const auto [locked, active] = PreviewRetractionHold::split(m_shownText, m_lockedTextLength);
    // One paragraph, so both inks wrap as one run of text; 2 points between
    // lines.
    m_label->setText(QStringLiteral("<p style=\"margin:0; white-space:pre-wrap; line-height:2px; "
                                    "-qt-line-height-type:line-distance\">%1%2</p>")
                         .arg(inkSpan(locked, palette.transcriptInk()),
                             inkSpan(active, palette.transcriptProvisionalInk())));
}

void TranscriptView::refreshContent()
{
    m_scroller->setVisible(content() == Content::transcript);
    update();
}

// Waits for the next turn of the event loop, when the new text has been laid
// out, and brings its end to the bottom of the strip. Requests in between
// coalesce.
void TranscriptView::scheduleScrollToBottom()
{
    if (m_scrollPending)
        return;
    m_scrollPending = true;
    QTimer::singleShot(0, this, [this] { scrollToBottom(); });
}

void TranscriptView::scrollToBottom()
{
    m_scrollPending = false;
    fitContent();
    QScrollBar* bar = m_scroller->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// The content takes the viewport's width and the height its text needs, at
// least the viewport's; the scroll area's range follows from that.
void TranscriptView::fitContent()
{
    const QSize viewport = m_scroller->viewport()->size();
    const QSize size(
        viewport.width(), std::max(m_block->heightForWidth(viewport.width()), viewport.height()));
    if (m_block->size() != size)
        m_block->resize(size);
    else
        m_block->placeChildren();
}

void TranscriptView::startCaret()
{
    stopCaret();
    caretTick();
}

void TranscriptView::stopCaret()
{
    if (m_caretCall) {
        m_clock.cancel(*m_caretCall);
        m_caretCall.reset();
    }
}

void TranscriptView::caretTick()
{
    m_caret->setLit(caretLit(m_clock.wallNow()));
    m_caretCall = m_clock.callAfter(kCaretInterval, this, [this] {
        m_caretCall.reset();
        caretTick();
    });
}

} // namespace velmora
