/*
 * Asks for, starts and shows a batch that generates the viewpoints of many records anew. The
 * button first has the open record's edit saved, then counts what the batch would touch, puts the
 * question, and on agreement calls the commands object. From there the views keep no copy of the
 * batch: the view model announces each change, and button and panel read its progress again. Stop
 * and Close go out through the commands too and come back by that same signal. The bar holds just
 * the last fraction the panel gave it.
 */
#include "VelmoraTrovik/workbench/home/LongSessionFolderInsightBatch.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraBase/core/SharedTexts.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionFolderInsightBatchScope.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

// The provider must hold a function; no default language stands in for an empty one here.
AppLanguage languageOf(const LanguageProvider& language)
{
    return language();
}

QString folderTooltip(AppLanguage l)
{
    return localizedLiteral(l, "批量整理：重新生成当前文件夹全部记录的观点",
        "批量整理：重新生成目前資料夾全部記錄的觀點",
        "Batch organize: regenerate viewpoints for all records in this folder");
}

QString allRecordsTooltip(AppLanguage l)
{
    return localizedLiteral(l, "批量整理：重新生成全部记录的观点", "批量整理：重新生成全部記錄的觀點",
        "Batch organize: regenerate viewpoints for all records");
}

QString batchOrganize(AppLanguage l)
{
    return localizedLiteral(l, "批量整理", "批量整理", "Batch organize");
}

QString runningTitle(AppLanguage l)
{
    return localizedLiteral(l, "正在批量整理", "正在批量整理", "Batch organizing");
}

QString finishedTitle(AppLanguage l)
{
    return localizedLiteral(l, "批量整理已结束", "批量整理已結束", "Batch organize finished");
}

QString stoppedTitle(AppLanguage l)
{
    return localizedLiteral(l, "批量整理已停止", "批量整理已停止", "Batch organize stopped");
}

QString stopTitle(AppLanguage l)
{
    return localizedLiteral(l, "停止", "停止", "Stop");
}

QString closeTitle(AppLanguage l)
{
    return localizedLiteral(l, "关闭", "關閉", "Close");
}

QString progressLabel(AppLanguage l)
{
    return localizedLiteral(l, "批量整理进度", "批量整理進度", "Batch organize progress");
}

QString loadingRecords(AppLanguage l)
{
    return localizedLiteral(l, "正在读取全部文件…", "正在讀取全部檔案…", "Loading records…");
}

QString organizeTitle(AppLanguage l)
{
    return localizedLiteral(l, "整理", "整理", "Organize");
}

QString cancelText(AppLanguage l)
{
    return SharedTexts::cancel(l);
}

