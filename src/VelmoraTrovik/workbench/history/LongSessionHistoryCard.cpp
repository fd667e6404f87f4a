/*
 * Shows one history record as a card and turns clicks and menu choices into actions on it.
 * refresh() derives the card's values from the row, the screen and the shared workbench state, and
 * touches the widgets when they differ from what was last shown. A click toggles the record in
 * select mode and otherwise leaves the current view to open it; actions first read the full record
 * from the store and then go through the environment's commands, callbacks or state. The texts are
 * cut to a number of lines by a label whose height follows its width, and the frame layout
 * remembers those heights. Selection lives in the shared state, hover and press in the card.
 */
#include "VelmoraTrovik/workbench/history/LongSessionHistoryCard.h"
#include "VelmoraBase/core/LocalizedLiteral.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryRow.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/history/LongSessionHistoryTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionBusyPulse.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFolderLabels.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchStyles.h"

#include "VelmoraBase/files/CanonicalPath.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QTextLayout>
#include <QVarLengthArray>

#include <utility>

namespace velmora {

namespace {

// Plain text keeps Qt from treating a text that looks like markup as rich text.
QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The resolved colour is stored in the palette, so a change of look reaches the label through
// another call of this.
void paintLabel(QLabel* label, const VLColor& color, qreal opacity = 1)
{
    QPalette palette = label->palette();
    QColor ink = color.resolve(label);
    ink.setAlphaF(ink.alphaF() * opacity);
    palette.setColor(QPalette::WindowText, ink);
    label->setPalette(palette);
}

// Plain text in at most a number of lines at the label's width, wrapped at
// word boundaries (anywhere in a word longer than a line). A text that needs
// more lines shows as many as fit, the last one cut and ending with "…".
// It is as high as the lines it shows at its width, so a layout never
// gives it fewer lines than its text has, nor clips one in two.
class LineLimitedLabel final : public QLabel {
public:
    explicit LineLimitedLabel(QWidget* parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignLeading | Qt::AlignTop);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Layouts give the label a height that depends on its width when the policy and
        // hasHeightForWidth() say so.
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // The full text is kept apart from the label's own text, which holds the cut version, so a
    // wider label can show more again. Setting the text directly would last until the next
    // refit(). A limit below 1 counts as 1.
    void setLimitedText(const QString& text, int lines)
    {
        if (text == m_full && lines == m_lines)
            return;
        m_full = text;
        m_lines = std::max(1, lines);
        refit();
    }
    const QString& fullText() const { return m_full; }

