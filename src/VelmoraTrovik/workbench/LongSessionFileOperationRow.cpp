/*
 * Shows one of three bars for a file session, or none: transcribing, staged or finished. The
 * constructor builds all three once, and refresh() then only switches their visibility and refills
 * their labels from the view model. Data runs one way: view model signals lead to refresh(), while
 * button clicks go out through the commands and never change the row directly. The bars share no
 * state beyond what each refresh reads anew, so refresh() can be called at any time and in any
 * number.
 */
#include "VelmoraTrovik/workbench/LongSessionFileOperationRow.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/core/SharedTexts.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"

#include "VelmoraTrovik/designkit/VLBorderedButton.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

namespace velmora {

namespace {

using Fields = LongSessionWorkbenchState::Fields;

// QLabel guesses the format by default and would render text that looks like HTML. File names,
// notices and status lines come from outside this class, so a file called "<b>a</b>.wav" has to
// appear with its tags as written.
QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The total decides which text is used, and done counts only once the total is at least 1. With
// total 0 and an empty status the result is "…"; with total 0 and a status, that status; with done
// 1 and total 4, the percent label, whatever the status says.
QString LongSessionFileOperationRow::statusText(
    int done, int total, const QString& status, AppLanguage language)
{
    if (total < 1)
        return status.isEmpty() ? QString::fromUtf8("…") : status;
    return LongSessionL10n::fileProgressPercentLabel(language, done, total);
}

// Fonts and button titles are set here from the language in force at construction. refresh() reads
// the language again, but only for the status text.
LongSessionFileOperationRow::LongSessionFileOperationRow(Environment environment, QWidget* parent)
    : QWidget(parent), m_env(std::move(environment))
{
    setObjectName(QStringLiteral("long-session-file-operation-row"));
    const AppLanguage language = m_env.language();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 10);

    m_transcribing = new QWidget(this);
    auto* column = new QVBoxLayout(m_transcribing);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(4);
    // This layout has no parent yet; addLayout() below hands it to the column, which then owns it.
    // The other nested rows in this constructor work the same way.
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    m_status = plainLabel(m_transcribing);
    m_status->setObjectName(QStringLiteral("long-session-file-status"));
    m_status->setFont(VLFont::system(12, VLFontWeight::medium, language));
    row->addWidget(m_status);
    m_progress = new QProgressBar(m_transcribing);
    // A thousand steps let the bar move by a tenth of a percent. refresh() scales its fraction to
    // this range, so the two numbers must change together.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    row->addWidget(m_progress, 1);
    m_cancelTranscription = new VLBorderedButton(SharedTexts::cancel(language),
        language, VLBorderedButton::Prominence::bordered, VLBorderedButton::Role::normal, m_transcribing);
    m_cancelTranscription->setObjectName(QStringLiteral("long-session-file-cancel"));
    row->addWidget(m_cancelTranscription);
    column->addLayout(row);
    m_notice = plainLabel(m_transcribing);
    m_notice->setObjectName(QStringLiteral("long-session-file-notice"));
    m_notice->setFont(VLFont::system(12, VLFontWeight::regular, language));
    column->addWidget(m_notice);
    outer->addWidget(m_transcribing);

