/*
 * Shows one record as a column of widgets that is created once and refilled whenever inputs arrive
 * or the context changes. Data goes one way: setInputs and setContext store their value and call
 * rebuild, which fills the fixed parts, picks a form and hands over to rebuildBody for the
 * variable middle. User actions never change the panel directly; buttons and the picker call the
 * Actions callbacks, and a visible change comes with the next inputs. The static helpers hold the
 * rules for form, title, detail and highlighting and use no member state.
 */
#include "VelmoraTrovik/museum/page/MuseumRecordPanel.h"

#include "VelmoraTrovik/designkit/VLFloatingScrollIndicator.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/museum/page/MuseumOriginalRecordSheet.h"
#include "VelmoraTrovik/museum/page/MuseumRowStyle.h"
#include "VelmoraTrovik/museum/reading/MuseumReadingPresentation.h"
#include "VelmoraTrovik/museum/text/MuseumConceptMatcher.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"
#include "VelmoraTrovik/museum/text/MuseumShortRecordingPolicy.h"
#include "VelmoraTrovik/museum/text/MuseumViewpointEditorial.h"

#include "VelmoraBase/text/Graphemes.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Plain text is forced because QLabel otherwise guesses the format, and record text that looks
// like markup would be rendered instead of shown. build passes an empty text, font and colour for
// labels whose real values rebuild sets later; rebuildBody passes final values, since its labels
// are thrown away on the next rebuild.
QLabel* plain(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool selectable = false)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The first `limit` user-perceived characters of `text`.
QString leadingCharacters(const QString& text, int limit)
{
    // For limit 3, "abcd" gives the boundaries 0, 1, 2, 3, 4: five entries are more than 3 + 1, so
    // the cut falls at boundaries[3] and leaves "abc". "abc" has four entries and comes back
    // whole. Cutting at a boundary keeps surrogate pairs and combining marks together, which a
    // plain left(limit) would not.
    const QList<qsizetype> boundaries = Graphemes::boundaries(text);
    // boundaries[i] is where cluster i starts; the end sits last.
    if (boundaries.size() <= limit + 1)
        return text;
    return text.left(boundaries[limit]);
}

} // namespace

// The clock and the dates are held by reference and must outlive the panel. Only the widgets are
// created here; their texts, fonts and colours stay unset until the first setInputs, or a
// setContext with a different context, runs rebuild.
MuseumRecordPanel::MuseumRecordPanel(
    const MuseumViewContext& context, Clock& clock, MuseumReadingDates& dates, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_clock(clock)
    , m_dates(dates)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("museum.record-panel"));
    build();
}

MuseumRecordPanel::~MuseumRecordPanel() = default;

// The order of the tests is the priority. An unorganized raw transcript gives extraction even when
// fullText is set. Otherwise fullText leads to text, and without it viewpoints win over passages:
// a record with insights shows them even while a keyword is picked. A topic whose excerpt has no
// contexts falls through to text.
MuseumRecordPanel::Form MuseumRecordPanel::form(const Inputs& inputs)
{
    const MuseumSource& source = inputs.source;
    if (source.isUnorganizedRawTranscript)
        return Form::extraction;
    // An overview of blanks counts as none, matching the trimmed check in rebuildBody; otherwise
    // the viewpoints form could be chosen with nothing to show.
    const bool hasOverview = source.overview && !source.overview->trimmed().isEmpty();
    if (!inputs.fullText && (!source.readingInsights.isEmpty() || hasOverview))
        return Form::viewpoints;
    if (!inputs.fullText && inputs.selectedTopic && inputs.excerpt && !inputs.excerpt->contexts.isEmpty())
        return Form::passages;
    return Form::text;
}

QString MuseumRecordPanel::title(const MuseumSource& source, AppLanguage language)
{
    if (isMuseumShortRecordingFolder(source.folder))
        return MuseumShortRecordingPolicy::preview(source.text);
    return MuseumOriginalRecordSheet::displayTitle(source, language);
}

// The second trim is needed because removing a phrase at either end can leave the blank that stood
// next to it. The result may be empty, and rebuildBody then adds no detail label.
QString MuseumRecordPanel::cleanDetail(const QString& detail)
{
    const QString trimmed = detail.trimmed();
    if (trimmed.isEmpty())
        return trimmed;
    return MuseumViewpointEditorial::withoutInlineSentenceMeta(trimmed).trimmed();
}