    // Answers without looking at the size policy, whose flag QLabel itself adjusts to its word
    // wrap setting.
    bool hasHeightForWidth() const override { return true; }
    // Works out the lines for the asked width without changing what is shown, so a layout may
    // probe several widths.
    int heightForWidth(int width) const override
    {
        const auto [text, count] = shown(width);
        return linesHeight(text, count);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The width of the whole text on one line, with a pixel to spare so that rounding does not
        // wrap it. A text 900 wide under a maximum of 620 asks for 620 and the height of its
        // wrapped lines.
        const int natural = metrics.horizontalAdvance(m_full) + 1;
        const int width = std::min(natural, maximumWidth());
        return { width, heightForWidth(width) };
    }
    // The zero width lets a row squeeze the label; its text is then wrapped and cut to what is
    // left.
    QSize minimumSizeHint() const override { return { 0, QFontMetrics(font()).lineSpacing() }; }

protected:
    // refit() may fix a new height and so cause another resize. At an unchanged width that one
    // finds the same text and height, and the chain ends.
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        refit();
    }
    // A new font changes both the line breaks and the line height.
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            refit();
    }

private:
    // The height of the shown text's lines as the label draws them: the
    // font's line spacing for each, or more where the lines take more. Each
    // line starts on a whole pixel and is as tall as the highest and lowest
    // faces it is drawn in; a Chinese run in a Latin font falls back to a
    // CJK face that reaches higher and lower than the Latin one.
    int linesHeight(const QString& text, int count) const
    {
        // Two lines at a spacing of 18 give 36; if fallback glyphs make the drawn text 40 high,
        // the result is 40.
        const QFontMetrics metrics(font());
        const int spaced = count * metrics.lineSpacing();
        if (text.isEmpty())
            return spaced;
        // The huge rectangle rules out further wrapping: the text already carries its line breaks.
        const QRect drawn
            = metrics.boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), int(alignment()), text);
        return std::max(spaced, drawn.height());
    }

    // The text as shown at `width` and the number of lines it takes.
    std::pair<QString, int> shown(int width) const
    {
        // An empty text still takes the height of one line.
        if (m_full.isEmpty())
            return { QString(), 1 };
        // A label that has not been laid out may be asked at width 0, which would leave no room to
        // break lines in.
        width = std::max(width, 1);
        const QFontMetrics metrics(font());
        QTextLayout layout(m_full, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList parts;
        layout.beginLayout();
        for (int index = 0; index < m_lines; ++index) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            if (index == m_lines - 1 && line.textStart() + line.textLength() < m_full.size()) {
                // The last line the limit allows takes the rest of the text, cut.
                const QString rest = m_full.mid(line.textStart()).simplified();
                // The rest was simplified first, so line breaks inside it become spaces and the
                // cut text stays on one line.
                parts.append(metrics.elidedText(rest, Qt::ElideRight, width));
                // Collapsing spaces can make the rest fit after all, and it then comes back
                // without a mark. Adding the ellipsis and cutting again shows that the text was
                // shortened.
                if (!parts.last().endsWith(QChar(0x2026)))
                    parts.last() = metrics.elidedText(rest + QChar(0x2026), Qt::ElideRight, width);
                break;
            }
            // Drops the space at which the line was wrapped.
            parts.append(m_full.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        const int count = std::max<int>(1, int(parts.size()));
        return { parts.join(u'\n'), count };
    }

    // Brings the shown text and the fixed height in line with the current width, font and limit.
    // Text and height are set just when they differ, which spares needless layout passes.
    void refit()
    {
        const auto [text, count] = shown(width());
        if (QLabel::text() != text)
            setText(text);
        // The card's top-aligned rows size their items by the size hint,
        // which is measured at the text's natural width; holding the height
        // of the lines at the width given keeps the second and third lines.
        const int height = linesHeight(text, count);
        if (minimumHeight() != height || maximumHeight() != height)
            setFixedHeight(height);
        // The size hint follows the full text, so it can change even when the cut text and the
        // height stay the same.
        updateGeometry();
    }

    // The uncut text; QLabel::text() holds what is shown.
    QString m_full;
    int m_lines = 1;
};

// Renders for the widget's current look and screen scale, so the result is stale once either
// changes.
QPixmap symbol(const QString& name, const VLColor& color, const QWidget* widget, int size)
{
    return VLSymbols::pixmap(name, color.resolve(widget), size, widget->devicePixelRatioF());
}

// The card's frame around its content. A list asks each card's height
// for more than one width (its scroll area measures at the size hint's
// width and at the viewport's); a box layout keeps one width only and
// would wrap the title and preview again on every ask. This one keeps the
// heights of the last few widths until the content changes.
class CardFrameLayout final : public QLayout {
public:
    explicit CardFrameLayout(QWidget* parent) : QLayout(parent) { }
    ~CardFrameLayout() override { delete m_item; }

    // The layout holds one item and owns it: adding another deletes the first. Deleting a widget's
    // layout item leaves the widget itself alive.
    void addItem(QLayoutItem* item) override
    {
        delete m_item;
        m_item = item;
        invalidate();
    }
    int count() const override { return m_item ? 1 : 0; }
    QLayoutItem* itemAt(int index) const override { return index == 0 ? m_item : nullptr; }
    // Ownership passes to the caller; clearing m_item keeps the destructor from deleting the item
    // as well.
    QLayoutItem* takeAt(int index) override
    {
        if (index != 0 || !m_item)
            return nullptr;
        QLayoutItem* item = std::exchange(m_item, nullptr);
        invalidate();
        return item;
    }
    Qt::Orientations expandingDirections() const override
    {
        return m_item ? m_item->expandingDirections() : Qt::Orientations();
    }
    QSize sizeHint() const override { return framed(m_item ? m_item->sizeHint() : QSize()); }
    QSize minimumSize() const override { return framed(m_item ? m_item->minimumSize() : QSize()); }
    // Content without a limit already reports Qt's largest size, and the margins would push it
    // past that, hence the bound.
    QSize maximumSize() const override
    {
        return m_item ? framed(m_item->maximumSize()).boundedTo(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX))
                      : QLayout::maximumSize();
    }
    bool hasHeightForWidth() const override { return m_item && m_item->hasHeightForWidth(); }
    int heightForWidth(int width) const override
    {
        return cached(m_heights, width, [this](int inner) { return m_item->heightForWidth(inner); });
    }
    int minimumHeightForWidth(int width) const override
    {
        return cached(m_minimumHeights, width, [this](int inner) { return m_item->minimumHeightForWidth(inner); });
    }
    // Qt calls this when the content's size may have changed, for instance after
    // LineLimitedLabel::refit() has called updateGeometry(). Without the clearing, the card would
    // keep the height of its former text.
    void invalidate() override
    {
        m_heights.clear();
        m_minimumHeights.clear();
        QLayout::invalidate();
    }
    // The content gets the rectangle less the margins, the same frame that cached() takes off
    // before measuring.
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        if (m_item)
            m_item->setGeometry(rect.marginsRemoved(contentsMargins()));
    }