// Plain text matters because record and folder names end up in these labels: with Qt's automatic
// detection, a name such as "<b>x</b>" would be shown as formatting. The object name lets the
// label be looked up from outside.
QLabel* plainLabel(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QToolButton* textButton(const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// Both values go into one arg() call, which replaces the markers in a single pass, so a folder
// name that itself contains "%1" stays as it is. The numbered markers let the Chinese texts put
// the folder before the count. With 3 records and the folder "Work" the English text reads:
// Regenerate the viewpoints of 3 records in “Work”?
QString LongSessionFolderInsightBatchQuestion::text() const
{
    const QString count = QString::number(records);
    if (folder)
        return localizedLiteral(language, "要重新生成“%2”中 %1 条记录的观点吗？",
            "要重新產生「%2」中 %1 筆記錄的觀點嗎？", "Regenerate the viewpoints of %1 records in “%2”?")
            .arg(count, *folder);
    return localizedLiteral(language, "要重新生成全部 %1 条记录的观点吗？",
        "要重新產生全部 %1 筆記錄的觀點嗎？", "Regenerate the viewpoints of all %1 records?")
        .arg(count);
}

QString LongSessionFolderInsightBatchQuestion::informativeText() const
{
    QString text = localizedLiteral(language, "每条记录的摘要和观点会换成新生成的内容，原文保持不变。",
        "每筆記錄的摘要和觀點會換成新產生的內容，原文保持不變。",
        "Each record's summary and insights are replaced by newly generated ones; its transcript stays as it "
        "is.");
    // The sentence about notes refers to the check box below it, so it uses the same condition as
    // includeNotesTitle(): both appear from one note upwards.
    if (notes > 0)
        text += u' '
            + localizedLiteral(language, "你自己写的 %1 篇笔记保持原样，除非在下面选上。",
                "你自己寫的 %1 篇筆記保持原樣，除非在下面選取。",
                "The %1 notes you wrote are left as they are unless you choose them below.")
                  .arg(notes);
    return text;
}

// The empty result is a signal as well as a text: startSaved() adds the check box only when this
// is not empty.
QString LongSessionFolderInsightBatchQuestion::includeNotesTitle() const
{
    if (notes < 1)
        return {};
    return localizedLiteral(
        language, "也整理我写的 %1 篇笔记", "也整理我寫的 %1 篇筆記", "Also organize the %1 notes I wrote")
        .arg(notes);
}

QString LongSessionFolderInsightBatchQuestion::confirmTitle() const
{
    return organizeTitle(language);
}

QString LongSessionFolderInsightBatchQuestion::cancelTitle() const
{
    return cancelText(language);
}

LongSessionFolderInsightBatchButton::LongSessionFolderInsightBatchButton(
    LongSessionFolderInsightBatchEnvironment environment, QWidget* parent)
    : QToolButton(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("home.folderInsightBatch"));
    setAutoRaise(true);
    setFixedSize(30, 28);
    setIconSize(QSize(13, 13));
    connect(this, &QToolButton::clicked, this, &LongSessionFolderInsightBatchButton::start);
    // Each of these three signals can change what refresh() reads: the running batch, the live or
    // generating state, and the selected folder. The loop works because the signals share one
    // signature.
    for (const auto signal : { &LongSessionViewModel::insightsChanged, &LongSessionViewModel::statusChanged,
             &LongSessionViewModel::historyChanged })
        connect(&m_env.screen, signal, this, &LongSessionFolderInsightBatchButton::refresh);
    if (m_env.settings)
        connect(m_env.settings, &AppSettings::settingsChanged, this,
            &LongSessionFolderInsightBatchButton::refresh);
    refresh();
}

void LongSessionFolderInsightBatchButton::refresh()
{
    const AppLanguage language = languageOf(m_env.language);
    const LongSessionViewModel& s = m_env.screen;
    // The icon is a tinted pixmap, so it has to be made again whenever the palette or the style
    // changes.
    setIcon(QIcon(VLSymbols::pixmap(QStringLiteral("sparkles.rectangle.stack"),
        VLColor::vlTextSecondary().resolve(this), 13, devicePixelRatioF())));
    // The tooltip follows the same selected folder that startSaved() uses, so it names the scope a
    // click would take: that folder, or all records when none is selected.
    setToolTip(s.history().historyBrowsing().selectedHistoryFolder ? folderTooltip(language)
                                                                   : allRecordsTooltip(language));
    setAccessibleName(batchOrganize(language));
    setEnabled(
        !s.insights().folderInsightBatch().running && !s.isLiveActive() && !s.insightGenerationInFlight());
}

void LongSessionFolderInsightBatchButton::start()
{
    // The open record's pending edit goes first; a refused save starts
    // nothing.
    if (m_env.saveRawDraftThen) {
        // The save may call back later, when the button could already be destroyed; the QPointer
        // is null by then and the start is dropped. The records are counted only after the save.
        m_env.saveRawDraftThen([button = QPointer(this)] {
            if (button)
                button->startSaved();
        });
        return;
    }
    startSaved();
}

void LongSessionFolderInsightBatchButton::startSaved()
{
    // The folder is copied here and travels with `begin`, so a batch confirmed later still runs on
    // the folder the question named, even if another one has been selected meanwhile.
    const std::optional<QString> folder = m_env.screen.history().historyBrowsing().selectedHistoryFolder;
    const LongSessionCommands::FolderInsightBatchScope scope = m_env.commands.folderInsightBatchScope(folder);
    // The closure holds the commands pointer and the folder but not `this`, so it does not depend
    // on the button still existing when the answer comes.
    LongSessionCommands* commands = &m_env.commands;
    auto begin
        = [commands, folder](bool includeNotes) { commands->startFolderInsightBatch(folder, includeNotes); };
    // Nothing to change: the batch only shows that it found nothing.
    if (scope.records == 0) {
        begin(false);
        return;
    }
    // A batch rewrites records; it starts only once the person agreed.
    LongSessionFolderInsightBatchQuestion question;
    question.language = languageOf(m_env.language);
    question.folder = folder;
    // The scope's record count includes the notes, while the question states them apart. A scope
    // of 12 records with 3 notes asks about 9 records and offers the 3 notes separately.
    question.records = scope.records - scope.notes;
    question.notes = scope.notes;
    if (m_env.ask) {
        m_env.ask(question, std::move(begin));
        return;
    }
    // The box belongs to the window rather than to the button, and it deletes itself on closing
    // because open() returns at once and nobody waits here to free it.
    auto* box = new QMessageBox(QMessageBox::Question, batchOrganize(question.language), question.text(),
        QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("home.folderInsightBatch.question"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(question.informativeText());
    QPushButton* confirm = box->addButton(question.confirmTitle(), QMessageBox::AcceptRole);
    // Cancel is the default button, so pressing Enter without reading does not rewrite any record.
    box->setDefaultButton(box->addButton(question.cancelTitle(), QMessageBox::RejectRole));
    if (!question.includeNotesTitle().isEmpty())
        box->setCheckBox(new QCheckBox(question.includeNotesTitle(), box));
    // The result code is ignored, since with custom buttons it does not tell directly which one
    // was pressed; the clicked button is compared instead. Any other way of closing the box starts
    // nothing. Without a check box, notes count as not included.
    connect(box, &QMessageBox::finished, box, [box, confirm, begin = std::move(begin)](int) {
        if (box->clickedButton() == confirm)
            begin(box->checkBox() && box->checkBox()->isChecked());
    });
    box->open();
}

// refresh() changes the icon, texts and enabled state but neither palette nor style, so it does
// not set off this branch again.
void LongSessionFolderInsightBatchButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refresh();
}

LongSessionFolderInsightBatchBar::LongSessionFolderInsightBatchBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("home.folderInsightBatch.bar"));
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Values outside 0 to 1 are pulled to the nearer end, so 1.2 is stored as 1.0. The comparison uses
// the clamped value: going from 1.0 to 1.2 causes no repaint.
void LongSessionFolderInsightBatchBar::setValue(double value)
{
    const double clamped = std::clamp(value, 0.0, 1.0);
    if (clamped == m_value)
        return;
    m_value = clamped;
    update();
}

void LongSessionFolderInsightBatchBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = QRectF(rect());
    const qreal radius = track.height() / 2;
    QColor trackColour = VLColor::vlPrimary().resolve(this);
    trackColour.setAlphaF(0.12f);
    painter.setBrush(trackColour);
    painter.drawRoundedRect(track, radius, radius);
    if (m_value <= 0)
        return;
    QRectF fill = track;
    // The fill is at least as wide as it is high, so its rounded ends keep their shape. On a track
    // of 120 by 6, a value of 0.01 would give 1.2 and is drawn 6 wide; zero has already returned
    // above and draws no fill.
    fill.setWidth(std::max(track.height(), track.width() * m_value));
    painter.setBrush(VLColor::vlPrimary().resolve(this));
    painter.drawRoundedRect(fill, radius, radius);
}