    m_staged = new QWidget(this);
    auto* staged = new QHBoxLayout(m_staged);
    staged->setContentsMargins(0, 0, 0, 0);
    staged->setSpacing(12);
    // The staged file: the "doc" symbol, then its name on one line.
    auto* file = new QHBoxLayout;
    file->setSpacing(4);
    m_fileSymbol = new QLabel(m_staged);
    m_fileSymbol->setObjectName(QStringLiteral("long-session-staged-file-symbol"));
    file->addWidget(m_fileSymbol);
    m_fileName = plainLabel(m_staged);
    m_fileName->setObjectName(QStringLiteral("long-session-staged-file"));
    m_fileName->setFont(VLFont::system(12, VLFontWeight::regular, language));
    file->addWidget(m_fileName);
    staged->addLayout(file);
    // The stretch takes the spare width, which keeps the file name at the leading edge and the
    // buttons at the other end.
    staged->addStretch(1);
    m_cancelStaged = new VLBorderedButton(SharedTexts::cancel(language), language,
        VLBorderedButton::Prominence::bordered, VLBorderedButton::Role::normal, m_staged);
    m_cancelStaged->setObjectName(QStringLiteral("long-session-staged-cancel"));
    staged->addWidget(m_cancelStaged);
    m_start = new VLBorderedButton(localizedLiteral(language, "开始转写", "開始轉寫", "Start"), language,
        VLBorderedButton::Prominence::prominent, VLBorderedButton::Role::normal, m_staged);
    m_start->setObjectName(QStringLiteral("long-session-staged-start"));
    staged->addWidget(m_start);
    outer->addWidget(m_staged);

    m_finished = new QWidget(this);
    m_finished->setObjectName(QStringLiteral("long-session-finished-file-bar"));
    auto* finished = new QHBoxLayout(m_finished);
    finished->setContentsMargins(0, 0, 0, 0);
    finished->setSpacing(12);
    auto* finishedFile = new QHBoxLayout;
    finishedFile->setSpacing(4);
    m_finishedSymbol = new QLabel(m_finished);
    finishedFile->addWidget(m_finishedSymbol);
    m_finishedName = plainLabel(m_finished);
    m_finishedName->setObjectName(QStringLiteral("long-session-finished-file"));
    m_finishedName->setFont(VLFont::system(12, VLFontWeight::regular, language));
    finishedFile->addWidget(m_finishedName);
    finished->addLayout(finishedFile);
    finished->addStretch(1);
    finished->addSpacing(8);
    m_resume
        = new VLBorderedButton(localizedLiteral(language, "继续转写", "繼續轉寫", "Resume transcription"),
            language, VLBorderedButton::Prominence::prominent, VLBorderedButton::Role::normal, m_finished);
    m_resume->setObjectName(QStringLiteral("long-session-file-resume"));
    finished->addWidget(m_resume);
    m_anotherFile = new VLBorderedButton(localizedLiteral(language, "再转一个", "再轉一個", "Another file"),
        language, VLBorderedButton::Prominence::bordered, VLBorderedButton::Role::normal, m_finished);
    m_anotherFile->setObjectName(QStringLiteral("long-session-file-another"));
    finished->addWidget(m_anotherFile);
    // Stays empty here. Widgets added through finishedActionSlot() come after the Another file
    // button, since the slot is the last item of the bar.
    m_finishedSlot = new QHBoxLayout;
    m_finishedSlot->setContentsMargins(0, 0, 0, 0);
    m_finishedSlot->setSpacing(8);
    finished->addLayout(m_finishedSlot);
    outer->addWidget(m_finished);