private:
    using Heights = QVarLengthArray<std::pair<int, int>, 4>;
    QSize framed(QSize inner) const
    {
        const QMargins m = contentsMargins();
        return inner + QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    // Takes and returns outer sizes, margins included. With margins of 16 at the sides, 13 above
    // and 11 below, a width of 400 measures the content at 368; a content height of 60 gives 84. A
    // negative answer means no height for that width and is passed on without margins. With no
    // item the answer is -1.
    template <typename Measure>
    int cached(Heights& heights, int width, Measure measure) const
    {
        if (!m_item)
            return -1;
        for (const auto& [w, h] : heights) {
            if (w == width)
                return h;
        }
        const QMargins m = contentsMargins();
        const int inner = measure(width - m.left() - m.right());
        const int height = inner < 0 ? inner : inner + m.top() + m.bottom();
        // The oldest width goes first. Four entries fit the array's inline storage, so the cache
        // needs no heap allocation.
        if (heights.size() == 4)
            heights.remove(0);
        heights.append({ width, height });
        return height;
    }

    QLayoutItem* m_item = nullptr;
    // Mutable because Qt asks for heights through const methods.
    mutable Heights m_heights;
    mutable Heights m_minimumHeights;
};

} // namespace

// The environment is kept by reference and has to outlive the card. Whether the card is compact
// and which list it stands in are fixed here; the row can be replaced through setItem().
LongSessionHistoryCard::LongSessionHistoryCard(LongSessionHistoryEnvironment& environment, HistoryRow item,
    bool compact, HistoryListContext context, QWidget* parent)
    : QWidget(parent), m_env(environment), m_item(std::move(item)), m_compact(compact), m_context(context)
{
    setObjectName(QStringLiteral("history.card"));
    setAttribute(Qt::WA_Hover);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Built anew for each request, so its entries match the state at that moment. In select
        // mode it comes back empty and is dropped unshown.
        QMenu* menu = buildContextMenu(this);
        if (menu->isEmpty()) {
            menu->deleteLater();
            return;
        }
        // popup() returns at once, so the menu has to outlive this handler and deletes itself when
        // closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(at));
    });
    auto* outer = new CardFrameLayout(this);
    outer->setContentsMargins(m_compact ? 13 : 16, m_compact ? 9 : 13, m_compact ? 13 : 16, m_compact ? 9 : 11);
    // The content sits in a widget of its own so that setPressed() can dim it without dimming the
    // background the card paints.
    m_content = new QWidget(this);
    outer->addWidget(m_content);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setAlignment(Qt::AlignTop);
    m_checkbox = new QLabel(m_content);
    m_checkbox->setObjectName(QStringLiteral("history.card.checkbox"));
    m_checkbox->setFixedSize(16, 18);
    m_checkbox->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    row->addWidget(m_checkbox, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(m_compact ? 6 : 8);
    row->addLayout(column, 1);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(m_compact ? 4 : 5);
    m_title = new LineLimitedLabel(m_content);
    m_title->setObjectName(QStringLiteral("history.card.title"));
    m_title->setMaximumWidth(620);
    texts->addWidget(m_title);
    m_preview = new LineLimitedLabel(m_content);
    m_preview->setObjectName(QStringLiteral("history.card.preview"));
    m_preview->setMaximumWidth(620);
    texts->addWidget(m_preview);
    // What the record's file refuses, said under its texts while it lasts.
    m_notice = new LineLimitedLabel(m_content);
    m_notice->setObjectName(QStringLiteral("history.card.archiveNotice"));
    m_notice->setMaximumWidth(620);
    m_notice->setVisible(false);
    texts->addWidget(m_notice);
    // The texts stop at 620 wide; the row's rest stays empty after them.
    titleRow->addLayout(texts, 100);
    titleRow->addStretch(1);
    // The box paints no background itself; the card's paintEvent() draws the badge shape behind
    // it.
    m_badgeBox = new QWidget(m_content);
    auto* badgeRow = new QHBoxLayout(m_badgeBox);
    badgeRow->setContentsMargins(8, 3, 8, 3);
    badgeRow->setSpacing(5);
    m_badgePulse = new LongSessionBusyPulse(m_badgeBox);
    badgeRow->addWidget(m_badgePulse);
    m_badge = plainLabel(m_badgeBox);
    m_badge->setObjectName(QStringLiteral("history.card.badge"));
    badgeRow->addWidget(m_badge);
    titleRow->addSpacing(8);
    titleRow->addWidget(m_badgeBox, 0, Qt::AlignTop);
    column->addLayout(titleRow);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    m_meta = plainLabel(m_content);
    m_meta->setObjectName(QStringLiteral("history.card.meta"));
    footer->addWidget(m_meta, 1);
    m_actionRow = new QWidget(m_content);
    auto* actionLayout = new QHBoxLayout(m_actionRow);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    actionLayout->setSpacing(4);
    m_pulse = new LongSessionBusyPulse(m_actionRow);
    actionLayout->addWidget(m_pulse);
    m_actions = new QToolButton(m_actionRow);
    m_actions->setObjectName(QStringLiteral("history.card.actions"));
    m_actions->setFixedSize(30, 28);
    m_actions->setAutoRaise(true);
    m_actions->setIconSize(QSize(14, 14));
    m_actions->setPopupMode(QToolButton::InstantPopup);
    // Hides the small arrow that a tool button with a menu draws, leaving just the symbol.
    m_actions->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_menu = new QMenu(m_actions);
    // Filled again on each opening, so the enabled states are those of that moment. clear() also
    // deletes the former actions, which belong to the menu.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        m_menu->clear();
        fillMenu(m_menu, true);
    });
    m_actions->setMenu(m_menu);
    actionLayout->addWidget(m_actions);
    footer->addWidget(m_actionRow, 0, Qt::AlignBottom);
    column->addLayout(footer);
    // Comes last, as it touches the children built above.
    refresh();
}