// A batch that is no longer running has finished only if every record is accounted for. With a
// total of 10, the counts 7, 2 and 1 add up to 10 and give "finished", while 5, 1 and 0 leave four
// untouched and give "stopped". A total of 0 also reads as finished.
QString LongSessionFolderInsightBatchPanel::title(const Progress& progress, AppLanguage language)
{
    if (progress.running)
        return runningTitle(language);
    return progress.succeeded + progress.failed + progress.skipped == progress.total ? finishedTitle(language)
                                                                                     : stoppedTitle(language);
}

// While running there are three stages. An empty name means the records are still being loaded; a
// name without segments stands alone, as there is nothing to take a percentage of; with segments
// the percentage follows, so "Standup" with 1 of 4 done reads "Standup · 25%".
std::optional<QString> LongSessionFolderInsightBatchPanel::currentLine(
    const Progress& progress, AppLanguage language)
{
    if (!progress.running)
        return std::nullopt;
    if (progress.current.isEmpty())
        return loadingRecords(language);
    if (progress.segmentTotal < 1)
        return progress.current;
    return progress.current + QStringLiteral(" · ")
        + QString::number(LongSessionL10n::completionPercent(progress.segmentDone, progress.segmentTotal))
        + u'%';
}

LongSessionFolderInsightBatchPanel::LongSessionFolderInsightBatchPanel(
    LongSessionFolderInsightBatchEnvironment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("home.folderInsightBatch.panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    m_title = plainLabel(QStringLiteral("home.folderInsightBatch.title"), this);
    m_stop = textButton(QStringLiteral("home.folderInsightBatch.stop"), this);
    m_close = textButton(QStringLiteral("home.folderInsightBatch.close"), this);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_stop);
    header->addWidget(m_close);
    column->addLayout(header);
    m_summary = plainLabel(QStringLiteral("home.folderInsightBatch.summary"), this);
    m_summary->setWordWrap(true);
    column->addWidget(m_summary);
    m_bar = new LongSessionFolderInsightBatchBar(this);
    column->addWidget(m_bar);
    m_current = plainLabel(QStringLiteral("home.folderInsightBatch.current"), this);
    m_current->setWordWrap(true);
    column->addWidget(m_current);
    m_notesToggle = textButton(QStringLiteral("home.folderInsightBatch.notesToggle"), this);
    m_notesToggle->setCheckable(true);
    m_notesToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_notesToggle->setArrowType(Qt::RightArrow);
    column->addWidget(m_notesToggle, 0, Qt::AlignLeft);
    m_notes = new QPlainTextEdit(this);
    m_notes->setObjectName(QStringLiteral("home.folderInsightBatch.notes"));
    m_notes->setReadOnly(true);
    m_notes->setMaximumHeight(120);
    m_notes->setFrameShape(QFrame::NoFrame);
    // The hidden text matches the toggle's unchecked start. The toggled signal fires only on a
    // change, so a text left visible here would stay open beside a closed arrow.
    m_notes->hide();
    column->addWidget(m_notes);
    // The arrow and the text follow the toggle here alone, so refresh() closes the notes by
    // unchecking the toggle rather than by hiding the text itself.
    connect(m_notesToggle, &QToolButton::toggled, this, [this](bool open) {
        m_notesToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_notes->setVisible(open);
    });
    // Nothing is changed in the panel on the click; the title and buttons switch once
    // insightsChanged reports the new progress.
    connect(m_stop, &QToolButton::clicked, this, [this] { m_env.commands.stopFolderInsightBatch(); });
    // Closing puts the empty progress back, which hides the panel; the next
    // batch starts from nothing.
    connect(m_close, &QToolButton::clicked, this, [this] { m_env.commands.dismissFolderInsightBatch(); });
    connect(&m_env.screen, &LongSessionViewModel::insightsChanged, this,
        &LongSessionFolderInsightBatchPanel::refresh);
    if (m_env.settings)
        connect(m_env.settings, &AppSettings::settingsChanged, this,
            &LongSessionFolderInsightBatchPanel::refresh);
    refresh();
}

