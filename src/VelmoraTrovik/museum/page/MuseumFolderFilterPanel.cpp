/*
 * Lays out the filter controls once and afterwards fills them from the inputs last handed in.
 * setInputs stores the values, has the folder rows rebuilt if they are out of date, and then
 * syncValues writes the values into the widgets. A click goes the other way, through a callback in
 * the actions, and m_inputs stays as it is until the owner calls setInputs with the result.
 * m_applying separates the two directions, so that filling a widget is not reported as a user's
 * choice.
 */
#include "VelmoraTrovik/museum/page/MuseumFolderFilterPanel.h"

#include "VelmoraTrovik/museum/page/MuseumRowStyle.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"
#include "VelmoraTrovik/museum/text/MuseumTextForms.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <map>

namespace velmora {

namespace {

// A hairline between the panel's groups, in the panel's colours.
QWidget* divider(QWidget* parent)
{
    // applyTexts finds the line by its object name to colour it; the palette's window colour shows
    // because the background fills itself.
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("museum.filter.divider"));
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    return line;
}

} // namespace

MuseumFolderFilterPanel::MuseumFolderFilterPanel(
    const MuseumViewContext& context, Clock& clock, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_clock(clock)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("museum.filter-panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_done = new QPushButton(this);
    m_done->setObjectName(QStringLiteral("museum.filter.done"));
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_actions.onDone)
            m_actions.onDone();
    });
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_done);
    column->addLayout(header);

    m_all = new QCheckBox(this);
    m_all->setObjectName(QStringLiteral("museum.filter.all"));
    connect(m_all, &QCheckBox::toggled, this, [this](bool on) {
        if (m_applying || !m_actions.setSelectedFolders)
            return;
        // On: every record; off: an empty choice, not the earlier one.
        m_actions.setSelectedFolders(on ? Selection() : Selection(MuseumStringSet()));
    });
    column->addWidget(m_all);
    column->addWidget(divider(this));

    MuseumRowList::Look look;
    look.margins = QMargins(0, 2, 0, 2);
    const MuseumRowList list = MuseumRowList::make(this, m_clock, look);
    m_scroll = list.scroll;
    m_scroll->setObjectName(QStringLiteral("museum.filter.folders"));
    m_rows = list.page;
    m_rowLayout = list.rows;
    column->addWidget(m_scroll);
    column->addWidget(divider(this));

    auto* periodRow = new QHBoxLayout;
    m_periodTitle = new QLabel(this);
    m_period = new QComboBox(this);
    m_period->setObjectName(QStringLiteral("museum.filter.period"));
    // The items go in before the signal is connected, because the first one moves the current
    // index from -1 to 0 and would be reported as a choice.
    for (int days : kPeriods)
        m_period->addItem(QString(), days);
    connect(m_period, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_applying || index < 0 || !m_actions.setPeriod)
            return;
        m_actions.setPeriod(m_period->itemData(index).toInt());
    });
    periodRow->addWidget(m_periodTitle);
    periodRow->addWidget(m_period, 1);
    column->addLayout(periodRow);

    m_crossProject = new QCheckBox(this);
    m_crossProject->setObjectName(QStringLiteral("museum.filter.cross-project"));
    connect(m_crossProject, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_applying && m_actions.setOnlyCrossProject)
            m_actions.setOnlyCrossProject(on);
    });
    column->addWidget(m_crossProject);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("museum.filter.status"));
    m_status->setTextFormat(Qt::PlainText);
    column->addWidget(m_status);

    // Both calls need the widgets made above. The empty inputs give a list without rows and check
    // "all records", and m_applying keeps that from the callbacks.
    applyTexts();
    setInputs({});
}

MuseumFolderFilterPanel::~MuseumFolderFilterPanel() = default;

int MuseumFolderFilterPanel::listHeight(int count)
{
    // The 4 is the row list's margins, 2 px above and 2 below. Six folders need 6 * 32 + 4 = 196;
    // seven would need 228 and are held at 220.
    return std::min(std::max(count, 1) * kRowHeight + 4, kMaximumListHeight);
}

