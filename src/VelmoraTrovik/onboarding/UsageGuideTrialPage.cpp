/*
 * Runs the practice step: it starts or stops a real recording, follows the delivery session that
 * comes of it, fetches the recognised text and shows it in an editable field. toggleTrial issues
 * the command, observeTrialSession adopts the session's token, and resolveTrial starts the fetch
 * that writes the result. The work is asynchronous, so a request number and the token tie a late
 * answer to its attempt, and an outdated one is not shown. The page is built from the overlay's
 * members, which therefore hold what has to outlast a rebuild, including typed text.
 */
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraTrovik/onboarding/GuideShortcut.h"
#include "VelmoraTrovik/onboarding/UsageGuideOverlay.h"
#include "VelmoraTrovik/onboarding/UsageGuideWidgets.h"

#include "VelmoraTrovik/designkit/VLBorderedButton.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/defaults/UserDefaults.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace velmora {

using namespace UsageGuideWidgets;

namespace {

// A rounded well behind the shortcut card and the practice field.
class Well final : public QWidget {
public:
    // The practice field's well has an edge to mark it as a place to type; the shortcut card's
    // well goes without.
    Well(qreal radius, bool outlined, QWidget* parent)
        : QWidget(parent), m_radius(radius), m_outlined(outlined)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Inset by half the pen's width so the edge is not clipped. The inset also applies without
        // an outline, which keeps the two kinds of well the same shape.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), m_radius, m_radius);
        painter.fillPath(shape, VLColor::vlNotebookWell().resolve(this));
        if (m_outlined) {
            painter.setPen(QPen(VLColor::vlNotebookEdge().resolve(this), 0.5));
            painter.drawPath(shape);
        }
    }

private:
    qreal m_radius;
    bool m_outlined;
};

// The practice field over its well. The guide's page area has a style sheet,
// under which a widget takes its colours from the application rather than
// the window: the field names its text and placeholder in the window's
// appearance, as the guide's labels name their ink.
class PracticeField final : public QPlainTextEdit {
public:
    explicit PracticeField(QWidget* parent) : QPlainTextEdit(parent) { applyInk(); }

protected:
    void showEvent(QShowEvent* event) override
    {
        // Repeats the constructor's work because the colours depend on where the widget is. The
        // page is built without a parent, so at construction the field is not yet in the window
        // whose appearance it should follow.
        applyInk();
        QPlainTextEdit::showEvent(event);
    }

private:
    void applyInk()
    {
        QPalette palette = this->palette();
        // The transparent base, together with the viewport not filling its background, lets the
        // rounded well show through; an opaque base would cover it with a rectangle.
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, VLColor::vlTextPrimary().resolve(this));
        palette.setColor(QPalette::PlaceholderText, VLColor::vlTextMuted().resolve(this));
        setPalette(palette);
    }
};

} // namespace

// The practice's two tasks: the recording command and the result fetch.
// They hold the card by a guarded pointer and check it after each wait.
struct UsageGuideTrial {
    // The arguments are taken by value, so they live in the coroutine and outlast the call that
    // started it. `stop` holds the decision made at the click, whatever the capture state becomes
    // during the wait.
    static QCoro::Task<> command(QPointer<UsageGuideOverlay> card, QPointer<RecordingViewModel> recording, bool stop)
    {
        // With the recording gone there is nothing to command, but the code below still runs and
        // releases the button.
        if (recording) {
            if (stop)
                co_await recording->stopRecording();
            else
                co_await recording->startRecording();
        }
        // The card may have been destroyed during the wait. If it is still there, the flag set by
        // toggleTrial is cleared and the rebuild that follows can enable the button again.
        if (card) {
            card->m_issuingRecordCommand = false;
            card->queueRebuild();
        }
    }