LongSessionHistoryCard::~LongSessionHistoryCard() = default;

// An equal row is skipped, so a list may pass its rows again freely. A row with another id turns
// this card into that record's card.
void LongSessionHistoryCard::setItem(HistoryRow item)
{
    if (item == m_item)
        return;
    m_item = std::move(item);
    refresh();
}

bool LongSessionHistoryCard::isSelecting() const
{
    return m_env.state.fields().isHistorySelecting;
}

bool LongSessionHistoryCard::isSelected() const
{
    return m_env.state.fields().selectedHistoryIDs.contains(m_item.id);
}

// m_values is renewed before the comparison, so the menus work with fresh values even when nothing
// is redrawn.
void LongSessionHistoryCard::refresh()
{
    const AppLanguage language = m_env.interfaceLanguage();
    m_values = LongSessionHistoryRules::cardValues(m_item, m_context, m_env.screen, language);
    // Looked up by the standardized path of the record's directory, so the map's keys have to be
    // in that form.
    const auto& notices = m_env.state.fields().recordArchiveNotices;
    if (const auto notice = notices.find(CanonicalPath::standardized(m_item.directory));
        notice != notices.end())
        m_values.archiveNotice = notice->second.text(language);
    const bool onFolder = m_context == HistoryListContext::folder;
    const bool selecting = isSelecting();
    // A folder copied by hand is never chosen: select mode says so where
    // the card says what it is.
    if (selecting && m_item.copiedFolder)
        m_values.archiveNotice = LongSessionHistoryTexts::copiedFolderNotSelectable(language);
    // A value used below but missing from this comparison would not bring about a redraw when it
    // alone changes. The appearance is part of it because the colours are resolved here: otherwise
    // a change of look with unchanged texts would return early and keep the old inks.
    const Shown shown { m_values, language, selecting, isSelected(), VLAppKitTheme::effectiveAppearance(this) };
    if (m_shown == shown)
        return;
    m_shown = shown;
    // The gap belongs to the checkbox and goes away with it.
    static_cast<QHBoxLayout*>(m_content->layout())->setSpacing(selecting ? 10 : 0);
    m_checkbox->setVisible(selecting);
    if (selecting) {
        const bool selected = isSelected();
        QPixmap box = symbol(selected ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
            selected ? VLColor::vlPrimary() : VLColor::vlTextMuted(), this, 16);
        if (m_item.copiedFolder) {
            // Drawn as a box that cannot be ticked.
            QPixmap faded(box.size());
            // The pixmap's size is in device pixels; taking over the ratio as well keeps the copy
            // at the same logical size.
            faded.setDevicePixelRatio(box.devicePixelRatio());
            faded.fill(Qt::transparent);
            QPainter painter(&faded);
            painter.setOpacity(0.35);
            painter.drawPixmap(0, 0, box);
            // Painting has to end before the pixmap is assigned and handed on.
            painter.end();
            box = faded;
        }
        m_checkbox->setPixmap(box);
        // The notice can be dereferenced: for a copied folder in select mode it was set further
        // up.
        m_checkbox->setAccessibleDescription(m_item.copiedFolder ? *m_values.archiveNotice : QString());
    }
    m_title->setFont(VLFont::system(15, VLFontWeight::medium, language));
    paintLabel(m_title, VLColor::vlTextPrimary());
    m_preview->setFont(VLFont::system(13, VLFontWeight::regular, language));
    paintLabel(m_preview, VLColor::vlTextSecondary());
    // A folder page shows one line of each; elsewhere the title wraps to two
    // lines and the preview to three. A longer text ends with "…".
    const auto fit = [](QLabel* label, const QString& text, int lines) {
        // The cast holds because the constructor makes title, preview and notice as
        // LineLimitedLabel. The members are plain QLabel pointers, since that type is local to
        // this file.
        static_cast<LineLimitedLabel*>(label)->setLimitedText(text, lines);
        label->setToolTip(QString());
    };
    fit(m_title, m_values.title, onFolder ? 1 : 2);
    fit(m_preview, m_values.preview, onFolder ? 1 : 3);
    m_notice->setVisible(m_values.archiveNotice.has_value());
    if (m_values.archiveNotice) {
        m_notice->setFont(VLFont::system(12, VLFontWeight::regular, language));
        paintLabel(m_notice, VLColor::vlDanger());
        fit(m_notice, QStringLiteral("⚠ ") + *m_values.archiveNotice, 3);
        // Leaves out the warning sign, which is meant for the eye.
        m_notice->setAccessibleName(*m_values.archiveNotice);
    }
    m_badgeBox->setVisible(m_values.activity.has_value());
    if (m_values.activity) {
        m_badge->setText(LongSessionL10n::historyBackgroundActivityLabel(language, *m_values.activity));
        m_badge->setFont(VLFont::system(12, VLFontWeight::regular, language));
        paintLabel(m_badge, VLColor::vlTextSecondary());
        m_badgeBox->setAccessibleName(m_badge->text());
    }
    // Gives "time · duration · characters", or "time · characters" when there is no duration. A
    // folder follows as " · icon name", and a purpose tag after two spaces without a dot.
    QStringList parts { m_values.recordedTime };
    if (!m_values.duration.isEmpty())
        parts.append(m_values.duration);
    parts.append(m_values.characters);
    QString meta = parts.join(QStringLiteral(" · "));
    if (m_values.folder)
        meta += QStringLiteral(" · ") + LongSessionFolderLabels::folderIcon(m_env.settings, *m_values.folder)
            + u' ' + *m_values.folder;
    if (m_values.purposeTag)
        meta += QStringLiteral("  ") + *m_values.purposeTag;
    m_meta->setText(meta);
    m_meta->setFont(VLFont::system(12, VLFontWeight::regular, language));
    paintLabel(m_meta, VLColor::vlNotebookMetadata());
    m_meta->setToolTip(LongSessionHistoryTexts::recordedAtHelp(language)
        + (m_values.duration.isEmpty() ? QString() : QStringLiteral(" · ") + LongSessionHistoryTexts::durationHelp(language))
        + QStringLiteral(" · ") + LongSessionHistoryTexts::charactersHelp(language));
    // In select mode there is no action row at all.
    m_actionRow->setVisible(!selecting);
    m_pulse->setVisible(m_values.insightBusy);
    m_pulse->setAccessibleName(m_values.extractTitle);
    m_actions->setIcon(QIcon(symbol(QStringLiteral("ellipsis"), VLColor::vlTextSecondary(), this, 14)));
    m_actions->setToolTip(LongSessionHistoryTexts::recordActions(language));
    // The title is included because the same button stands on the other cards too and would sound
    // alike there.
    m_actions->setAccessibleName(labelled(language, LongSessionHistoryTexts::recordActions(language), m_values.title));
    setAccessibleName(m_values.title);
    // The background is drawn from the selection in paintEvent(), which the child widgets' own
    // updates do not cover.
    update();
}