bool MuseumFolderFilterPanel::isChecked(const QString& folder, const Selection& selection)
{
    // An absent selection gives false, so "all records" is shown by its own box and the folder
    // rows stay unchecked.
    return selection && MuseumSnapshot::folderMatches(folder, selection);
}

MuseumStringSet MuseumFolderFilterPanel::toggled(
    const QStringList& folders, const Selection& selection, const QString& folder, bool on)
{
    // An absent selection counts as empty here, so checking "A" while all records are shown
    // narrows the choice to "A" alone.
    MuseumStringSet current = selection.value_or(MuseumStringSet());
    if (!folders.isEmpty()) {
        std::map<QString, QString, CodePointOrder> listed;
        for (const QString& name : folders)
            listed[MuseumIndex::folded(name)] = name;
        MuseumStringSet spelled;
        // If "work" is chosen, "Work" is listed and both fold alike, the set now holds "Work", so
        // switching that row on adds no second entry. A name without a row stays, since dropping
        // it would lose a choice that the panel does not show.
        for (const QString& name : current) {
            const auto found = listed.find(MuseumIndex::folded(name));
            spelled.insert(found == listed.end() ? name : found->second);
        }
        current = std::move(spelled);
    }
    if (on) {
        current.insert(folder);
        return current;
    }
    const QString key = MuseumIndex::folded(folder);
    // Compares folded forms, because a plain erase would miss a spelling that differs from the
    // row's.
    std::erase_if(current, [&](const QString& name) { return MuseumIndex::folded(name) == key; });
    return current;
}

QCheckBox* MuseumFolderFilterPanel::folderBox(const QString& folder) const
{
    const QString name = QStringLiteral("museum.filter.folder.") + folder;
    for (QCheckBox* box : m_folderBoxes) {
        if (box->objectName() == name)
            return box;
    }
    return nullptr;
}

void MuseumFolderFilterPanel::setContext(const MuseumViewContext& context)
{
    if (context == m_context)
        return;
    m_context = context;
    applyTexts();
    // The row of the unnamed folder has a translated label, so the rows are made again even for
    // the same folders. setInputs takes its argument by value, so m_inputs is copied before it is
    // assigned.
    m_rowsBuilt = false;
    setInputs(m_inputs);
}

void MuseumFolderFilterPanel::applyTexts()
{
    const AppLanguage language = m_context.language;
    auto text = [language](MuseumL10n::Key key) { return MuseumL10n::format(key, language); };
    setFixedWidth(panelWidth(language));
    setFont(MuseumViewKit::font(m_context, 13));
    m_title->setText(text(MuseumL10n::Key::folderSelection));
    m_title->setFont(MuseumViewKit::font(m_context, 13, VLFontWeight::semibold));
    m_done->setText(text(MuseumL10n::Key::done));
    m_all->setText(text(MuseumL10n::Key::allRecords));
    m_periodTitle->setText(text(MuseumL10n::Key::dateRange));
    // The keys stand in the order of kPeriods: 0, 7, 30 and 90 days. A period added there needs
    // its text at the same position here.
    const std::array<MuseumL10n::Key, 4> periodKeys { MuseumL10n::Key::allTime, MuseumL10n::Key::last7Days,
        MuseumL10n::Key::last30Days, MuseumL10n::Key::last90Days };
    for (int index = 0; index < int(periodKeys.size()); ++index)
        m_period->setItemText(index, text(periodKeys[size_t(index)]));
    m_crossProject->setText(text(MuseumL10n::Key::crossProjectOnly));
    m_crossProject->setToolTip(text(MuseumL10n::Key::crossProjectHelp));
    for (QWidget* line : findChildren<QWidget*>(QStringLiteral("museum.filter.divider"))) {
        QPalette linePalette = line->palette();
        linePalette.setColor(QPalette::Window, MuseumViewKit::primary(m_context, 0.1));
        line->setPalette(linePalette);
    }
    m_status->setFont(MuseumViewKit::font(m_context, 11));
    QPalette statusPalette = m_status->palette();
    statusPalette.setColor(QPalette::WindowText, MuseumViewKit::secondary(m_context));
    m_status->setPalette(statusPalette);
}

