/*
 * Edits the host's search text in place: the text lives behind the `m_search` binding, and the
 * inner field reads and writes it through the closures that fieldConfiguration() makes. Typing
 * goes to the host and then to syncTrailing(), which picks the clear button or the hint; changes
 * made by the host arrive through refresh(). The focus works the same way, with `m_focused` as the
 * one value that the inner field, the outline and the callers share. A new context is stored first
 * and then spread over the child widgets by applyContext().
 */
#include "VelmoraTrovik/museum/page/MuseumSearchField.h"

#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace velmora {

namespace {

constexpr int kMinimumWidth = 110;
constexpr int kMaximumWidth = 240;
constexpr int kHeight = 34;

} // namespace

MuseumSearchField::MuseumSearchField(const MuseumViewContext& context, VLBinding<QString> search,
    std::function<void()> onSubmit, QWidget* parent)
    : VLDocumentGlassCapsule(false, parent)
    , m_context(context)
    , m_search(std::move(search))
    , m_onSubmit(std::move(onSubmit))
{
    setObjectName(QStringLiteral("museum.search-field"));
    setFixedHeight(kHeight);
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(kMaximumWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);

    m_symbol = new MuseumSymbolView(
        QStringLiteral("magnifyingglass"), MuseumViewKit::secondary(m_context), 15, QSize(16, 16), this);
    row->addWidget(m_symbol);

    // The language is read through a closure, so the field finds the current one after
    // setContext() without being made again.
    m_field = new VelmoraIsolatedTextField(fieldConfiguration(), [this] { return m_context.language; }, this);
    m_field->setObjectName(QStringLiteral("museum.search"));
    row->addWidget(m_field, 1);

    m_clear = new QToolButton(this);
    m_clear->setObjectName(QStringLiteral("museum.search.clear"));
    m_clear->setAutoRaise(true);
    m_clear->setCursor(Qt::ArrowCursor);
    // A click on the button leaves the keyboard focus where it is, so typing can go on.
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_clear->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(m_clear, &QToolButton::clicked, this, [this] {
        if (m_search)
            m_search.set(QString());
        // The binding is set before this call: refresh() empties the inner field only once it
        // reads an empty text from the host.
        refresh();
    });
    row->addWidget(m_clear);

    m_hint = new QLabel(QStringLiteral("Ctrl+F"), this);
    m_hint->setObjectName(QStringLiteral("museum.search.hint"));
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setAccessibleName(QString());
    row->addWidget(m_hint);

    // These two calls come last because they use the symbol, field, button and hint without a null
    // check.
    applyContext();
    syncTrailing();
}

MuseumSearchField::~MuseumSearchField() = default;

VelmoraIsolatedTextField::Configuration MuseumSearchField::fieldConfiguration()
{
    VelmoraIsolatedTextField::Configuration configuration;
    configuration.placeholder = MuseumL10n::format(MuseumL10n::Key::searchPlaceholder, m_context.language);
    configuration.style = VelmoraIsolatedTextField::Style::plain;
    configuration.fontSize = 13;
    // The closures may outlive this object, so they hold a guarded pointer that turns null with
    // it.
    QPointer<MuseumSearchField> self(this);
    configuration.text = { [self] { return self && self->m_search ? self->m_search.get() : QString(); },
        [self](const QString& text) {
            if (!self || !self->m_search)
                return;
            self->m_search.set(text);
            self->syncTrailing();
        } };
    configuration.isFocused = VLBinding<bool> { [self] { return self && self->m_focused; },
        [self](const bool& focused) {
            if (self)
                self->setFocused(focused);
        } };
    configuration.accessibilityLabelText = configuration.placeholder;
    configuration.accessibilityIdentifierText = QStringLiteral("museum.search");
    configuration.onSubmit = [self] {
        if (!self)
            return;
        // The host's callback may delete this field, so `self` is tested again before the focus is
        // given up.
        if (self->m_onSubmit)
            self->m_onSubmit();
        if (self)
            self->setFocused(false);
    };
    configuration.onCancel = [self] {
        if (self)
            self->setFocused(false);
    };
    return configuration;
}

