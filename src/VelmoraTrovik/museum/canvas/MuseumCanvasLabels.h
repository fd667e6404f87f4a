#pragma once

#include "VelmoraTrovik/museum/canvas/MuseumCanvasState.h"

#include "VelmoraBase/core/AppLanguage.h"

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QLineF>
#include <QList>
#include <QRectF>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace velmora {

// One laid-out line of label text, cut with "…" to its maximum width.
struct MuseumLabelLine {
    QString text;
    double width = 0;
    double ascent = 0;
    // The text shaped once, drawn with its line's top at the origin, and how
    // far below that top its baseline lies.
    QList<QGlyphRun> glyphs;
    double glyphBaseline = 0;
};

// A label placed in one frame.
struct MuseumCanvasLabel {
    QString id;
    MuseumLabelLine line;
    QRectF rect;
    QFont font;
    QColor color;
    bool priority = false;
    QPointF anchor;
};

// Which nodes carry a label in a frame, their text and font, where the
// priority labels go when their natural place is taken, and the caches that
// keep this cheap across frames. Measures text but paints nothing.
class MuseumCanvasLabels {
public:
    // A line cache holding this many lines is emptied before the next one is
    // added.
    static constexpr size_t kLineCacheLimit = 4000;

    // `language` words the labels until a frame brings its own.
    explicit MuseumCanvasLabels(AppLanguage language) : m_language(language) { }

    MuseumLabelLine labelLine(const QString& text, const QFont& font, double maxWidth);
    size_t lineCacheSize() const { return m_lineCache.size(); }

    // Where a priority label goes within `bounds`: its own place when free,
    // else the best ring position around it, else the nearest free cell.
    static QRectF focusedLabelRect(const QRectF& rect, QPointF anchor, const std::vector<QRectF>& occupied,
        bool dense, const QRectF& bounds);

    // Before the node pass.
    void beginFrame(MuseumCanvasState& state, const QRectF& bounds, AppLanguage language);
    // Right after a node is painted: s its view point, r its radius, alpha
    // its opacity, emphasised and inFocus as the drawing decided them.
    void decide(MuseumCanvasState& state, const MuseumGraphNode& node, QPointF s, double r, double alpha,
        bool emphasised, bool inFocus);
    // The labels of this frame, in drawing order.
    const std::vector<MuseumCanvasLabel>& queued() const { return m_queue; }
    // From each priority label's anchor to the nearest point of its
    // rectangle, for the labels moved more than 22 points away; in queue
    // order.
    std::vector<QLineF> leaderLines() const;
    // After the label text is drawn: what hit testing reads.
    void endFrame(MuseumCanvasState& state) const;
    int budget() const { return m_budget; }
    // Shapes, ahead of need, the line each node shows once a hover or a
    // selection gives it priority, and returns them, so the first such frame
    // finds them ready.
    std::vector<MuseumLabelLine> prepareFocusLines(MuseumCanvasState& state, AppLanguage language);

private:
    void useFonts(AppLanguage language);
    const QString& recordText(MuseumCanvasState& state, const MuseumGraphNode& node);

    std::map<QString, MuseumLabelLine> m_lineCache;
    std::map<QString, std::pair<QPointF, QRectF>, CodePointOrder> m_focusedCache;
    QRectF m_cacheBounds;
    MuseumStringSet m_cacheFocus;
    int m_cacheGeneration = -1;

    QRectF m_bounds;
    AppLanguage m_language;
    // The four label fonts of `m_fontLanguage`: keyword priority, keyword,
    // record priority, record.
    std::optional<AppLanguage> m_fontLanguage;
    std::array<QFont, 4> m_fonts;
    int m_budget = 16;
    int m_count = 0;
    std::vector<QRectF> m_occupied;
    std::vector<MuseumCanvasLabel> m_queue;
    std::optional<QColor> m_focusTint;
};

} // namespace velmora