// Serves both menus: the card's button asks for the extract entry, the context menu does not. The
// handlers work on the environment and on copies, not on the card, because the card may be gone by
// the time a record has been read.
void LongSessionHistoryCard::fillMenu(QMenu* menu, bool withExtract)
{
    const AppLanguage language = m_env.interfaceLanguage();
    const LongSessionWorkbenchState::Fields& f = m_env.state.fields();
    const bool live = m_env.screen.isLiveActive();
    const HistoryRow item = m_item;
    LongSessionHistoryEnvironment* env = &m_env;
    // The environment goes with the window; a record is read from the store
    // before an action on it starts.
    QWidget* window = this->window();
    // Wraps an action so that it runs with the full record. If the store gives none back, the
    // action is silently dropped.
    const auto withRecord
        = [env, item, window](std::function<void(const LongSessionTranscriptStore::HistoryItem&)> then) {
              env->screen.history().withListedRecords({ item }, window,
                  [then = std::move(then)](const QList<LongSessionTranscriptStore::HistoryItem>& records) {
                      if (!records.isEmpty())
                          then(records.first());
                  });
          };
    const auto icon = [this](const QString& name) {
        return QIcon(symbol(name, VLColor::vlTextSecondary(), this, 14));
    };
    QAction* resume = menu->addAction(icon(QStringLiteral("mic.fill")), LongSessionHistoryTexts::continueRecording(language));
    // A copied folder's state names the original's record file: nothing is
    // done to it but reading, which opening it does.
    const bool readOnly = item.copiedFolder;
    // Disabled as well when the environment offers no check.
    resume->setEnabled(
        !readOnly && m_env.canContinueHistoricalRecording && m_env.canContinueHistoricalRecording(item));
    connect(resume, &QAction::triggered, this, [env, withRecord] {
        withRecord([env](const LongSessionTranscriptStore::HistoryItem& record) {
            if (env->continueRecording)
                env->continueRecording(record);
        });
    });
    if (withExtract) {
        QAction* extract = menu->addAction(icon(m_values.extractSymbol), m_values.extractTitle);
        // Needs a raw text to work from, and is off during a live session, while a continuation is
        // starting or while an insight for this record is running.
        extract->setEnabled(
            !readOnly && !live && !f.isStartingContinuation && m_values.hasRaw && !m_values.insightBusy);
        connect(extract, &QAction::triggered, this, [env, withRecord] {
            // With saveRawDraftThen set, the extraction is passed to it as the step to follow, so
            // that callback decides when it runs; otherwise it runs directly.
            const auto extractFrom = [env, withRecord] {
                withRecord([env](const LongSessionTranscriptStore::HistoryItem& record) {
                    if (env->commands)
                        env->commands->prepareHistoricalInsightPromptSelection(record);
                });
            };
            if (env->saveRawDraftThen)
                env->saveRawDraftThen(extractFrom);
            else
                extractFrom();
        });
    }
    menu->addSeparator();
    QAction* move = menu->addAction(icon(QStringLiteral("folder")), LongSessionHistoryTexts::moveToFolder(language));
    // Also off while the commands hold a continuation that is yet to be saved.
    move->setEnabled(!readOnly && !live && !f.isStartingContinuation
        && !(m_env.commands && m_env.commands->hasPendingContinuationSave()));
    connect(move, &QAction::triggered, this, [env, withRecord] {
        withRecord([env](const LongSessionTranscriptStore::HistoryItem& record) {
            if (env->beginMove)
                env->beginMove({ record });
        });
    });
    QAction* remove = menu->addAction(icon(QStringLiteral("trash")), LongSessionHistoryTexts::deleteRecord(language));
    remove->setEnabled(!readOnly && !m_env.screen.isDeletingSession());
    connect(remove, &QAction::triggered, this, [env, withRecord] {
        withRecord([env](const LongSessionTranscriptStore::HistoryItem& record) {
            // Deletes nothing here: the record is placed in the shared state as the pending
            // delete, for other code to act on. The shared pointer holds a const copy, independent
            // of the list it came from.
            env->state.update([&](LongSessionWorkbenchState::Fields& fields) {
                fields.pendingDelete = std::make_shared<const LongSessionHistoryItem>(record);
            });
        });
    });
}