void MuseumSearchField::setContext(const MuseumViewContext& context)
{
    if (context == m_context)
        return;
    // Compared before `m_context` is overwritten, while the old language is still known;
    // fieldConfiguration() then reads the new one from `m_context`.
    const bool languageChanged = context.language != m_context.language;
    m_context = context;
    // The field draws the placeholder of its configuration on every
    // refresh, so the new texts go in there; the bindings are the same.
    if (languageChanged)
        m_field->setConfiguration(fieldConfiguration());
    applyContext();
}

void MuseumSearchField::applyContext()
{
    m_symbol->setSymbol(QStringLiteral("magnifyingglass"), MuseumViewKit::secondary(m_context));
    m_field->setFont(MuseumViewKit::font(m_context, 13));
    QPalette fieldPalette = m_field->palette();
    fieldPalette.setColor(QPalette::Text, MuseumViewKit::primary(m_context));
    fieldPalette.setColor(QPalette::PlaceholderText, MuseumViewKit::tertiary(m_context));
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(fieldPalette);
    // The icon is a pixmap with its colour drawn in, so each new context needs a new one.
    m_clear->setIcon(QIcon(VLSymbols::pixmap(
        QStringLiteral("xmark.circle.fill"), MuseumViewKit::tertiary(m_context), 14, devicePixelRatioF())));
    m_clear->setIconSize(QSize(14, 14));
    const QString clearText = MuseumL10n::format(MuseumL10n::Key::clearSearch, m_context.language);
    m_clear->setToolTip(clearText);
    m_clear->setAccessibleName(clearText);
    m_hint->setFont(MuseumViewKit::font(m_context, 11));
    QPalette hintPalette = m_hint->palette();
    hintPalette.setColor(QPalette::WindowText, MuseumViewKit::tertiary(m_context));
    m_hint->setPalette(hintPalette);
    update();
}

void MuseumSearchField::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    syncTrailing();
}

// Does not go through setFocused(), which returns early when `m_focused` is already true; the
// inner field would then not be asked to take the focus back.
void MuseumSearchField::setFocusRequest(int request)
{
    // Only a change counts, not the size of the number: from the initial 0, a request of 0 does
    // nothing, 1 takes the focus, a second 1 is ignored and 2 asks again.
    if (request == m_focusRequest)
        return;
    m_focusRequest = request;
    // The field may already hold the focus; asking again keeps it there.
    m_focused = true;
    update();
    m_field->refresh();
}

// Text that an input method is still composing is left alone, since clearing it would break off
// the composition.
void MuseumSearchField::refresh()
{
    m_field->refresh();
    // The host emptied the search (a pick, the clear button): the field
    // shows that even while it is being edited.
    if (m_search && m_search.get().isEmpty() && !m_field->text().isEmpty() && !m_field->isComposing())
        m_field->clear();
    syncTrailing();
}

void MuseumSearchField::setFocused(bool focused)
{
    if (focused == m_focused)
        return;
    // Stored before the inner field refreshes, because the field reads it back through the
    // binding. If the field then reports the same value, the test above ends the round.
    m_focused = focused;
    update();
    m_field->refresh();
}

void MuseumSearchField::syncTrailing()
{
    // Without a binding the search counts as empty. The text "ab" shows the clear button alone; no
    // text shows the hint, or neither of them when compact.
    const bool empty = !m_search || m_search.get().isEmpty();
    m_clear->setVisible(!empty);
    m_hint->setVisible(empty && !m_compact);
}

QSize MuseumSearchField::sizeHint() const
{
    // Asks for the full 240; a tight layout can shrink the field down to the 110 of the minimum.
    return { kMaximumWidth, kHeight };
}

QSize MuseumSearchField::minimumSizeHint() const
{
    return { kMinimumWidth, kHeight };
}

void MuseumSearchField::paintEvent(QPaintEvent* event)
{
    VLDocumentGlassCapsule::paintEvent(event);
    if (!m_focused)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(MuseumViewKit::accent(m_context, 0.6), 1.5));
    painter.setBrush(Qt::NoBrush);
    // A pen 1.5 wide draws 0.75 to either side of its path, so the 0.75 inset puts the outer edge
    // of the outline on the widget's edge instead of having it clipped.
    painter.drawPath(VLDocumentGlass::path(VLDocumentGlass::Shape::capsule, QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75)));
}

} // namespace velmora
