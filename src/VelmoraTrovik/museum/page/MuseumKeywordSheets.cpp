/*
 * Implements two window-modal sheets: one edits a keyword's name and aliases, the other picks the
 * keyword that a source is merged into. Typed text goes into a string member, and a change
 * recomputes what depends on it, the Save button in one and the list of targets in the other. Both
 * end the same way: a flag is set, the callback gets the result and the dialog is accepted, so a
 * sheet reports at most once. Cancel and Escape reject the sheet without a callback.
 */
#include "VelmoraTrovik/museum/page/MuseumKeywordSheets.h"

#include "VelmoraTrovik/designkit/VLFloatingScrollIndicator.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/museum/keywords/MuseumKeywordEdits.h"
#include "VelmoraTrovik/museum/page/MuseumRowStyle.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"

#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/text/Graphemes.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace velmora {

namespace {

constexpr int kSheetWidth = 420;

// White space and line breaks at both ends, carriage returns included.
QString trimmed(QStringView text)
{
    return text.trimmed().toString();
}

QLabel* sheetTitle(const QString& text, const MuseumViewContext& context, QWidget* parent)
{
    auto* title = new QLabel(text, parent);
    // Plain text, because the merge title contains a keyword's name, which could otherwise be read
    // as rich text.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setFont(MuseumViewKit::font(context, 15, VLFontWeight::semibold));
    return title;
}

void prepareSheet(QDialog* sheet, const MuseumViewContext& context)
{
    // Blocks the parent window, not the whole application. A closed sheet deletes itself, so it
    // has to be created on the heap. The font must be set before the merge picker measures its row
    // height with it.
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setFont(MuseumViewKit::font(context, 13));
}

// The height of a target's row: that of a flat button in the sheet's font
// with the row's padding, for a name in Latin and Chinese script alike.
int targetRowHeight(const QFont& font)
{
    // The button is never shown. Its size hint counts the style sheet's padding, and the
    // delegate's paint insets the name by the same 8 and 4 px.
    QPushButton probe;
    probe.setFont(font);
    probe.setText(QStringLiteral("X\u5B57"));
    probe.setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px 4px; border: none; }"));
    return probe.sizeHint().height();
}

} // namespace

// A merge target drawn as the flat row button it would be: its name with
// 8 px above and below and 4 px before it over the row's height, then a 1 px
// divider. The current row is lit once the keyboard has moved to or in the
// list, not while the list only holds the focus the sheet opened with.
class MuseumMergeTargetDelegate final : public QStyledItemDelegate {
public:
    MuseumMergeTargetDelegate(const MuseumViewContext& context, int rowHeight, QObject* parent)
        : QStyledItemDelegate(parent), m_context(context), m_rowHeight(rowHeight)
    {
    }

    // Does not repaint: a caller that sets the flag while the list already has the focus must
    // update the viewport itself.
    void setKeyed(bool keyed) { m_keyed = keyed; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return QSize(option.rect.width(), m_rowHeight + 1);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The last pixel line belongs to the divider. An item 33 px high at y 0 gives a row over 0
        // to 31, and since QRect's bottom is the last line inside it, the divider lands on 32.
        const QRect row = option.rect.adjusted(0, 0, 0, -1);
        painter->save();
        if (m_keyed && (option.state & QStyle::State_HasFocus)) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(row), MuseumRowStyle::kCornerRadius, MuseumRowStyle::kCornerRadius);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->fillPath(
                shape, MuseumViewKit::primary(m_context, MuseumRowStyle::fillOpacity(false, true)));
            painter->setRenderHint(QPainter::Antialiasing, false);
        }
        painter->setFont(option.font);
        painter->setPen(option.palette.color(QPalette::ButtonText));
        painter->drawText(row.adjusted(4, 8, -4, -8), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            index.data(Qt::DisplayRole).toString());
        painter->fillRect(
            QRect(row.left(), row.bottom() + 1, row.width(), 1), MuseumViewKit::primary(m_context, 0.1));
        painter->restore();
    }

private:
    MuseumViewContext m_context;
    int m_rowHeight;
    bool m_keyed = false;
};