// In select mode the menu stays empty, which the caller checks before showing it. The menu belongs
// to `parent` unless it is deleted sooner.
QMenu* LongSessionHistoryCard::buildContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    if (!isSelecting())
        fillMenu(menu, false);
    return menu;
}

void LongSessionHistoryCard::activate()
{
    if (isSelecting()) {
        // The copy's state names the original's record file: it is not
        // chosen, and its card says why.
        if (m_item.copiedFolder)
            return;
        const QUuid id = m_item.id;
        // remove() returns false when the id was absent, and the id is then added: one click
        // selects, the next clears.
        m_env.state.update([id](LongSessionWorkbenchState::Fields& f) {
            if (!f.selectedHistoryIDs.remove(id))
                f.selectedHistoryIDs.insert(id);
        });
        return;
    }
    // The list may be rebuilt by any of the steps below: nothing of the
    // card is used after the first.
    LongSessionHistoryEnvironment& env = m_env;
    // Copied because the steps below may run after the card and its m_item are gone.
    const HistoryRow item = m_item;
    QWidget* window = this->window();
    // The environment is the list's, which outlives its cards and goes with
    // the workbench view whose leave runs this, and with the window.
    env.leave([&env, item, window] {
        // Runs once leave() lets the step proceed, and before the record opens, while the list's
        // scroll position can still be noted.
        if (env.captureHistoryScrollAnchor)
            env.captureHistoryScrollAnchor();
        env.screen.history().withListedRecords(
            { item }, window, [&env](const QList<LongSessionTranscriptStore::HistoryItem>& records) {
                if (records.isEmpty())
                    return;
                if (env.commands)
                    env.commands->openHistoricalSessionFromHistoryCard(records.first(), true, true);
                // A manual note also switches the stored display mode, after the open command has
                // been given. A record without the flag counts as not manual.
                if (records.first().manifest.isManualNote.value_or(false) && env.storeDisplayMode)
                    env.storeDisplayMode(QStringLiteral("minimal"));
            });
    });
}