void MuseumFolderFilterPanel::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    // A change of selection, period or loading alone leaves the rows in place. That keeps a box
    // alive when the callback of its own click leads straight back here.
    if (!m_rowsBuilt || m_rowFolders != m_inputs.folders || m_rowLibrary != m_inputs.folderLibrary)
        rebuildRows();
    syncValues();
}

void MuseumFolderFilterPanel::rebuildRows()
{
    m_rowsBuilt = true;
    m_rowFolders = m_inputs.folders;
    m_rowLibrary = m_inputs.folderLibrary;
    qDeleteAll(m_folderBoxes);
    m_folderBoxes.clear();
    // The profiles are decoded once per build; the icons are the same as a
    // lookup per row would give.
    const LongSessionFolderLibrary::Profiles profiles = LongSessionFolderLibrary::decode(m_inputs.folderLibrary);
    int index = 0;
    for (const QString& folder : m_inputs.folders) {
        const auto stored = profiles.find(folder);
        const QString icon = stored != profiles.end() ? stored->second.iconName
                                                      : LongSessionFolderLibrary::defaultProfile(folder).iconName;
        const QString shown
            = folder.isEmpty() ? MuseumL10n::format(MuseumL10n::Key::defaultFolder, m_context.language) : folder;
        auto* box = new QCheckBox(icon + QLatin1Char(' ') + shown, m_rows);
        box->setObjectName(QStringLiteral("museum.filter.folder.") + folder);
        box->setMinimumHeight(kRowHeight);
        // The folder is captured by value, but the selection is read at the click, so the new set
        // builds on the latest inputs.
        connect(box, &QCheckBox::toggled, this, [this, folder](bool on) {
            if (m_applying || !m_actions.setSelectedFolders)
                return;
            m_actions.setSelectedFolders(toggled(m_inputs.folders, m_inputs.selectedFolders, folder, on));
        });
        // m_folderBoxes gets the order of the input folders, and syncValues pairs the two lists by
        // index.
        m_rowLayout->insertWidget(index++, box);
        m_folderBoxes.push_back(box);
    }
    m_scroll->setFixedHeight(listHeight(int(m_inputs.folders.size())));
}

void MuseumFolderFilterPanel::syncValues()
{
    // setChecked and setCurrentIndex emit the same signals as a click. Without the flag a plain
    // refresh would write values back to the owner.
    m_applying = true;
    m_all->setChecked(!m_inputs.selectedFolders.has_value());
    for (int index = 0; index < int(m_folderBoxes.size()); ++index)
        m_folderBoxes[index]->setChecked(isChecked(m_inputs.folders[index], m_inputs.selectedFolders));
    const auto period = std::find(kPeriods.begin(), kPeriods.end(), m_inputs.period);
    // A period outside the list shows as the first entry: 30 gives index 2, 14 gives index 0.
    // m_inputs.period keeps the 14, and nothing is reported.
    m_period->setCurrentIndex(period == kPeriods.end() ? 0 : int(period - kPeriods.begin()));
    m_crossProject->setChecked(m_inputs.onlyCrossProject);
    m_applying = false;
    // The count is that of the whole set, so it includes chosen folders that have no row.
    m_status->setText(m_inputs.selectedFolders
            ? MuseumL10n::format(MuseumL10n::Key::selectedFolderCount, m_context.language,
                  { QString::number(m_inputs.selectedFolders->size()) })
            : MuseumL10n::format(MuseumL10n::Key::showingAllRecords, m_context.language));
    // Loading: no checkbox, picker or button reacts.
    for (QWidget* control : std::initializer_list<QWidget*> { m_done, m_all, m_period, m_crossProject })
        control->setEnabled(!m_inputs.loading);
    for (QCheckBox* box : m_folderBoxes)
        box->setEnabled(!m_inputs.loading);
}

} // namespace velmora
