#include "VelmoraTrovik/museum/page/MuseumUnorganizedRecordsSheet.h"

#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/museum/page/MuseumOriginalRecordSheet.h"
#include "VelmoraTrovik/museum/page/MuseumRowStyle.h"
#include "VelmoraTrovik/museum/reading/MuseumReadingPresentation.h"

#include "VelmoraBase/text/Graphemes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora {

namespace {

const char* kSourceProperty = "museumSourceID";

QLocale localeOf(AppLanguage language)
{
    switch (language) {
    case AppLanguage::zhCN:
        return QLocale(QStringLiteral("zh_CN"));
    case AppLanguage::zhTW:
        return QLocale(QStringLiteral("zh_TW"));
    case AppLanguage::en:
        break;
    }
    return QLocale(QStringLiteral("en_US"));
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* made = new QLabel(text, parent);
    made->setTextFormat(Qt::PlainText);
    made->setFont(font);
    QPalette palette = made->palette();
    palette.setColor(QPalette::WindowText, color);
    made->setPalette(palette);
    return made;
}

} // namespace

MuseumUnorganizedRecordsSheet::MuseumUnorganizedRecordsSheet(
    const MuseumViewContext& context, Clock& clock, MuseumReadingDates& dates, Actions actions, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
    , m_clock(clock)
    , m_dates(dates)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("museum.unorganized-sheet"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(540, 380);
    setMaximumWidth(740);
    resize(620, 500);
    setFont(MuseumViewKit::font(context, 13));
    const AppLanguage language = context.language;
    auto text = [language](MuseumL10n::Key key, const QStringList& arguments = {}) {
        return MuseumL10n::format(key, language, arguments);
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(label(text(MuseumL10n::Key::unorganizedQueueTitle),
        MuseumViewKit::font(context, 17, VLFontWeight::semibold), MuseumViewKit::primary(context), this));
    header->addStretch(1);
    m_running = label(QString(), MuseumViewKit::font(context, 11), MuseumViewKit::secondary(context), this);
    m_running->setObjectName(QStringLiteral("museum.unorganized.running"));
    header->addWidget(m_running);
    m_stop = new QPushButton(text(MuseumL10n::Key::extractStop), this);
    m_stop->setObjectName(QStringLiteral("museum.unorganized.stop"));
    m_stop->setAutoDefault(false);
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (m_actions.onStop)
            m_actions.onStop();
    });
    header->addWidget(m_stop);
    m_extractAll = new QPushButton(this);
    m_extractAll->setObjectName(QStringLiteral("museum.unorganized.extract-all"));
    m_extractAll->setAutoDefault(false);
    connect(m_extractAll, &QPushButton::clicked, this, [this] {
        if (m_actions.onExtractAll)
            m_actions.onExtractAll();
    });
    header->addWidget(m_extractAll);
    m_done = new QPushButton(text(MuseumL10n::Key::done), this);
    m_done->setObjectName(QStringLiteral("museum.unorganized.done"));
    m_done->setAutoDefault(false);
    connect(m_done, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(m_done);
    column->addLayout(header);

    auto* subtitle = label(text(MuseumL10n::Key::unorganizedQueueSubtitle), MuseumViewKit::font(context, 12),
        MuseumViewKit::secondary(context), this);
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);
    m_status = label(QString(), MuseumViewKit::font(context, 11), MuseumViewKit::secondary(context), this);
    m_status->setObjectName(QStringLiteral("museum.unorganized.status"));
    m_status->setWordWrap(true);
    column->addWidget(m_status);

    const MuseumRowList list = MuseumRowList::make(this, m_clock, {});
    m_scroll = list.scroll;
    m_rowsPage = list.page;
    m_rowLayout = list.rows;
    column->addWidget(m_scroll, 1);
    m_empty = label(text(MuseumL10n::Key::allOrganized), MuseumViewKit::font(context, 13),
        MuseumViewKit::secondary(context), this);
    m_empty->setObjectName(QStringLiteral("museum.unorganized.empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    column->addWidget(m_empty, 1);
    rebuild();
}

MuseumUnorganizedRecordsSheet::~MuseumUnorganizedRecordsSheet() = default;

QString MuseumUnorganizedRecordsSheet::formattedLength(qsizetype characters, AppLanguage language)
{
    if (language == AppLanguage::en || characters < 10000)
        return localeOf(language).toString(qlonglong(characters));
    return QString::number(double(characters) / 10000.0, 'f', 1) + QStringLiteral(" 万");
}

QString MuseumUnorganizedRecordsSheet::lengthText(const QString& text, AppLanguage language)
{
    return MuseumL10n::format(
        MuseumL10n::Key::extractRecordLengthApprox, language, { formattedLength(Graphemes::count(text), language) });
}

std::optional<MuseumMessage> MuseumUnorganizedRecordsSheet::badgeStage(const Inputs& inputs, const QString& sourceID)
{
    const auto own = inputs.stageBySourceID.find(sourceID);
    if (own != inputs.stageBySourceID.end())
        return own->second;
    return inputs.activeStageMessage;
}

void MuseumUnorganizedRecordsSheet::setInputs(Inputs inputs)
{
    if (inputs.sources != m_inputs.sources || inputs.isExtracting != m_inputs.isExtracting
        || inputs.extractingIDs != m_inputs.extractingIDs
        || inputs.stageBySourceID != m_inputs.stageBySourceID
        || inputs.activeStageMessage != m_inputs.activeStageMessage)
        m_rowsMade = false;
    m_inputs = std::move(inputs);
    rebuild();
}

QWidget* MuseumUnorganizedRecordsSheet::row(const QString& sourceID) const
{
    for (QWidget* made : m_rows) {
        if (made->property(kSourceProperty).toString() == sourceID)
            return made;
    }
    return nullptr;
}

QStringList MuseumUnorganizedRecordsSheet::rowIDs() const
{
    QStringList ids;
    for (QWidget* made : m_rows)
        ids.push_back(made->property(kSourceProperty).toString());
    return ids;
}

QWidget* MuseumUnorganizedRecordsSheet::makeRow(const MuseumSource& source)
{
    const AppLanguage language = m_context.language;
    auto text = [language](MuseumL10n::Key key, const QStringList& arguments = {}) {
        return MuseumL10n::format(key, language, arguments);
    };
    auto* row = new QWidget(m_rowsPage);
    row->setObjectName(QStringLiteral("museum.unorganized.row.") + source.id);
    row->setProperty(kSourceProperty, source.id);
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(4, 10, 10, 10);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    const QString title = MuseumOriginalRecordSheet::displayTitle(source, language);
    auto* titleLabel = label(title, MuseumViewKit::font(m_context, 14, VLFontWeight::medium),
        MuseumViewKit::primary(m_context), row);
    titleLabel->setObjectName(QStringLiteral("museum.unorganized.title"));
    texts->addWidget(titleLabel);
    const QString folder = source.folder.isEmpty() ? text(MuseumL10n::Key::defaultFolder) : source.folder;
    const QString meta = folder + QStringLiteral(" · ") + m_dates.formattedShortDate(source.date, false, language)
        + QStringLiteral(" · ") + lengthText(source.text, language);
    auto* metaLabel = label(meta, MuseumViewKit::font(m_context, 11), MuseumViewKit::secondary(m_context), row);
    metaLabel->setObjectName(QStringLiteral("museum.unorganized.meta"));
    texts->addWidget(metaLabel);
    line->addLayout(texts, 1);
    line->addSpacing(8);

    if (m_inputs.extractingIDs.contains(source.id)) {
        auto* badge = new MuseumRoundedBox(10, MuseumViewKit::accent(m_context, 0.08), {}, 0, row);
        badge->setObjectName(QStringLiteral("museum.unorganized.badge"));
        auto* badgeLine = new QHBoxLayout(badge);
        badgeLine->setContentsMargins(8, 4, 8, 4);
        badgeLine->setSpacing(6);
        badgeLine->addWidget(new VLSpinner(12, badge));
        if (const std::optional<MuseumMessage> stage = badgeStage(m_inputs, source.id)) {
            auto* stageLabel = label(stage->text(language), MuseumViewKit::font(m_context, 11),
                MuseumViewKit::accent(m_context), badge);
            stageLabel->setObjectName(QStringLiteral("museum.unorganized.stage"));
            badgeLine->addWidget(stageLabel);
        }
        line->addWidget(badge);
    } else {
        auto* extract = new QPushButton(text(MuseumL10n::Key::extractSingle), row);
        extract->setObjectName(QStringLiteral("museum.unorganized.extract"));
        extract->setAutoDefault(false);
        extract->setEnabled(!m_inputs.isExtracting);
        connect(extract, &QPushButton::clicked, this, [this, source] {
            if (m_actions.onExtractSingle)
                m_actions.onExtractSingle(source);
        });
        line->addWidget(extract);
    }
    auto* open = new QPushButton(text(MuseumL10n::Key::jumpToOriginal), row);
    open->setObjectName(QStringLiteral("museum.unorganized.open"));
    open->setAutoDefault(false);
    connect(open, &QPushButton::clicked, this, [this, source] {
        if (m_actions.onOpen)
            m_actions.onOpen(source);
    });
    line->addWidget(open);
    outer->addLayout(line);
    auto* divider = new QWidget(row);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette linePalette = divider->palette();
    linePalette.setColor(QPalette::Window, MuseumViewKit::primary(m_context, 0.1));
    divider->setPalette(linePalette);
    outer->addWidget(divider);
    return row;
}

void MuseumUnorganizedRecordsSheet::rebuild()
{
    const AppLanguage language = m_context.language;
    const QString done = QString::number(m_inputs.completedCount);
    const QString total = QString::number(m_inputs.totalCount);
    m_running->setVisible(m_inputs.isExtracting);
    m_stop->setVisible(m_inputs.isExtracting);
    if (m_inputs.isExtracting) {
        m_running->setText(m_inputs.activeStageMessage
                ? MuseumL10n::format(MuseumL10n::Key::extractRunningWithStage, language,
                      { done, total, m_inputs.activeStageMessage->text(language) })
                : MuseumL10n::format(MuseumL10n::Key::extractRunning, language, { done, total }));
    }
    m_extractAll->setVisible(!m_inputs.isExtracting && !m_inputs.sources.isEmpty());
    m_extractAll->setText(
        MuseumL10n::format(MuseumL10n::Key::extractAll, language, { QString::number(m_inputs.sources.size()) }));
    m_status->setVisible(m_inputs.statusMessage.has_value());
    if (m_inputs.statusMessage)
        m_status->setText(m_inputs.statusMessage->text(language));

    if (!m_rowsMade) {
        m_rowsMade = true;
        qDeleteAll(m_rows);
        m_rows.clear();
        // Laid out once, not once for every row shown (a layout switched
        // off would not see the old rows go).
        m_rowLayout->setEnabled(false);
        int index = 0;
        for (const MuseumSource& source : m_inputs.sources) {
            QWidget* made = makeRow(source);
            m_rowLayout->insertWidget(index++, made);
            made->show();
            m_rows.push_back(made);
        }
        m_rowLayout->setEnabled(true);
        m_rowLayout->activate();
    }
    m_scroll->setVisible(!m_inputs.sources.isEmpty());
    m_empty->setVisible(m_inputs.sources.isEmpty());
}

} // namespace velmora
