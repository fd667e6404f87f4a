#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/panel/ShortPanelPalette.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QScrollArea;

namespace velmora {

class RecordingViewModel;
class TranscriptBlock;
class TranscriptCaret;

// The strip of the short-dictation panel that shows what the recogniser has
// heard so far: the committed prefix in the transcript ink and the
// provisional tail in the softer ink, a blinking caret at the trailing edge
// while capture runs, and a one-line hint when there is nothing to show.
//
// The live preview often takes back its last few characters and sends them
// again; such a cut of up to four characters is held for 350 ms and dropped
// when the text changes again within that time (PreviewRetractionHold). The
// text scrolls inside the strip without scroll bars, background or frame,
// and after every change the newest line is brought to the bottom.
//
// Inks come from ShortPanelPalette::of(this). Main thread only.
class TranscriptView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kStripHeight = 32;
    static constexpr std::chrono::milliseconds kRetractionHoldDelay { 350 };
    static constexpr std::chrono::milliseconds kCaretInterval { 530 };

    enum class Content {
        transcript, // the scrolling text (and caret while active)
        emptyHint, // the one-line hint
        blank, // nothing: an empty strip of full height
    };

    // `text` is shown at once. `language` gives the hint's language and is
    // asked at each paint; it is required.
    TranscriptView(const QString& text, qint64 lockedTextLength, bool isActive, bool suppressEmptyHint,
        LanguageProvider language, Clock& clock, QWidget* parent = nullptr);
    ~TranscriptView() override;

    // A strip that follows the short dictation's view model: its transcript
    // (none while a dictation is being armed, when the hint is left out too),
    // its committed length, and capture running while the recording state is
    // active or rebuilding.
    static TranscriptView* following(
        RecordingViewModel& model, LanguageProvider language, Clock& clock, QWidget* parent = nullptr);

    // The transcript: committed prefix followed by the provisional tail.
    void setText(const QString& text);
    // How many characters at the start of the text are committed.
    void setLockedTextLength(qint64 length);
    // Capture runs: shows the caret and allows holding a cut back.
    void setActive(bool active);
    // A blank, inactive strip stays empty instead of showing the hint.
    void setSuppressEmptyHint(bool suppress);

    const QString& text() const { return m_text; }
    // What is drawn, which lags `text` while a cut is held.
    const QString& shownText() const { return m_shownText; }
    qint64 lockedTextLength() const { return m_lockedTextLength; }
    bool isActive() const { return m_isActive; }
    std::optional<QString> heldRetraction() const;
    Content content() const;
    bool isCaretShown() const { return m_isActive; }
    // Whether the caret is drawn in its current half-period.
    bool isCaretLit() const;

    // Parts exposed for the panel's layout tests and the gallery.
    QScrollArea* scroller() const { return m_scroller; }
    QLabel* textLabel() const { return m_label; }

    static QString emptyHint(AppLanguage language);
    // The caret is lit in the even 0.53-second periods counted from
    // 1 January 2001 UTC and dark in the odd ones.
    static bool caretLit(const QDateTime& wallTime);

protected:
    // The transcript's font is set when the strip is first polished (before
    // it is first shown or drawn), in the language asked then.
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setShownText(const QString& shown);
    void showTextUnlessHeld();
    void reconsiderHold();
    void refreshInks(bool force);
    void refreshContent();
    void scheduleScrollToBottom();
    void scrollToBottom();
    void fitContent();
    void startCaret();
    void stopCaret();
    void caretTick();

    Clock& m_clock;
    QString m_text;
    QString m_shownText;
    qint64 m_lockedTextLength = 0;
    bool m_isActive = false;
    bool m_suppressEmptyHint = false;
    LanguageProvider m_language;

    std::optional<QString> m_holdValue;
    std::optional<Clock::CallId> m_holdCall;
    std::optional<Clock::CallId> m_caretCall;
    bool m_scrollPending = false;

    std::optional<ShortPanelPalette> m_inkPalette;
    QScrollArea* m_scroller = nullptr;
    TranscriptBlock* m_block = nullptr;
    QLabel* m_label = nullptr;
    TranscriptCaret* m_caret = nullptr;
};

} // namespace velmora