// The effect is set on the content, so the frame stays at full strength. The widget owns its
// effect: setting another or null deletes the former one.
void LongSessionHistoryCard::setPressed(bool pressed)
{
    m_pressed = pressed;
    // The content dims while pressed.
    if (pressed) {
        auto* effect = new QGraphicsOpacityEffect(m_content);
        effect->setOpacity(0.72);
        m_content->setGraphicsEffect(effect);
    } else {
        m_content->setGraphicsEffect(nullptr);
    }
}

// The look is read from the widget and may have changed while the card was hidden. When nothing
// differs, this returns early.
void LongSessionHistoryCard::showEvent(QShowEvent* event)
{
    refresh();
    QWidget::showEvent(event);
}

// The menu is the last child the constructor makes, so testing it shows that the labels refresh()
// writes to exist.
void LongSessionHistoryCard::changeEvent(QEvent* event)
{
    // A new look of the window arrives as a new palette; the labels carry
    // inks of their own.
    if (event->type() == QEvent::PaletteChange && m_menu)
        refresh();
    QWidget::changeEvent(event);
}

// Other buttons go to the base class. Accepting the left press makes the card the receiver of the
// matching release.
void LongSessionHistoryCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    setPressed(true);
    event->accept();
}

void LongSessionHistoryCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    // Cleared before activate(), since opening a record may rebuild the list and the card with it.
    // A release outside the card drops the press without acting.
    setPressed(false);
    if (rect().contains(event->position().toPoint()))
        activate();
}