// The targets a search leaves, one row each.
class MuseumMergeTargetModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    const QList<MuseumKeyword>& targets() const { return m_targets; }
    void setTargets(QList<MuseumKeyword> targets)
    {
        // The reset drops the view's current index, so a row number from the previous search
        // cannot point at another keyword in the new list.
        beginResetModel();
        m_targets = std::move(targets);
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : int(m_targets.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_targets.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return m_targets[index.row()].name;
        return {};
    }

private:
    QList<MuseumKeyword> m_targets;
};

// The editor.

MuseumKeywordEditor::MuseumKeywordEditor(const MuseumKeyword& keyword, const MuseumViewContext& context,
    std::function<void(const MuseumKeyword&)> onSave, IDSource newID, QWidget* parent)
    : QDialog(parent)
    , m_keyword(keyword)
    , m_context(context)
    , m_onSave(std::move(onSave))
    , m_newID(newID ? std::move(newID) : IDSource([] { return QUuid::createUuid(); }))
    // The fields start from the keyword each time the sheet is made.
    , m_name(keyword.name)
    , m_aliases(joinedAliases(keyword.aliases, context.language))
{
    setObjectName(QStringLiteral("museum.keyword-editor"));
    prepareSheet(this, context);
    setFixedWidth(kSheetWidth);
    const AppLanguage language = context.language;
    auto text = [language](MuseumL10n::Key key) { return MuseumL10n::format(key, language); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    // An empty id marks a keyword that does not exist yet; saved gives it one.
    m_title = sheetTitle(text(keyword.id.isEmpty() ? MuseumL10n::Key::addKeyword : MuseumL10n::Key::editKeyword),
        context, this);
    column->addWidget(m_title);

    auto field = [this, &text, column](MuseumL10n::Key placeholder, QString* value, const char* name) {
        VelmoraIsolatedTextField::Configuration configuration;
        configuration.placeholder = text(placeholder);
        configuration.style = VelmoraIsolatedTextField::Style::roundedBorder;
        configuration.fontSize = 13;
        // Both closures work on the member behind the pointer, m_name or m_aliases, which is also
        // what save reads. syncSave needs m_save, which is created further down, so no text may be
        // typed or set before that.
        configuration.text = { [value] { return *value; },
            [this, value](const QString& typed) {
                *value = typed;
                syncSave();
            } };
        configuration.accessibilityIdentifierText = QString::fromLatin1(name);
        // Escape in a field closes the sheet, as everywhere else in it.
        configuration.onCancel = [this] { reject(); };
        auto* made = new VelmoraIsolatedTextField(std::move(configuration), [this] { return m_context.language; }, this);
        column->addWidget(made);
        return made;
    };
    m_nameField = field(MuseumL10n::Key::keywordPlaceholder, &m_name, "museum.keyword-editor.name");
    m_aliasesField = field(MuseumL10n::Key::aliasesPlaceholder, &m_aliases, "museum.keyword-editor.aliases");

    auto* hint = new QLabel(text(MuseumL10n::Key::keywordSaveHint), this);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setFont(MuseumViewKit::font(context, 11));
    QPalette hintPalette = hint->palette();
    hintPalette.setColor(QPalette::WindowText, MuseumViewKit::secondary(context));
    hint->setPalette(hintPalette);
    column->addWidget(hint);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(text(MuseumL10n::Key::cancel), this);
    m_cancel->setObjectName(QStringLiteral("museum.keyword-editor.cancel"));
    // Push buttons in a dialog are auto-default, so a focused Cancel would take the Enter key from
    // Save.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_save = new QPushButton(text(MuseumL10n::Key::save), this);
    m_save->setObjectName(QStringLiteral("museum.keyword-editor.save"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &MuseumKeywordEditor::save);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    m_nameField->refresh();
    m_aliasesField->refresh();
    syncSave();
}

MuseumKeywordEditor::~MuseumKeywordEditor() = default;

QStringList MuseumKeywordEditor::names(const QString& name, const QString& aliases)
{
    // The name goes in first even when it is empty, so the aliases start at index 1; isValid and
    // saved rely on that. The name is not split, so a comma in it stays.
    QStringList result { trimmed(name) };
    qsizetype start = 0;
    // Adds the text from start up to end and moves start past the separator. For "a, b,,c" the
    // separators at 1, 4 and 5 give "a", "b" and an empty piece, which is dropped; the call after
    // the loop adds "c". Repeated aliases are kept.
    auto take = [&](qsizetype end) {
        const QString piece = trimmed(QStringView(aliases).mid(start, end - start));
        if (!piece.isEmpty())
            result.push_back(piece);
        start = end + 1;
    };
    for (qsizetype index = 0; index < aliases.size(); ++index) {
        const QChar c = aliases.at(index);
        // Splits at the comma, the full-width comma, the ideographic comma and the line break.
        // Text from joinedAliases is split here again, so its separator has to contain one of
        // them.
        if (c == u',' || c == u'\uFF0C' || c == u'\u3001' || c == u'\n')
            take(index);
    }
    take(aliases.size());
    return result;
}

bool MuseumKeywordEditor::isValid(const QStringList& names)
{
    if (names.isEmpty() || names.first().isEmpty())
        return false;
    // One entry that is too long rejects the whole set. The length is counted in graphemes, not in
    // QChars, so an emoji built from several code units counts once.
    return std::none_of(names.cbegin(), names.cend(),
        [](const QString& entry) { return Graphemes::count(entry) > kMaximumLength; });
}

QString MuseumKeywordEditor::joinedAliases(const QStringList& aliases, AppLanguage language)
{
    return aliases.join(MuseumL10n::aliasSeparator(language));
}

MuseumKeyword MuseumKeywordEditor::saved(const MuseumKeyword& keyword, const QStringList& names, const IDSource& newID)
{
    MuseumKeyword result;
    // An existing id is kept. An empty one is replaced by a UUID from newID, which a caller can
    // supply to get predictable ids.
    result.id = keyword.id.isEmpty() ? UuidText::format(newID()) : keyword.id;
    result.name = names.value(0);
    result.aliases = names.mid(1);
    // Saving switches the keyword on and ends its review, whatever its state was. The score, the
    // automatic mark and the colour slot are carried over; a field that is not copied here falls
    // back to its default.
    result.enabled = true;
    result.pendingReview = false;
    result.discoveryScore = keyword.discoveryScore;
    result.automaticallySelected = keyword.automaticallySelected;
    result.colorSlot = keyword.colorSlot;
    return result;
}

void MuseumKeywordEditor::setNameText(const QString& text)
{
    // The member changes first, because the field's getter reads it.
    m_name = text;
    m_nameField->refresh();
    syncSave();
}

void MuseumKeywordEditor::setAliasesText(const QString& text)
{
    m_aliases = text;
    m_aliasesField->refresh();
    syncSave();
}

void MuseumKeywordEditor::setSaving(bool saving)
{
    m_saving = saving;
    syncSave();
}

void MuseumKeywordEditor::syncSave()
{
    m_save->setEnabled(!m_saving && isValid(names(m_name, m_aliases)));
}

void MuseumKeywordEditor::save()
{
    const QStringList entries = names(m_name, m_aliases);
    // The button's state does not take m_saved into account, so a further call after the first
    // save is stopped here.
    if (m_saved || m_saving || !isValid(entries))
        return;
    // Set before the callback, so that a second click handled while the callback runs does
    // nothing.
    m_saved = true;
    const MuseumKeyword result = saved(m_keyword, entries, m_newID);
    if (m_onSave)
        m_onSave(result);
    accept();
}

// The merge picker.

MuseumMergePicker::MuseumMergePicker(const MuseumKeyword& source, QList<MuseumKeyword> keywords,
    const MuseumViewContext& context, Clock& clock, std::function<void(const MuseumKeyword&)> onMerge, QWidget* parent)
    : QDialog(parent)
    , m_source(source)
    , m_keywords(std::move(keywords))
    , m_context(context)
    , m_onMerge(std::move(onMerge))
{
    setObjectName(QStringLiteral("museum.merge-picker"));
    prepareSheet(this, context);
    setFixedSize(kSheetWidth, 360);
    const AppLanguage language = context.language;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    m_title = sheetTitle(MuseumL10n::format(MuseumL10n::Key::mergeKeyword, language, { source.name }), context, this);
    column->addWidget(m_title);

    VelmoraIsolatedTextField::Configuration configuration;
    configuration.placeholder = MuseumL10n::format(MuseumL10n::Key::searchMergeTarget, language);
    configuration.style = VelmoraIsolatedTextField::Style::roundedBorder;
    configuration.fontSize = 13;
    configuration.text = { [this] { return m_search; }, [this](const QString& typed) { setSearchText(typed); } };
    configuration.accessibilityIdentifierText = QStringLiteral("museum.merge-picker.search");
    configuration.onCancel = [this] { reject(); };
    m_field = new VelmoraIsolatedTextField(std::move(configuration), [this] { return m_context.language; }, this);
    column->addWidget(m_field);

    m_model = new MuseumMergeTargetModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("museum.merge-picker.targets"));
    m_list->setAccessibleName(m_title->text());
    m_list->setModel(m_model);
    m_delegate = new MuseumMergeTargetDelegate(context, targetRowHeight(font()), m_list);
    m_list->setItemDelegate(m_delegate);
    // One height for every row: the view places rows without asking each.
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With both scroll bars off, the floating indicator made below shows the position instead.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The current row still moves with the arrow keys; with no selection to paint, the delegate's
    // fill marks it.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setTextElideMode(Qt::ElideNone);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->installEventFilter(this);
    // Where the platform activates on a single click, one click sends both signals, and m_merged
    // in pick lets just the first through. Enter arrives as activated.
    connect(m_list, &QAbstractItemView::clicked, this, &MuseumMergePicker::pick);
    connect(m_list, &QAbstractItemView::activated, this, &MuseumMergePicker::pick);
    auto* indicator = new VLFloatingScrollIndicator(m_list->viewport(), clock);
    indicator->setSuppressed(false);
    indicator->setTrailingInset(2);
    indicator->setSearchesSiblings(false);
    indicator->lower();
    column->addWidget(m_list, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(MuseumL10n::format(MuseumL10n::Key::cancel, language), this);
    m_cancel->setObjectName(QStringLiteral("museum.merge-picker.cancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);
    m_field->refresh();
    // Filled directly, because setSearchText returns early when the text is the one already held.
    m_model->setTargets(candidates(m_source, m_keywords, m_search));
}

MuseumMergePicker::~MuseumMergePicker() = default;

QList<MuseumKeyword> MuseumMergePicker::candidates(
    const MuseumKeyword& source, const QList<MuseumKeyword>& keywords, const QString& search)
{
    QList<MuseumKeyword> result;
    for (const MuseumKeyword& keyword : keywords) {
        // Leaves out the source itself, switched-off keywords and pending ones. The rest keep the
        // order of the input, and an empty search skips the match, so none of them is dropped.
        if (keyword.id == source.id || !keyword.enabled || keyword.isPending())
            continue;
        if (!search.isEmpty() && !MuseumIndex::matchesSearch(search, keyword))
            continue;
        result.push_back(keyword);
    }
    return result;
}

void MuseumMergePicker::setSearchText(const QString& search)
{
    if (search == m_search)
        return;
    // Stored before the refresh, because the field's getter reads it. If the field reports the
    // same text back, the comparison above ends that call, so the two cannot loop.
    m_search = search;
    m_field->refresh();
    m_model->setTargets(candidates(m_source, m_keywords, m_search));
}

// The reference points into the model, and the next search replaces what it holds.
const QList<MuseumKeyword>& MuseumMergePicker::targets() const
{
    return m_model->targets();
}

bool MuseumMergePicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_list)
        return QDialog::eventFilter(watched, event);
    // Focus by Tab or Shift+Tab counts as keyboard use, while a mouse click brings another reason
    // and leaves the row unlit.
    if (event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            m_delegate->setKeyed(true);
    } else if (event->type() == QEvent::KeyPress) {
        m_delegate->setKeyed(true);
        // Space picks the current target, as it pressed a focused row button.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space && m_list->currentIndex().isValid()) {
            pick(m_list->currentIndex());
            // Consumed, so that the list does not handle Space as well; other keys go on to it and
            // can move the current row.
            return true;
        }
        // The flag changes how the current row looks even if the key does not move it.
        m_list->viewport()->update();
    }
    return QDialog::eventFilter(watched, event);
}

void MuseumMergePicker::pick(const QModelIndex& index)
{
    if (m_merged || !index.isValid() || index.row() >= m_model->targets().size())
        return;
    m_merged = true;
    // A copy, because the callback may lead to a new list of targets, which would leave a
    // reference into the model dangling.
    const MuseumKeyword target = m_model->targets()[index.row()];
    if (m_onMerge)
        m_onMerge(target);
    accept();
}

} // namespace velmora
