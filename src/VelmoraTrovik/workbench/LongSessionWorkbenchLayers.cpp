#include "VelmoraTrovik/workbench/LongSessionWorkbenchLayers.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVariantAnimation>

#include <optional>

namespace velmora::LongSessionWorkbenchLayers {

namespace {

// The page area as assistive technology sees it: while an overlay blocks
// the page, it reports itself invisible and hides its children, so a screen
// reader reads only what lies above it.
constexpr const char* kAccessibilityHidden = "velmora.accessibilityHidden";

class BlockablePageAccessible final : public QAccessibleWidget {
public:
    explicit BlockablePageAccessible(QWidget* page) : QAccessibleWidget(page, QAccessible::Pane) { }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (hidden())
            state.invisible = true;
        return state;
    }
    int childCount() const override { return hidden() ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override
    {
        return hidden() ? nullptr : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return hidden() ? -1 : QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        return hidden() ? nullptr : QAccessibleWidget::childAt(x, y);
    }

private:
    bool hidden() const { return widget()->property(kAccessibilityHidden).toBool(); }
};

QAccessibleInterface* blockablePageFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget
        && (widget->objectName() == QStringLiteral("workbench.page")
            || widget->objectName() == QStringLiteral("workbench.overlay.preparation")))
        return new BlockablePageAccessible(widget);
    return nullptr;
}

// Shows and hides one layer with a 0.18 s fade, at once under reduce motion.
// A layer given a slide distance also rises from (and sinks to) that far
// below its place. While it fades out it takes no clicks. Lives as the
// layer's child.
class LayerFade final : public QObject {
public:
    static constexpr const char* kName = "velmora.layerFade";

    explicit LayerFade(QWidget* layer) : QObject(layer), m_layer(layer)
    {
        setObjectName(QLatin1String(kName));
    }

    void setShown(bool shown)
    {
        if (shown == m_shown)
            return;
        m_shown = shown;
        if (m_fade)
            m_fade->stop();
        if (!m_takesClicks)
            m_takesClicks = !m_layer->testAttribute(Qt::WA_TransparentForMouseEvents);
        m_layer->setAttribute(Qt::WA_TransparentForMouseEvents, !shown || !*m_takesClicks);
        QWidget* host = m_layer->parentWidget();
        if (VLAppKitTheme::accessibility(m_layer).reduceMotion || !host || !host->isVisible()) {
            m_layer->setGraphicsEffect(nullptr);
            m_layer->setVisible(shown);
            return;
        }
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_layer->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(m_layer);
            effect->setOpacity(m_layer->isHidden() ? 0.0 : 1.0);
            m_layer->setGraphicsEffect(effect);
        }
        m_layer->show();
        if (m_slide > 0) {
            if (m_slideAnimation)
                m_slideAnimation->stop();
            auto* slide = new QVariantAnimation(this);
            slide->setDuration(180);
            slide->setStartValue(0.0);
            slide->setEndValue(1.0);
            slide->setEasingCurve(QEasingCurve::OutCubic);
            // The place the layout gives the layer; the slide moves it from
            // there and back.
            const QPoint base = m_base.value_or(m_layer->pos());
            m_base = base;
            connect(
                slide, &QVariantAnimation::valueChanged, this, [this, base, shown](const QVariant& value) {
                    const qreal t = value.toReal();
                    m_layer->move(base.x(), base.y() + qRound(m_slide * (shown ? 1 - t : t)));
                });
            connect(slide, &QVariantAnimation::finished, this, [this, base] {
                m_layer->move(base);
                m_base.reset();
            });
            m_slideAnimation = slide;
            slide->start(QAbstractAnimation::DeleteWhenStopped);
        }
        auto* fade = new QPropertyAnimation(effect, "opacity", this);
        fade->setDuration(180);
        fade->setEndValue(shown ? 1.0 : 0.0);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        connect(fade, &QPropertyAnimation::finished, this, [this] {
            // The effect goes once done: it would keep the layer in an
            // offscreen buffer.
            m_layer->setGraphicsEffect(nullptr);
            if (!m_shown)
                m_layer->hide();
        });
        m_fade = fade;
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    bool isShown() const { return m_shown; }
    void setSlideDistance(int distance) { m_slide = distance; }
    bool isSliding() const
    {
        return m_slideAnimation && m_slideAnimation->state() == QAbstractAnimation::Running;
    }

private:
    QWidget* m_layer;
    int m_slide = 0;
    std::optional<QPoint> m_base;
    QPointer<QVariantAnimation> m_slideAnimation;
    bool m_shown = false;
    std::optional<bool> m_takesClicks;
    QPointer<QPropertyAnimation> m_fade;
};