// Matches the name and the aliases together and turns the accepted ranges into format runs.
// Positions are UTF-16 offsets into exactly this `text`, so the runs must be set on a view showing
// the same string, as rebuildBody does with each passage.
QList<QTextLayout::FormatRange> MuseumRecordPanel::highlight(
    const QString& text, const MuseumKeyword& keyword, const MuseumViewContext& context)
{
    QStringList terms { keyword.name };
    terms.append(keyword.aliases);
    const MuseumConceptMatcher matcher(terms);
    const QList<qsizetype> boundaries = Graphemes::boundaries(text);
    // The binary search relies on the boundaries being in ascending order. If "cafe" plus a
    // combining accent has the boundaries 0, 1, 2, 3, 5, a range from 0 to 4 ends inside the last
    // character and is dropped, since 4 is not among them.
    auto onBoundary = [&](qsizetype at) { return std::binary_search(boundaries.cbegin(), boundaries.cend(), at); };
    QList<QTextLayout::FormatRange> runs;
    for (const TextRange& range : matcher.ranges(text)) {
        // A range that splits a character is skipped; the rest stays.
        if (range.isEmpty() || range.end() > text.size() || !onBoundary(range.location) || !onBoundary(range.end()))
            continue;
        QTextLayout::FormatRange run;
        run.start = int(range.location);
        run.length = int(range.length);
        run.format.setForeground(MuseumViewKit::accent(context));
        run.format.setFont(MuseumViewKit::font(context, 15, VLFontWeight::medium));
        runs.push_back(run);
    }
    return runs;
}

// Runs once, from the constructor, and must come before any rebuild, which uses these widgets
// without null checks. The order of the addWidget calls is the order on screen, and visibility is
// left to rebuild and rebuildBody.
void MuseumRecordPanel::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setAlignment(Qt::AlignTop);
    m_symbol = new QLabel(this);
    m_title = plain(QString(), QFont(), QColor(), this);
    m_title->setObjectName(QStringLiteral("museum.record-panel.title"));
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("museum.record-panel.close"));
    m_close->setAutoRaise(true);
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // Each callback is optional: calling an empty std::function throws, so the handlers test
    // theirs first.
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_actions.close)
            m_actions.close();
    });
    header->addWidget(m_symbol, 0, Qt::AlignTop);
    header->addWidget(m_title, 1);
    header->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(header);
    m_meta = plain(QString(), QFont(), QColor(), this);
    m_meta->setObjectName(QStringLiteral("museum.record-panel.meta"));
    column->addWidget(m_meta);
    m_divider = new QWidget(this);
    m_divider->setFixedHeight(1);
    m_divider->setAutoFillBackground(true);
    column->addWidget(m_divider);

    m_picker = new QComboBox(this);
    m_picker->setObjectName(QStringLiteral("museum.record-panel.keywords"));
    // Reports only choices made by the user. m_applying silences the signals that rebuild causes
    // while it refills the list, and an index below 0 means that nothing is selected. The first
    // entry carries no item data, so its value is invalid and becomes nullopt; a keyword entry
    // passes on its id.
    connect(m_picker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_applying || index < 0 || !m_actions.selectTerm)
            return;
        const QVariant value = m_picker->itemData(index);
        m_actions.selectTerm(value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
    });
    column->addWidget(m_picker);

    m_annotationRow = new QWidget(this);
    auto* annotation = new QHBoxLayout(m_annotationRow);
    annotation->setContentsMargins(0, 0, 0, 0);
    m_occurrences = plain(QString(), QFont(), QColor(), m_annotationRow);
    m_occurrences->setWordWrap(false);
    m_annotation = new QPushButton(m_annotationRow);
    m_annotation->setObjectName(QStringLiteral("museum.record-panel.annotation"));
    connect(m_annotation, &QPushButton::clicked, this, [this] {
        if (m_actions.toggleAnnotation)
            m_actions.toggleAnnotation();
    });
    annotation->addWidget(m_occurrences);
    annotation->addStretch(1);
    annotation->addWidget(m_annotation);
    column->addWidget(m_annotationRow);

    // Holds the hint, the spinner or extract button, and a button that runs the same open action
    // as m_open. The bottom row is hidden while this block shows, so that action remains reachable
    // here.
    m_extraction = new QWidget(this);
    auto* extraction = new QVBoxLayout(m_extraction);
    extraction->setContentsMargins(0, 6, 0, 6);
    extraction->setSpacing(10);
    extraction->addWidget(plain(QString(), QFont(), QColor(), m_extraction));
    auto* extractRow = new QHBoxLayout;
    extractRow->setSpacing(8);
    m_extractSpinner = new VLSpinner(14, m_extraction);
    m_extract = new QPushButton(m_extraction);
    m_extract->setObjectName(QStringLiteral("museum.record-panel.extract"));
    connect(m_extract, &QPushButton::clicked, this, [this] {
        if (m_actions.extract)
            m_actions.extract();
    });
    m_readSource = new QPushButton(m_extraction);
    m_readSource->setObjectName(QStringLiteral("museum.record-panel.read-source"));
    connect(m_readSource, &QPushButton::clicked, this, [this] {
        if (m_actions.open)
            m_actions.open();
    });
    extractRow->addWidget(m_extractSpinner);
    extractRow->addWidget(m_extract);
    extractRow->addWidget(m_readSource);
    extractRow->addStretch(1);
    extraction->addLayout(extractRow);
    column->addWidget(m_extraction);

    // No closing stretch is requested, because rebuildBody empties this layout and appends its own
    // stretch after the items. A stretch made here would be removed by the first rebuild anyway.
    MuseumRowList::Look look;
    look.margins = QMargins(0, 0, 8, 0);
    look.spacing = 12;
    look.closingStretch = false;
    const MuseumRowList reading = MuseumRowList::make(this, m_clock, look);
    m_scroll = reading.scroll;
    m_scroll->setObjectName(QStringLiteral("museum.record-panel.reading"));
    m_content = reading.page;
    m_contentLayout = reading.rows;
    column->addWidget(m_scroll, 1);

    // The text form: plain text in a read-only editor, so a long record
    // stays responsive. It scrolls itself.
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("museum.record-panel.text"));
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    // The native bars are hidden, but the editor keeps its scroll range, so the wheel and the
    // keyboard still move the text.
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->viewport()->setAutoFillBackground(false);
    auto* textIndicator = new VLFloatingScrollIndicator(m_text->viewport(), m_clock);
    textIndicator->setSuppressed(false);
    textIndicator->setTrailingInset(2);
    column->addWidget(m_text, 1);

    m_bottom = new QWidget(this);
    auto* bottom = new QHBoxLayout(m_bottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    m_fullTextButton = new QPushButton(m_bottom);
    m_fullTextButton->setObjectName(QStringLiteral("museum.record-panel.full-text"));
    connect(m_fullTextButton, &QPushButton::clicked, this, [this] {
        if (m_actions.toggleFullText)
            m_actions.toggleFullText();
    });
    m_open = new QPushButton(m_bottom);
    m_open->setObjectName(QStringLiteral("museum.record-panel.open"));
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (m_actions.open)
            m_actions.open();
    });
    bottom->addWidget(m_fullTextButton);
    bottom->addStretch(1);
    bottom->addWidget(m_open);
    column->addWidget(m_bottom);
}