void LongSessionFolderInsightBatchPanel::refresh()
{
    const Progress& progress = m_env.screen.insights().folderInsightBatch();
    // An empty folder text in the progress is the sign that no batch is to be shown. A finished or
    // stopped batch keeps its text, so the panel stays until it is closed.
    setVisible(!progress.folder.isEmpty());
    if (progress.folder.isEmpty()) {
        // A new batch shows its notes closed.
        m_notesToggle->setChecked(false);
        return;
    }
    const AppLanguage language = languageOf(m_env.language);
    const QFont font = VLFont::system(12, VLFontWeight::regular, language);
    for (QWidget* widget : std::initializer_list<QWidget*> {
             m_title, m_stop, m_close, m_summary, m_current, m_notesToggle, m_notes })
        widget->setFont(font);
    m_title->setText(title(progress, language));
    m_stop->setText(stopTitle(language));
    m_close->setText(closeTitle(language));
    // Stop and Close exclude each other, so a running batch can't be dismissed from here before it
    // has been stopped.
    m_stop->setVisible(progress.running);
    m_close->setVisible(!progress.running);
    m_summary->setText(progress.summary(language));
    m_bar->setValue(progress.fraction());
    m_bar->setAccessibleName(progressLabel(language));
    // The whole percentage, halves away from zero.
    constexpr qint64 scale = 1'000'000;
    // completionPercent() takes whole counts, so the fraction is first turned into millionths. A
    // fraction of 0.125 becomes 125000 of 1000000, that is 12.5 percent, and is read out as 13%.
    m_bar->setAccessibleDescription(QString::number(LongSessionL10n::completionPercent(
                                        qint64(std::llround(progress.fraction() * scale)), scale))
        + u'%');
    const std::optional<QString> current = currentLine(progress, language);
    m_current->setText(current.value_or(QString()));
    m_current->setVisible(current.has_value());
    m_notesToggle->setText(LongSessionL10n::batchOrganizeNotesTitle(language, progress.notes.size()));
    m_notesToggle->setVisible(!progress.notes.isEmpty());
    // Hiding the toggle does not close the text it opened, so it is unchecked as well; otherwise
    // an empty box would stay open with no control to close it.
    if (progress.notes.isEmpty())
        m_notesToggle->setChecked(false);
    const QString notes = progress.notes.join(u'\n');
    // refresh() runs on every insight change, and setPlainText() resets the cursor, selection and
    // scroll position. Writing only a changed text lets a person keep reading or copying while the
    // batch goes on.
    if (m_notes->toPlainText() != notes)
        m_notes->setPlainText(notes);
    // WindowText is the role a label draws its text with. The palette is set on the two labels and
    // not on the panel, so the panel gets no PaletteChange of its own and changeEvent() does not
    // loop back into refresh().
    QPalette secondary = m_summary->palette();
    secondary.setColor(QPalette::WindowText, VLColor::vlTextSecondary().resolve(this));
    m_summary->setPalette(secondary);
    m_current->setPalette(secondary);
    update();
}

// The panel paints its own rounded background, and the child widgets are drawn on top of it
// afterwards.
void LongSessionFolderInsightBatchPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(VLColor::vlNotebookPageRaised().resolve(this));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

// The label colours are resolved values stored in palettes, so they need a full refresh() when the
// appearance changes; the background is resolved anew at each paint.
void LongSessionFolderInsightBatchPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refresh();
}

} // namespace velmora
