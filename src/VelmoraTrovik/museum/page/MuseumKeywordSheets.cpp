#include "VelmoraTrovik/museum/page/MuseumKeywordSheets.h"

#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/museum/keywords/MuseumKeywordEdits.h"
#include "VelmoraTrovik/museum/page/MuseumRowStyle.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"

#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/text/Graphemes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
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
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setFont(MuseumViewKit::font(context, 15, VLFontWeight::semibold));
    return title;
}

void prepareSheet(QDialog* sheet, const MuseumViewContext& context)
{
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setFont(MuseumViewKit::font(context, 13));
}

} // namespace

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
    m_title = sheetTitle(text(keyword.id.isEmpty() ? MuseumL10n::Key::addKeyword : MuseumL10n::Key::editKeyword),
        context, this);
    column->addWidget(m_title);

    auto field = [this, &text, column](MuseumL10n::Key placeholder, QString* value, const char* name) {
        VelmoraIsolatedTextField::Configuration configuration;
        configuration.placeholder = text(placeholder);
        configuration.style = VelmoraIsolatedTextField::Style::roundedBorder;
        configuration.fontSize = 13;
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
    QStringList result { trimmed(name) };
    qsizetype start = 0;
    auto take = [&](qsizetype end) {
        const QString piece = trimmed(QStringView(aliases).mid(start, end - start));
        if (!piece.isEmpty())
            result.push_back(piece);
        start = end + 1;
    };
    for (qsizetype index = 0; index < aliases.size(); ++index) {
        const QChar c = aliases.at(index);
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
    result.id = keyword.id.isEmpty() ? UuidText::format(newID()) : keyword.id;
    result.name = names.value(0);
    result.aliases = names.mid(1);
    result.enabled = true;
    result.pendingReview = false;
    result.discoveryScore = keyword.discoveryScore;
    result.automaticallySelected = keyword.automaticallySelected;
    result.colorSlot = keyword.colorSlot;
    return result;
}

void MuseumKeywordEditor::setNameText(const QString& text)
{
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
    if (m_saved || m_saving || !isValid(entries))
        return;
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

    const MuseumRowList list = MuseumRowList::make(this, clock, {});
    m_scroll = list.scroll;
    m_listPage = list.page;
    m_listLayout = list.rows;
    column->addWidget(m_scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(MuseumL10n::format(MuseumL10n::Key::cancel, language), this);
    m_cancel->setObjectName(QStringLiteral("museum.merge-picker.cancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);
    m_field->refresh();
    rebuild();
}

MuseumMergePicker::~MuseumMergePicker() = default;

QList<MuseumKeyword> MuseumMergePicker::candidates(
    const MuseumKeyword& source, const QList<MuseumKeyword>& keywords, const QString& search)
{
    QList<MuseumKeyword> result;
    for (const MuseumKeyword& keyword : keywords) {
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
    m_search = search;
    m_field->refresh();
    rebuild();
}

void MuseumMergePicker::rebuild()
{
    qDeleteAll(m_targets);
    m_targets.clear();
    qDeleteAll(m_lines);
    m_lines.clear();
    // Laid out once, not once for every target shown (a layout switched off
    // would not see the old targets go).
    m_listLayout->setEnabled(false);
    int index = 0;
    for (const MuseumKeyword& target : candidates(m_source, m_keywords, m_search)) {
        auto* button = new QPushButton(target.name, m_listPage);
        button->setObjectName(QStringLiteral("museum.merge-picker.target.") + target.id);
        button->setFlat(true);
        button->setAutoDefault(false);
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px 4px; border: none; }"));
        connect(button, &QPushButton::clicked, this, [this, target] {
            if (m_merged)
                return;
            m_merged = true;
            if (m_onMerge)
                m_onMerge(target);
            accept();
        });
        auto* line = new QWidget(m_listPage);
        line->setFixedHeight(1);
        line->setAutoFillBackground(true);
        QPalette linePalette = line->palette();
        linePalette.setColor(QPalette::Window, MuseumViewKit::primary(m_context, 0.1));
        line->setPalette(linePalette);
        m_listLayout->insertWidget(index++, button);
        m_listLayout->insertWidget(index++, line);
        button->show();
        line->show();
        m_targets.push_back(button);
        m_lines.push_back(line);
    }
    m_listLayout->setEnabled(true);
    m_listLayout->activate();
}

} // namespace velmora