LayerFade* fadeOf(QWidget* layer)
{
    // Found by name: the class has no meta-object of its own to cast by.
    if (QObject* fade
        = layer->findChild<QObject*>(QLatin1String(LayerFade::kName), Qt::FindDirectChildrenOnly))
        return static_cast<LayerFade*>(fade);
    return new LayerFade(layer);
}

// A notice at the bottom of the window: plain text on its own surface, never
// a click target. The move notice is white on a black capsule; the update
// notice is the page's text on a raised rounded card with a hairline edge.
class Notice final : public QLabel {
public:
    enum class Look { move, update };

    Notice(Look look, LanguageProvider language, QWidget* parent)
        : QLabel(parent), m_look(look), m_language(std::move(language))
    {
        setTextFormat(Qt::PlainText);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAlignment(Qt::AlignCenter);
        if (look == Look::move)
            setContentsMargins(14, 10, 14, 10);
        else
            setContentsMargins(12, 8, 12, 8);
        refreshFont();
        hide();
    }

    void refreshFont()
    {
        const AppLanguage language = m_language();
        setFont(m_look == Look::move ? VLFont::system(13, VLFontWeight::medium, language)
                                     : VLFont::system(12, VLFontWeight::regular, language));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        QColor textColour;
        if (m_look == Look::move) {
            const qreal radius = box.height() / 2;
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.88f));
            painter.drawRoundedRect(box, radius, radius);
            textColour = Qt::white;
        } else {
            painter.setPen(QPen(VLColor::vlNotebookEdge().resolve(this), 0.5));
            painter.setBrush(VLColor::vlNotebookPageRaised().resolve(this));
            painter.drawRoundedRect(box, 8, 8);
            textColour = VLColor::vlTextPrimary().resolve(this);
        }
        painter.setPen(textColour);
        painter.setFont(font());
        painter.drawText(contentsRect(), Qt::AlignCenter, text());
    }

private:
    Look m_look;
    LanguageProvider m_language;
};

} // namespace

void installBlockablePageAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(blockablePageFactory);
        return true;
    }();
    (void)installed;
}

void setAccessibilityHidden(QWidget* layer, bool hidden, bool announce)
{
    if (layer->property(kAccessibilityHidden).toBool() == hidden)
        return;
    layer->setProperty(kAccessibilityHidden, hidden);
    if (announce && QAccessible::isActive()) {
        QAccessible::State changed;
        changed.invisible = true;
        QAccessibleStateChangeEvent event(layer, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void setShown(QWidget* layer, bool shown)
{
    fadeOf(layer)->setShown(shown);
}

void setSlideDistance(QWidget* layer, int distance)
{
    fadeOf(layer)->setSlideDistance(distance);
}

QLabel* makeNotice(NoticeLook look, LanguageProvider language, QWidget* parent)
{
    return new Notice(
        look == NoticeLook::move ? Notice::Look::move : Notice::Look::update, std::move(language), parent);
}

void refreshNoticeFont(QLabel* notice)
{
    static_cast<Notice*>(notice)->refreshFont();
}

} // namespace velmora::LongSessionWorkbenchLayers