void LongSessionHistoryCard::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void LongSessionHistoryCard::leaveEvent(QEvent* event)
{
    m_hovered = false;
    // Leaving cancels the press, so a later release does not activate the card.
    if (m_pressed)
        setPressed(false);
    update();
    QWidget::leaveEvent(event);
}

void LongSessionHistoryCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Selected ids count in select mode alone; outside it the card keeps its normal look even if
    // its id is still in the set.
    const bool selected = isSelecting() && isSelected();
    const LongSessionWorkbenchStyles::HistoryCardLook look = LongSessionWorkbenchStyles::historyCardLook(
        selected, m_hovered, isEnabled(), VLAppKitTheme::accessibility(this).increaseContrast);
    LongSessionWorkbenchStyles::paintHistoryCard(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_compact ? 9 : 11, look,
        VLAppKitTheme::effectiveAppearance(this));
    if (m_badgeBox->isVisible()) {
        // The box's geometry is relative to m_content, so it is moved by the content's position: a
        // badge at 300, 0 inside content at 16, 13 is painted at 316, 13. The card paints before
        // its children, which puts this shape beneath the badge's text.
        const QRectF badge = QRectF(m_badgeBox->geometry()).translated(m_content->pos());
        painter.setBrush(VLColor::vlNotebookWell().resolve(this));
        painter.setPen(QPen(VLColor::vlNotebookEdge().resolve(this), 0.5));
        painter.drawRoundedRect(badge.adjusted(0.25, 0.25, -0.25, -0.25), 7, 7);
    }
}

} // namespace velmora