    static QCoro::Task<> fetch(QPointer<UsageGuideOverlay> card, QPointer<RecordingViewModel> recording,
        quint64 number, DeliverySessionToken token,
        std::optional<RecordingViewModel::DeliveryObservationContext> observation, QString frozen)
    {
        if (!recording)
            co_return;
        const QString text = co_await recording->deliverableForExport(std::move(observation), std::move(frozen));
        // A result for a fetch that was cancelled, a page that was left or
        // a session that is no longer the practice is dropped. Unless a
        // newer fetch runs, it still ends the resolving: a start that ended
        // before capture was ready would otherwise lock the card.
        if (!card)
            co_return;
        // Suppose fetch 4 is waiting and a new start raises m_trialFetch to 5. Answer 4 is then
        // dropped, but m_resolvingFetch is still 4, so it ends the resolving. Had a newer fetch 6
        // begun, m_resolvingFetch would be 6 and answer 4 would leave the state alone.
        const bool latestResolve = card->m_resolvingFetch == number;
        if (card->m_trialFetch != number) {
            if (latestResolve) {
                card->m_resolvingTrial = false;
                card->queueRebuild();
            }
            co_return;
        }
        // The number alone is not enough: the user may have gone to another step, or the recorder
        // may have begun a session the card has not noticed yet. The step and both tokens are
        // compared for that.
        const bool current = card->rawStep() == 3 && card->m_trialToken == token && recording
            && recording->deliverySessionToken() == token;
        // Cleared whether or not the text is used, since this was the newest request and no other
        // answer will end the resolving.
        card->m_resolvingTrial = false;
        if (current) {
            // The trimmed text decides whether anything was recognised, while the field receives
            // the text untrimmed. An answer of blanks counts as nothing: it sets the feedback and
            // leaves the field as it was.
            card->m_trialResult = text.trimmed();
            if (!card->m_trialResult.isEmpty())
                card->m_practiceText = text;
            else
                card->m_trialFeedback
                    = localizedLiteral(card->m_dependencies.language, "这次没有识别到文字，可以再试一次。",
                        "這次沒有識別到文字，可以再試一次。", "No text was recognized. You can try again.");
        }
        card->queueRebuild();
    }
};

void UsageGuideOverlay::toggleTrial()
{
    RecordingViewModel* recording = m_dependencies.recording;
    // The flag stays set until the command has finished, so a second click in the meantime does
    // not issue a second command.
    if (m_issuingRecordCommand || !recording)
        return;
    m_issuingRecordCommand = true;
    // Read once, before the preparation below can have an effect, because the same answer decides
    // about the clearing and about starting or stopping.
    const bool wasCapturing = isCapturing();
    if (!wasCapturing) {
        // Raising the number makes a fetch still under way outdated, so its text cannot show up as
        // the result of the new attempt. m_practiceText is kept, and the old words stay in the
        // field until new ones arrive.
        ++m_trialFetch;
        m_trialToken.reset();
        m_trialResult.clear();
        m_trialFeedback.reset();
        if (m_dependencies.prepareExternalStart)
            m_dependencies.prepareExternalStart();
    }
    // Comes after the flag is set, so the rebuilt button is disabled while the command runs. A
    // QCoro task starts at once and carries on when its handle is dropped, which is why the
    // command needs no owner.
    rebuild();
    (void)UsageGuideTrial::command(this, recording, wasCapturing);
}

// Takes over any new session, whether it was begun with the button here or in another way, so
// trying the shortcut counts as practice.
void UsageGuideOverlay::observeTrialSession()
{
    const RecordingViewModel* recording = m_dependencies.recording;
    if (!recording)
        return;
    const std::optional<DeliverySessionToken> token = recording->deliverySessionToken();
    // A repeated call for the same session ends here and does not wipe its result. When there is
    // no session, the last one is kept.
    if (!token || token == m_trialToken)
        return;
    // The new session makes older fetches outdated and drops the state that belonged to them, so
    // the page does not go on showing "Processing" for the previous attempt.
    ++m_trialFetch;
    m_trialToken = token;
    m_resolvingTrial = false;
    m_trialResult.clear();
    m_trialFeedback.reset();
    queueRebuild();
}

