#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QAbstractButton>
#include <QFont>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QVariantAnimation;

namespace velmora {

class Clock;
class LongSessionCoachmarks;
class HomeNoteWritingAnimation;
class VLSystemAppearance;

// The sizes of the creation row for the width it is offered.
struct LongSessionHomeCardLayout {
    qreal unit = 0;
    bool recordCompact = false;
    bool importCompact = false;
    bool importTight = false;

    // unit = max(0, (width − 24) / 28); the record card compact below 260
    // in English only; the import card compact below 220 and tight below
    // 160.
    static LongSessionHomeCardLayout forWidth(qreal width, AppLanguage language);
    qreal recordWidth() const { return 11 * unit; }
    qreal noteWidth() const { return 11 * unit; }
    qreal importWidth() const { return 6 * unit; }
};

// One of the three large cards: record, note or import. A button with an
// icon tile, a one-line title, a chevron disc unless compact, and its strip.
class LongSessionHomeCreationCard final : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { record, note, import };

    LongSessionHomeCreationCard(Kind kind, LanguageProvider language, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    void setCompact(bool compact, bool tight);
    bool showsChevron() const;
    bool isTight() const { return m_tight; }
    bool isHovered() const { return m_hovered; }
    // How far the hover looks (border, chevron) have come: eased out over
    // 0.14 s towards 1 while hovered and 0 otherwise; at once under reduced
    // motion.
    qreal hoverProgress() const { return m_hoverProgress; }
    // Where the chevron disc lies: at the trailing edge, or pushed past a
    // title that keeps its width so the two never overlap (the card cuts it
    // at its edge). Empty when the card shows no chevron.
    QRectF chevronRect() const;
    // The strip's motion follows the pointer; still under reduced motion.
    bool stripAnimates() const;
    // The strip widget of the note card (the note writing), else null.
    void setStrip(QWidget* strip);
    void retranslate();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setHovered(bool hovered);
    // The header's geometry for the current width and language.
    struct Header {
        qreal padding = 0;
        QRectF tile;
        qreal titleLeft = 0;
        QRectF titleRect;
        QString title;
        QFont font;
        QRectF chevron;
    };
    Header header() const;
    void paintRecordSignal(QPainter& painter, const QRectF& area, double t) const;
    void paintImportSignal(QPainter& painter, const QRectF& area, double t) const;

    Kind m_kind;
    LanguageProvider m_language;
    bool m_compact = false;
    bool m_tight = false;
    bool m_hovered = false;
    QWidget* m_strip = nullptr;
    QTimer* m_frames = nullptr;
    qreal m_hoverProgress = 0;
    QVariantAnimation* m_hoverEase = nullptr;
};

// The strip of the three cards at the top of the home page: record, note
// and import in the ratio 11 : 11 : 6 with 12 between them, 96 high. On a
// folder page (`folder` given) the cards create their record in that
// folder; on the dashboard the record and import slots carry the tour's
// anchors. Main thread only.
class LongSessionHomeCreationCards final : public QWidget {
    Q_OBJECT

public:
    struct Dependencies {
        LanguageProvider language;
        VLSystemAppearance* systemAppearance = nullptr;
        Clock* clock = nullptr;
        // The first-use tour, whose record and import steps the dashboard's
        // cards carry; none: no cards.
        std::weak_ptr<LongSessionCoachmarks> coachmarks {};
    };

    LongSessionHomeCreationCards(
        Dependencies dependencies, std::optional<QString> folder, QWidget* parent = nullptr);

    const std::optional<QString>& folder() const { return m_folder; }
    LongSessionHomeCreationCard* recordCard() const { return m_record; }
    LongSessionHomeCreationCard* noteCard() const { return m_note; }
    LongSessionHomeCreationCard* importCard() const { return m_import; }
    HomeNoteWritingAnimation* noteWriting() const { return m_writing; }
    LongSessionHomeCardLayout cardLayout() const;
    // The slot the tour's card points at on the dashboard: the record slot
    // for the long recording step, the import card for the import step;
    // null on a folder page.
    QWidget* recordCoachmarkAnchor() const
    {
        return m_folder ? nullptr : m_recorder ? m_recorder : static_cast<QWidget*>(m_record);
    }
    // The running recorder in the record slot instead of the record card;
    // null gives the slot back to the card. The recorder becomes a child.
    void setActiveRecorder(QWidget* recorder);
    QWidget* activeRecorder() const { return m_recorder; }
    QWidget* importCoachmarkAnchor() const { return m_folder ? nullptr : m_import; }

    // The note card while notes cannot be made, the import card while a
    // session runs; drawn at 0.48.
    void setCanCreateManualNote(bool can);
    void setImportEnabled(bool enabled);
    void retranslate();

    QSize sizeHint() const override { return { 640, 96 }; }
    QSize minimumSizeHint() const override { return { 0, 96 }; }

Q_SIGNALS:
    void recordPressed();
    void notePressed();
    void importPressed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    Dependencies m_dependencies;
    std::optional<QString> m_folder;
    LongSessionHomeCreationCard* m_record = nullptr;
    LongSessionHomeCreationCard* m_note = nullptr;
    LongSessionHomeCreationCard* m_import = nullptr;
    HomeNoteWritingAnimation* m_writing = nullptr;
    QWidget* m_recorder = nullptr;
};

} // namespace velmora