// An unchanged context returns early, which spares the widgets in the body from being destroyed
// and created again. setInputs has no such check and rebuilds on each call.
void MuseumRecordPanel::setContext(const MuseumViewContext& context)
{
    if (context == m_context)
        return;
    m_context = context;
    rebuild();
}

void MuseumRecordPanel::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    rebuild();
}

// Refills the fixed widgets from m_inputs and m_context. m_form is set before rebuildBody runs,
// because the body is chosen by it.
void MuseumRecordPanel::rebuild()
{
    const AppLanguage language = m_context.language;
    auto text = [language](MuseumL10n::Key key, const QStringList& arguments = {}) {
        return MuseumL10n::format(key, language, arguments);
    };
    auto color = [](QLabel* label, const QColor& ink) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ink);
        label->setPalette(palette);
    };
    const MuseumSource& source = m_inputs.source;
    const QColor secondary = MuseumViewKit::secondary(m_context);
    m_symbol->setPixmap(VLSymbols::pixmap(QStringLiteral("doc.text"), secondary, 15, devicePixelRatioF()));
    m_title->setText(title(source, language));
    m_title->setFont(MuseumViewKit::font(m_context, 15, VLFontWeight::medium));
    color(m_title, MuseumViewKit::primary(m_context));
    m_close->setIcon(QIcon(VLSymbols::pixmap(QStringLiteral("xmark"), MuseumViewKit::primary(m_context), 15, devicePixelRatioF())));
    m_close->setToolTip(text(MuseumL10n::Key::closeSource));
    m_close->setAccessibleName(m_close->toolTip());
    // The folder is appended only when there is one, so a record without a folder shows the date
    // with no dangling separator.
    QString meta = m_dates.formattedShortDate(source.date, false, language);
    if (!source.folder.isEmpty())
        meta += QStringLiteral("  · ") + source.folder;
    m_meta->setText(meta);
    m_meta->setWordWrap(false);
    m_meta->setFont(MuseumViewKit::font(m_context, 11));
    color(m_meta, secondary);
    QPalette line = m_divider->palette();
    line.setColor(QPalette::Window, MuseumViewKit::primary(m_context, 0.1));
    m_divider->setPalette(line);

    // The keyword picker: "View source" first, then the record's keywords.
    m_applying = true;
    m_picker->clear();
    m_picker->addItem(text(MuseumL10n::Key::viewSource));
    int selectedIndex = 0;
    for (const MuseumTopic& topic : m_inputs.topics) {
        m_picker->addItem(topic.keyword.name, topic.keyword.id);
        // The entry just added sits at count() - 1, one past its place among the topics because
        // "View source" comes first. With topics A, B, C and B selected, the index is 2. A
        // selected topic that isn't listed leaves 0.
        if (m_inputs.selectedTopic && topic.keyword.id == m_inputs.selectedTopic->keyword.id)
            selectedIndex = int(m_picker->count()) - 1;
    }
    // Three cases: a selected topic shows its entry; neither topic nor term shows "View source"; a
    // term without a topic stays at -1, so the picker is blank rather than claiming that the
    // source is selected.
    m_picker->setCurrentIndex(m_inputs.selectedTopic ? selectedIndex : -1);
    if (!m_inputs.selectedTopic && !m_inputs.selectedTerm)
        m_picker->setCurrentIndex(0);
    m_picker->setAccessibleName(text(MuseumL10n::Key::sourceKeywords));
    m_applying = false;
    m_picker->setVisible(!m_inputs.topics.isEmpty());

    // Both values are needed: the row shows the excerpt's count and state, and the optional is
    // dereferenced below only under this condition.
    const bool annotated = m_inputs.selectedTopic && m_inputs.excerpt;
    m_annotationRow->setVisible(annotated);
    if (annotated) {
        m_occurrences->setText(text(MuseumL10n::Key::occurrenceCount, { QString::number(m_inputs.excerpt->count) }));
        m_occurrences->setFont(MuseumViewKit::font(m_context, 11));
        color(m_occurrences, secondary);
        m_annotation->setText(text(m_inputs.excerpt->excluded ? MuseumL10n::Key::restoreAnnotation
                                                              : MuseumL10n::Key::removeAnnotation));
        m_annotation->setFont(MuseumViewKit::font(m_context, 11));
        m_annotation->setEnabled(m_inputs.canEdit);
    }

    m_form = form(m_inputs);
    const bool extraction = m_form == Form::extraction;
    m_extraction->setVisible(extraction);
    if (extraction) {
        // The hint has no member of its own and is looked up by type, so adding another QLabel
        // under m_extraction would make this lookup ambiguous.
        auto* hint = m_extraction->findChild<QLabel*>();
        hint->setText(text(MuseumL10n::Key::unorganizedHint));
        hint->setFont(MuseumViewKit::font(m_context, 12));
        color(hint, secondary);
        m_extract->setText(text(MuseumL10n::Key::extractSingle));
        // The button and the spinner take turns, so extraction can't be requested from here again
        // while it is running.
        m_extract->setVisible(!m_inputs.extracting);
        m_extractSpinner->setVisible(m_inputs.extracting);
        m_extractSpinner->setAnimating(m_inputs.extracting);
        m_readSource->setText(text(MuseumL10n::Key::jumpToOriginal));
    }
    m_bottom->setVisible(!extraction);
    m_fullTextButton->setText(text(m_inputs.fullText ? MuseumL10n::Key::collapseSource : MuseumL10n::Key::fullSource));
    m_open->setText(text(MuseumL10n::Key::openRecord));
    rebuildBody();
}