// Fetches text only while the recorder's session is the one adopted as practice; that test also
// guarantees a token to dereference in the call at the end.
void UsageGuideOverlay::resolveTrial()
{
    RecordingViewModel* recording = m_dependencies.recording;
    if (!recording || !m_trialToken || recording->deliverySessionToken() != m_trialToken)
        return;
    // The context and the text are taken now and handed over by value, so the fetch works with
    // this session's data even if another begins during the wait.
    const std::optional<RecordingViewModel::DeliveryObservationContext> observation
        = recording->deliveryObservationContext();
    const QString frozen = recording->pasteTranscriptForExport();
    m_resolvingTrial = true;
    // Both members take the same number here. m_trialFetch moves on with later attempts, whereas
    // m_resolvingFetch keeps the number of the last fetch, which lets a dropped answer still end
    // the resolving.
    const quint64 number = ++m_trialFetch;
    m_resolvingFetch = number;
    queueRebuild();
    (void)UsageGuideTrial::fetch(this, recording, number, *m_trialToken, observation, frozen);
}

// Builds the shortcut card, the practice field, the button with its status, and the hint. Nothing
// is kept of an earlier page's widgets; the field gets its text back from m_practiceText.
QWidget* UsageGuideOverlay::trialPage()
{
    const AppLanguage language = m_dependencies.language;
    const RecordingViewModel* recording = m_dependencies.recording;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("usageGuide.trialPage"));
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(0, 2, 0, 2);
    stack->setSpacing(18);

    // The shortcut card, rebuilt from the settings with every build.
    const GuideShortcut shortcut = m_dependencies.settings
        ? GuideShortcut::fromSettings(*m_dependencies.settings, language)
        : GuideShortcut {};
    auto* card = new Well(12, false, page);
    card->setObjectName(QStringLiteral("usageGuide.shortcutCard"));
    card->setMinimumHeight(106);
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(18, 18, 18, 18);
    cardRow->setSpacing(22);
    auto* artwork = new GuideShortcutArtwork(shortcut, language, false, card);
    artwork->setMinimumWidth(90);
    cardRow->addWidget(artwork);
    auto* cardTexts = new QVBoxLayout;
    cardTexts->setSpacing(8);
    cardTexts->addWidget(
        text(shortcut.spokenName, 16, VLFontWeight::medium, VLColor::vlTextPrimary(), language, true, card));
    // Read straight from the stored string. A missing entry or any value other than "hold" gives
    // the start and stop wording.
    const bool hold = m_dependencies.settings
        && m_dependencies.settings->defaults().string(QStringLiteral("recordingTriggerMode")) == QStringLiteral("hold");
    // Hold is tested first, so a middle mouse button used in hold mode gets "Hold to speak" and
    // not the clicking instruction.
    const QString instruction = hold ? localizedLiteral(language, "按住说话，松开结束。",
                                    "按住說話，鬆開結束。", "Hold to speak. Release to stop.")
        : shortcut.isMiddleMouse     ? localizedLiteral(language, "点一下开始，再点一下结束。",
                  "點一下開始，再點一下結束。", "Click once to start, and again to stop.")
                                     : localizedLiteral(language, "按一下开始，再按一下结束。",
                                         "按一下開始，再按一下結束。", "Press once to start, and again to stop.");
    QLabel* instructionLabel
        = text(instruction, 13, VLFontWeight::regular, VLColor::vlTextSecondary(), language, true, card);
    instructionLabel->setObjectName(QStringLiteral("usageGuide.instruction"));
    cardTexts->addWidget(instructionLabel);
    cardRow->addLayout(cardTexts, 1);
    stack->addWidget(card);

    // The practice field: the user may type in it; a result replaces it.
    auto* fieldWell = new Well(9, true, page);
    auto* fieldLayout = new QVBoxLayout(fieldWell);
    fieldLayout->setContentsMargins(10, 10, 10, 10);
    auto* field = new PracticeField(fieldWell);
    field->setObjectName(QStringLiteral("usageGuide.practiceField"));
    field->setFont(VLFont::system(14, VLFontWeight::regular, language));
    field->setFrameShape(QFrame::NoFrame);
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    field->viewport()->setAutoFillBackground(false);
    field->setPlaceholderText(localizedLiteral(language, "试说后，文字会出现在这里",
        "試說後，文字會出現在這裡", "Your transcript will appear here"));
    field->setAccessibleName(localizedLiteral(language, "试说结果", "試說結果", "Practice result"));
    // Set before the signal is connected, so filling the field does not run the handler.
    field->setPlainText(m_practiceText);
    field->setMinimumHeight(66);
    field->setFixedHeight(78);
    // Copies each edit to the overlay; without it, typed words would be lost with the next
    // rebuild.
    connect(field, &QPlainTextEdit::textChanged, this, [this, field] { m_practiceText = field->toPlainText(); });
    fieldLayout->addWidget(field);
    stack->addWidget(fieldWell);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(12);
    const bool capturing = isCapturing();
    auto* button = new VLBorderedButton(capturing
            ? localizedLiteral(language, "结束试说", "結束試說", "Stop practice")
            : localizedLiteral(language, "开始试说", "開始試說", "Start practice"),
        language, VLBorderedButton::Prominence::bordered, VLBorderedButton::Role::normal, page);
    button->setObjectName(QStringLiteral("usageGuide.practiceButton"));
    // These conditions apply to starting alone. A running recording can be stopped even if the
    // microphone grant or the coordinator has gone. The test for a null recording stands before
    // the call to hasCoordinator, which needs the pointer.
    const bool blocked = !capturing
        && (m_resolvingTrial || (recording && recording->hasPendingShortDelivery()) || !m_permissions.microphone
            || !recording || !recording->hasCoordinator());
    // A command under way disables the button in both directions, matching the guard in
    // toggleTrial.
    button->setEnabled(!m_issuingRecordCommand && !blocked);
    connect(button, &QPushButton::clicked, this, [this] { toggleTrial(); });
    controls->addWidget(button);
    // Being busy comes before an earlier result, so the page does not report success while a new
    // attempt is still running. Busy without capturing reads as "Processing".
    if (trialBusy()) {
        QLabel* status
            = text(capturing ? localizedLiteral(language, "正在听你说话", "正在聽你說話", "Listening")
                             : localizedLiteral(language, "正在处理", "正在處理", "Processing"),
                12, VLFontWeight::regular, VLColor::vlTextSecondary(), language, false, page);
        status->setObjectName(QStringLiteral("usageGuide.practiceStatus"));
        controls->addWidget(status);
    } else if (!m_trialResult.isEmpty()) {
        QLabel* done
            = text(localizedLiteral(language, "已得到识别文字", "已得到識別文字", "Speech was transcribed"),
                12, VLFontWeight::regular, VLColor::vlSuccess(), language, false, page);
        done->setObjectName(QStringLiteral("usageGuide.practiceStatus"));
        controls->addWidget(done);
    }
    controls->addStretch(1);
    stack->addLayout(controls);

    // Feedback from the last attempt comes first, even with the microphone off. Without feedback,
    // the grant decides between a sample sentence and the way back to the permissions step.
    const QString hint = m_trialFeedback ? *m_trialFeedback
        : m_permissions.microphone
        ? localizedLiteral(language, "可以说：明天下午三点开会。这里显示真实识别结果。",
            "可以說：明天下午三點開會。這裡顯示真實識別結果。",
            "Try: Meeting tomorrow at three. Your actual transcript appears here.")
        : localizedLiteral(language, "请先返回上一步开启麦克风权限。", "請先返回上一步開啟麥克風權限。",
            "Go back and enable microphone access first.");
    QLabel* hintLabel = text(hint, 12, VLFontWeight::regular, VLColor::vlTextSecondary(), language, true, page);
    hintLabel->setObjectName(QStringLiteral("usageGuide.trialHint"));
    stack->addWidget(hintLabel);
    stack->addStretch(1);
    return page;
}

} // namespace velmora