    connect(m_cancelTranscription, &QPushButton::clicked, this,
        [this] { m_env.commands.cancelFileTranscription(); });
    // The drop flag is lowered before the command is called, here and for Start and Another file.
    // Keep that order when adding a button that ends or begins an import.
    connect(m_cancelStaged, &QPushButton::clicked, this, [this] {
        m_env.state.update([](Fields& f) { f.isDropTargeted = false; });
        m_env.commands.clearPendingImport();
    });
    connect(m_start, &QPushButton::clicked, this, [this] {
        m_env.state.update([](Fields& f) { f.isDropTargeted = false; });
        m_env.commands.startPendingImport();
    });
    connect(m_resume, &QPushButton::clicked, this, [this] { m_env.commands.beginResumeFileTranscription(); });
    connect(m_anotherFile, &QPushButton::clicked, this, [this] {
        m_env.state.update([](Fields& f) { f.isDropTargeted = false; });
        m_env.commands.chooseAndTranscribeFile();
    });
    // Both signals have the same type, which lets them share one list. refresh() also reads the
    // mode, the pending import and the selected name, so a change to those reaches the row only
    // with one of these signals or a direct call.
    for (const auto signal :
        { &LongSessionViewModel::statusChanged, &LongSessionViewModel::fileProgressChanged })
        connect(&m_env.screen, signal, this, &LongSessionFileOperationRow::refresh);
    // No signal has arrived yet, so this first call gives the bars their starting visibility and
    // text.
    refresh();
}

LongSessionFileOperationRow::~LongSessionFileOperationRow() = default;

bool LongSessionFileOperationRow::showsFinishedFile(const LongSessionViewModel& s)
{
    // An import cut short before its first text resumes here too: this bar
    // is the only place it can.
    return s.mode() == LongSessionMode::file && s.phase() != LongSessionPhase::draining
        && !s.pendingImportURL() && s.canResumeFileSession();
}

void LongSessionFileOperationRow::refresh()
{
    const LongSessionViewModel& s = m_env.screen;
    const AppLanguage language = m_env.language();
    const bool draining = s.phase() == LongSessionPhase::draining;
    // At most one bar is visible. Draining rules out the other two, and a pending import rules out
    // the finished bar through showsFinishedFile(). A pending import during draining therefore
    // appears only after the phase changes.
    m_transcribing->setVisible(draining);
    m_staged->setVisible(!draining && s.pendingImportURL().has_value());
    m_finished->setVisible(showsFinishedFile(s));
    const std::optional<QString>& selected = s.selectedFileName();
    // An absent name both hides the label and clears it, so the previous record's name cannot
    // linger.
    m_finishedName->setVisible(selected.has_value());
    m_finishedName->setText(selected.value_or(QString()));
    // HexArgb keeps the colour's alpha, which the plain RGB form would drop. Colours are resolved
    // against this widget on each refresh, because a style sheet holds a fixed value.
    m_finishedName->setStyleSheet(
        QStringLiteral("color: %1;").arg(VLColor::vlTextSecondary().resolve(this).name(QColor::HexArgb)));
    m_finishedSymbol->setPixmap(VLSymbols::pixmap(
        QStringLiteral("waveform"), VLColor::vlTextSecondary().resolve(this), 12, devicePixelRatioF()));
    m_resume->setVisible(s.canResumeFileSession());
    m_status->setText(
        statusText(s.fileProgressDone(), s.fileProgressTotal(), s.fileImportStatus(), language));
    m_status->setStyleSheet(
        QStringLiteral("color: %1;").arg(VLColor::vlTextSecondary().resolve(this).name(QColor::HexArgb)));
    // Without a total the fraction is not consulted and the bar stands at 0. Clamping matters
    // because QProgressBar ignores a value outside its range and would keep the old one: 1.2
    // becomes 1000. Rounding turns 0.4567 into 457, where a plain cast would give 456.
    const double fraction = s.fileProgressTotal() < 1 ? 0.0 : s.fileProgressFraction();
    m_progress->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000)));
    const std::optional<QString> notice = s.fileProgressNotice();
    // A notice that is present but empty counts as none, so no blank line takes up room under the
    // progress bar.
    m_notice->setVisible(notice && !notice->isEmpty());
    m_notice->setText(notice.value_or(QString()));
    m_notice->setStyleSheet(
        QStringLiteral("color: %1;").arg(VLColor::vlDanger().resolve(this).name(QColor::HexArgb)));
    // The bar's visibility depends on the pending URL, the label's on the display name. With a URL
    // but no name, the bar still offers Cancel and Start, without label or symbol.
    const std::optional<QString>& name = s.pendingImportDisplayName();
    m_fileName->setVisible(name.has_value());
    m_fileName->setText(name.value_or(QString()));
    m_fileName->setStyleSheet(
        QStringLiteral("color: %1;").arg(VLColor::vlTextSecondary().resolve(this).name(QColor::HexArgb)));
    m_fileSymbol->setVisible(name.has_value());
    m_fileSymbol->setPixmap(VLSymbols::pixmap(
        QStringLiteral("doc"), VLColor::vlTextSecondary().resolve(this), 12, devicePixelRatioF()));
}

} // namespace velmora