// Destroys the previous items and builds those of the current form. The widgets are deleted at
// once, so pointers obtained earlier from contentItems() are invalid after any rebuild.
void MuseumRecordPanel::rebuildBody()
{
    // Every item and spacer goes; the form decides what comes back.
    while (QLayoutItem* item = m_contentLayout->takeAt(0)) {
        // For a stretch, widget() is null and the delete does nothing. A layout item doesn't own
        // its widget, so both have to be deleted.
        delete item->widget();
        delete item;
    }
    m_items.clear();
    const bool showsText = m_form == Form::text;
    // At most one of the two areas is visible; in the extraction form both are hidden.
    m_scroll->setVisible(m_form == Form::viewpoints || m_form == Form::passages);
    m_text->setVisible(showsText);
    const MuseumSource& source = m_inputs.source;
    auto add = [this](QWidget* item) {
        m_contentLayout->addWidget(item);
        m_items.push_back(item);
    };
    if (m_form == Form::viewpoints) {
        const QString overview = source.overview.value_or(QString()).trimmed();
        if (!overview.isEmpty()) {
            auto* box = new MuseumRoundedBox(10, MuseumViewKit::primary(m_context, 0.035), {}, 0, m_content);
            box->setObjectName(QStringLiteral("museum.record-panel.overview"));
            auto* boxColumn = new QVBoxLayout(box);
            boxColumn->setContentsMargins(10, 10, 10, 10);
            boxColumn->setSpacing(5);
            const QString label = MuseumL10n::overviewLabel(m_context.language);
            boxColumn->addWidget(plain(label, MuseumViewKit::font(m_context, 11, VLFontWeight::semibold),
                MuseumViewKit::secondary(m_context), box));
            boxColumn->addWidget(
                plain(overview, MuseumViewKit::font(m_context, 13), MuseumViewKit::primary(m_context), box, true));
            add(box);
        }
        for (const MuseumReadingInsight& insight : source.readingInsights) {
            auto* item = new QWidget(m_content);
            item->setObjectName(QStringLiteral("museum.record-panel.viewpoint"));
            auto* itemColumn = new QVBoxLayout(item);
            itemColumn->setContentsMargins(0, 0, 0, 0);
            itemColumn->setSpacing(4);
            auto* point = plain(QStringLiteral("• ") + MuseumViewpointEditorial::cleanPoint(insight.point),
                MuseumViewKit::font(m_context, 13.5, VLFontWeight::medium), MuseumViewKit::primary(m_context), item, true);
            point->setObjectName(QStringLiteral("museum.record-panel.point"));
            itemColumn->addWidget(point);
            const QString detail = cleanDetail(insight.detail);
            if (!detail.isEmpty()) {
                auto* detailLabel = plain(detail, MuseumViewKit::font(m_context, 13), MuseumViewKit::secondary(m_context), item, true);
                detailLabel->setObjectName(QStringLiteral("museum.record-panel.detail"));
                detailLabel->setContentsMargins(10, 0, 0, 0);
                itemColumn->addWidget(detailLabel);
            }
            add(item);
        }
    } else if (m_form == Form::passages) {
        // The form is passages only if the topic and the excerpt are set and the contexts aren't
        // empty, and it was computed from these same inputs, so both optionals hold a value here.
        // Eight contexts show the first five, two show both.
        const QStringList& contexts = m_inputs.excerpt->contexts;
        for (int index = 0; index < std::min<int>(int(contexts.size()), kPassageLimit); ++index) {
            auto* passage = new MuseumTextView(contexts[index], MuseumViewKit::font(m_context, 13),
                MuseumViewKit::primary(m_context), m_content);
            passage->setObjectName(QStringLiteral("museum.record-panel.passage"));
            passage->setRuns(highlight(contexts[index], m_inputs.selectedTopic->keyword, m_context));
            add(passage);
        }
    }
    // The stretch takes the spare height and keeps a few items at the top instead of spreading
    // them. It isn't added to m_items, which lists content only.
    if (!m_items.isEmpty())
        m_contentLayout->addStretch(1);
    if (showsText) {
        const QString shown = m_inputs.fullText ? source.text : leadingCharacters(source.text, kTextPreviewLength);
        // setPlainText drops the selection and the scroll position. Comparing first lets a rebuild
        // with the same text, such as one after a change to canEdit, leave the reader where they
        // were.
        if (m_text->toPlainText() != shown) {
            m_text->setFont(MuseumViewKit::font(m_context, 14));
            m_text->setPlainText(shown);
        }
        QPalette palette = m_text->palette();
        palette.setColor(QPalette::Text, MuseumViewKit::primary(m_context));
        // Together with the viewport's disabled background fill, this lets the panel behind the
        // text show through.
        palette.setColor(QPalette::Base, Qt::transparent);
        m_text->setPalette(palette);
    }
}

} // namespace velmora
