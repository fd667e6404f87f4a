/*
 * Keeps the finished canvas in m_frame and copies it to the widget, so a repaint with nothing
 * changed costs one image draw. A stale frame is first offered to paintFromLayers and, when that
 * declines, is redrawn by paintCanvas, which sets the m_area that later steps cull and place
 * against. The underlay comes from a small set of kept images looked up by UnderlayKey. The node
 * pass decides the labels that the label pass then reads, so both run in that order between
 * beginFrame and endFrame. Edges, nodes and labels use MuseumCanvasRaster when it accepts the
 * painter, and plain QPainter calls otherwise.
 */
#include "VelmoraTrovik/museum/canvas/MuseumNetworkView.h"

#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/museum/canvas/MuseumCanvasColors.h"
#include "VelmoraTrovik/museum/canvas/MuseumCanvasRaster.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"
#include "VelmoraTrovik/museum/text/MuseumTextForms.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <optional>

// The painting of the network canvas, back to front: background, dot grid,
// territories or folder arcs, edges batched by style, nodes, leader lines and
// label text.
namespace velmora {

namespace C = MuseumCanvasColors;

namespace {

// Edges equal in all four fields are stroked with one pen setup. The slot goes to C::tint for the
// colour, and alpha is a whole number from 1 to 255 by the time a style is batched.
struct EdgeStyle {
    int slot = 0;
    int alpha = 0;
    double width = 0;
    bool dashed = false;

    // Gives std::map its key order, field by field from slot to dashed. It has no say in the paint
    // order, which drawEdges sorts separately. The widths come from fixed literals, so comparing
    // doubles here never meets a rounding difference or a NaN.
    auto operator<=>(const EdgeStyle&) const = default;
};

// Both ends are in view coordinates. With a control point the edge is a quadratic curve, without
// one a straight line.
struct EdgeLine {
    QPointF a;
    QPointF b;
    std::optional<QPointF> control;
};

// One direction every 7.5 degrees.
constexpr int kTerritoryDirections = 48;

// The unit vectors of the territory's directions.
const std::array<QPointF, kTerritoryDirections>& territoryDirections()
{
    // Filled once, on the first call, and shared by every territory after that.
    static const std::array<QPointF, kTerritoryDirections> directions = [] {
        std::array<QPointF, kTerritoryDirections> d;
        for (int i = 0; i < kTerritoryDirections; ++i) {
            const double t = 2 * std::numbers::pi * i / kTerritoryDirections;
            // View y grows downwards, so the directions run clockwise on screen: index 0 points
            // right and index 12 points down.
            d[size_t(i)] = QPointF(std::cos(t), std::sin(t));
        }
        return d;
    }();
    return directions;
}

// Builds a closed, rounded outline around the points. Each direction gets the farthest reach of
// the points along it plus pad, the reaches are smoothed around the circle, and a closed curve is
// drawn through the results. Smoothing comes after padding, so pad is the starting margin, not an
// exact distance.
QPainterPath territoryPath(const std::vector<QPointF>& points, QPointF c, double pad, double minRadius)
{
    constexpr int n = kTerritoryDirections;
    const auto& directions = territoryDirections();
    std::array<double, n> r {};
    for (int i = 0; i < n; ++i) {
        const QPointF u = directions[size_t(i)];
        // Starting from minRadius keeps a lone point from collapsing. With one point at c,
        // minRadius 60 and pad 40, every projection is 0, every radius is 100, and the outline is
        // a near circle.
        double reach = std::max(minRadius, 0.0);
        for (const QPointF& p : points)
            reach = std::max(reach, (p.x() - c.x()) * u.x() + (p.y() - c.y()) * u.y());
        r[size_t(i)] = reach + pad;
    }
    // Each pass replaces a radius by a 1-2-1 weighted mean with its two neighbours, wrapping at
    // the ends. A lone spike of 8 among zeros becomes 2, 4, 2 after the first pass. Results go to
    // a separate array so that a pass reads only the values of the one before.
    for (int pass = 0; pass < 5; ++pass) {
        std::array<double, n> next {};
        for (int i = 0; i < n; ++i)
            next[size_t(i)] = (r[size_t((i + n - 1) % n)] + 2 * r[size_t(i)] + r[size_t((i + 1) % n)]) / 4;
        r = next;
    }
    std::array<QPointF, n> v;
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = c + r[size_t(i)] * directions[size_t(i)];
    // Wraps any index into range. Since % keeps the sign of a negative operand, n is added before
    // the second %, so at(-1) is v[47] and at(48) is v[0].
    auto at = [&](int i) { return v[size_t(((i % n) + n) % n)]; };
    QPainterPath path(v[0]);
    // Places the control points a sixth of the way along the chord between each vertex's
    // neighbours. Adjacent segments then share a tangent at their common vertex, which keeps
    // corners out. The last segment ends on v[0], where the path began.
    for (int i = 0; i < n; ++i)
        path.cubicTo(at(i) + (at(i + 1) - at(i - 1)) / 6, at(i + 1) - (at(i + 2) - at(i)) / 6, at(i + 1));
    path.closeSubpath();
    return path;
}

} // namespace

// Hands out hue indexes in order of first request: the first key gets 0, the next new one 1. A key
// keeps its index while the map entry lives, so colours stay put between frames. Territories and
// folder arcs share the map, and equal keys get equal hues in both.
QColor MuseumNetworkView::territoryHue(const QString& folderKey)
{
    auto found = m_state.folderHueIndex.find(folderKey);
    if (found == m_state.folderHueIndex.end())
        found = m_state.folderHueIndex.emplace(folderKey, int(m_state.folderHueIndex.size())).first;
    return C::territoryHue(found->second);
}

void MuseumNetworkView::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    // The frame is sized in device pixels and rounded: a width of 801 at ratio 1.5 gives 1201.5,
    // hence 1202.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_frameStale || m_frame.size() != pixels || m_frame.devicePixelRatio() != ratio) {
        if (m_frame.size() != pixels)
            m_frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter opens on the image, so that all drawing below can use the
        // widget's logical coordinates.
        m_frame.setDevicePixelRatio(ratio);
        QPainter frame(&m_frame);
        // A false result means the full repaint has to fill the frame. The flag is kept because
        // the rest work below is scheduled only after a full repaint.
        m_lastFrameFromLayers = paintFromLayers(frame);
        if (!m_lastFrameFromLayers)
            paintCanvas(frame);
        m_frameStale = false;
        // Rest work is queued only when no further frames are wanted, and the pending flag keeps a
        // second timer from being queued. The zero timer runs prepareAtRest after this paint event
        // has returned, and passing this as context drops the call if the widget is destroyed
        // first.
        if (!m_lastFrameFromLayers && !m_restWorkPending && !m_state.wantsFrames()) {
            m_restWorkPending = true;
            QTimer::singleShot(0, this, [this] { prepareAtRest(); });
        }
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), m_frame);
}

void MuseumNetworkView::paintCanvas(QPainter& painter)
{
    // Has to come first, since the dot grid, the territories, the arcs and the edges all read
    // m_area.
    m_area = QRectF(rect());
    // The painter must already be painting on the image passed as target, because paintUnderlay
    // may copy that image to keep it.
    paintUnderlay(painter, m_frame);
    painter.setRenderHint(QPainter::Antialiasing, true);
    drawLocalFocusFolderArcs(painter);
    drawEdges(painter);
    drawNodesAndLabels(painter, true);
}

void MuseumNetworkView::drawNodesAndLabels(QPainter& painter, bool shapes)
{
    // Labels are laid out against the whole widget, not m_area. With shapes false, the node pass
    // only decides labels and draws no node.
    m_labels.beginFrame(m_state, QRectF(rect()), m_language);
    drawNodes(painter, shapes, true);
    drawLabels(painter);
    m_labels.endFrame(m_state);
}

// Paints the layer beneath the edges, from a kept image when one matches. A miss is drawn afresh
// and kept only if keep is set or the previous miss had the same key. With a still camera the
// first frame draws, the second draws and keeps, and the third copies. During a pan each frame has
// a new key, so no images are stored that would not be used again.
void MuseumNetworkView::paintUnderlay(QPainter& painter, const QImage& target, bool keep)
{
    const bool active = !m_state.displayFocus().nodes.empty();
    UnderlayKey key = underlayKey(target.devicePixelRatio(), active);
    for (auto kept = m_underlays.begin(); kept != m_underlays.end(); ++kept) {
        if (kept->key != key || kept->image.size() != target.size())
            continue;
        painter.save();
        // Source mode overwrites the target's pixels instead of blending with them, so nothing of
        // the previous frame shows through.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPointF(0, 0), kept->image);
        painter.restore();
        // Moves the image just used to the front, keeping the list in order of last use: a hit on
        // C in A, B, C leaves C, A, B. The iterator no longer points at the hit afterwards, so the
        // method returns at once.
        std::rotate(m_underlays.begin(), kept, kept + 1);
        return;
    }
    // The comparison has to happen before the next line replaces the remembered key.
    const bool repeated = m_lastUnderlayKey && *m_lastUnderlayKey == key;
    m_lastUnderlayKey = key;
    // The background and its dot grid in one opaque tiled fill.
    drawDotGrid(painter);
    painter.setRenderHint(QPainter::Antialiasing, true);
    drawProjectDomains(painter, active);
    if (!repeated && !keep)
        return;
    // Taken now, while the target holds only background and territories. Anything drawn earlier on
    // the same target would be baked into the kept image.
    QImage image = target.copy();
    // The ratio decides the logical size on a later hit: 1600 pixels at ratio 2 cover 800 units.
    image.setDevicePixelRatio(target.devicePixelRatio());
    m_underlays.insert(m_underlays.begin(), { std::move(key), std::move(image) });
    // Each call inserts at most one image, so removing one is enough to hold the limit, and the
    // last entry is the one unused for longest.
    if (m_underlays.size() > kKeptUnderlays)
        m_underlays.pop_back();
}

// Collects what the dot grid and the territories depend on. When either starts to read another
// piece of state, it needs a field here too, or an image drawn with the old value would still
// match.
MuseumNetworkView::UnderlayKey MuseumNetworkView::underlayKey(qreal ratio, bool active) const
{
    const MuseumCanvasState& s = m_state;
    UnderlayKey key;
    key.size = size();
    key.ratio = ratio;
    key.dark = s.dark;
    key.increasedContrast = s.increasedContrast;
    key.active = active;
    key.language = m_language;
    key.scale = s.state.scale;
    key.offset = s.state.offset;
    key.positions = s.state.positions;
    key.pathPositions = s.pathPositions;
    key.localFocusPositions = s.localFocusPositions;
    key.localFocusTopicID = s.localFocusTopicID;
    // Whether a path is shown is enough, since drawProjectDomains draws nothing while there is
    // one, whatever it contains.
    key.pathShown = !s.presentedPath.isEmpty();
    key.domains = s.graph.projectDomains;
    return key;
}

void MuseumNetworkView::drawDotGrid(QPainter& painter)
{
    const bool dark = m_state.dark;
    // The tile is redrawn only when the theme differs from the one it was made for. Panning
    // changes just the offset into it.
    if (m_dotPatternDark != dark) {
        m_dotPattern = QPixmap(22, 22);
        m_dotPattern.fill(C::background(dark));
        QPainter dot(&m_dotPattern);
        dot.setRenderHint(QPainter::Antialiasing, true);
        dot.setPen(Qt::NoPen);
        dot.setBrush(C::gridDot(dark));
        dot.drawEllipse(QPointF(10.4, 10.4), 0.6, 0.6);
        m_dotPatternDark = dark;
    }
    // The grid pans with the camera but keeps its size.
    const QPointF phase(std::fmod(width() / 2.0 + m_state.state.offset.x, 22.0),
        std::fmod(height() / 2.0 + m_state.state.offset.y, 22.0));
    // Turns the phase into an offset into the 22-unit tile. With width 800 and camera offset 30
    // the phase is 430 mod 22 = 12, so the fill starts at tile column 10 and the next tile begins
    // at x = 12. Subtracting from 22 also keeps the offset positive when fmod returns a negative
    // phase. Adding the area's corner keeps the dots aligned when the area does not start at the
    // widget's origin.
    painter.drawTiledPixmap(m_area, m_dotPattern, QPointF(22, 22) - phase + m_area.topLeft());
}

// Draws each folder's territory and the pill with its title. The two flags let a caller draw
// either part alone. Nothing is drawn while a path or a local focus is shown, or when there are
// fewer than two domains to tell apart.
void MuseumNetworkView::drawProjectDomains(QPainter& painter, bool active, bool territories, bool pills)
{
    const MuseumCanvasState& s = m_state;
    if (!s.presentedPath.isEmpty() || s.localFocusTopicID || s.graph.projectDomains.size() < 2)
        return;
    const bool dark = s.dark;
    const QColor background = C::background(dark);
    const QColor lineBase = C::lineBase(dark);
    const double e = s.state.scale;
    const QRectF visible = m_area.adjusted(-40, -40, 40, 40);
    const QRectF pillArea = m_area.adjusted(-120, -40, 120, 40);
    const QFont titleFont = VLFont::system(11.5, VLFontWeight::semibold, m_language);
    const QFont countFont = VLFont::system(11, VLFontWeight::regular, m_language);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF countMetrics(countFont);
    // The titles are shaped once and kept, as the labels' lines are: a
    // camera move paints them in every frame.
    auto drawLine = [&](const MuseumLabelLine& line, QPointF baseline) {
        // Plain text is the fallback for a line that has text but no glyph runs. It uses the
        // painter's current font, so callers set the font before calling this.
        if (line.glyphs.isEmpty() && !line.text.isEmpty())
            painter.drawText(baseline, line.text);
        for (const QGlyphRun& run : line.glyphs)
            painter.drawGlyphRun(baseline - QPointF(0, line.glyphBaseline), run);
    };
    for (const MuseumProjectDomain& domain : s.graph.projectDomains) {
        // Members without an active position are left out. A domain with none left is skipped,
        // which also keeps the division for the centre from dividing by zero.
        std::vector<QPointF> points;
        for (const QString& id : domain.nodeIDs)
            if (const auto p = s.activePosition(id))
                points.push_back(s.viewPoint(*p));
        if (points.empty())
            continue;
        QPointF c;
        for (const QPointF& p : points)
            c += p;
        c /= double(points.size());
        // Padding follows the zoom down to a floor. At scale 1 the inner and outer pads are 40 and
        // 58; at scale 0.2 they would be 8 and 11.6, but the floors make them 14 and 20.
        const double pad = std::max(40 * e, 14.0);
        const double outerPad = pad + std::max(18 * e, 6.0);
        // The outer outline is tested first because it encloses the inner one, so a domain out of
        // view costs one path instead of two.
        const QPainterPath outer = territoryPath(points, c, outerPad, 60 * e);
        if (!outer.boundingRect().intersects(visible))
            continue;
        const QPainterPath inner = territoryPath(points, c, pad, 60 * e);
        const QColor hue = territoryHue(domain.folderKey);
        if (territories) {
            // The tint is weaker while something is in focus. In the light theme the inner area
            // gets 0.085 normally and 0.04675 with a focus, and the outer band half of that.
            const double f = (active ? 0.55 : 1.0) * (dark ? 0.065 : 0.085);
            painter.setPen(Qt::NoPen);
            painter.fillPath(outer, C::blended(background, hue, f / 2));
            painter.fillPath(inner, C::blended(background, hue, f));
            // A focus takes precedence over increased contrast: the outline is then 0.1 in both
            // contrast settings.
            painter.setPen(QPen(C::withAlpha(hue, active ? 0.1 : s.increasedContrast ? 0.35 : 0.18), 0.75));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(inner);
        }
        if (!pills)
            continue;

        const QString title = domain.folderName.isEmpty()
            ? MuseumL10n::format(MuseumL10n::Key::defaultFolder, m_language)
            : domain.folderName;
        const QString count = MuseumL10n::noteCount(domain.recordCount, m_language);
        // An unlimited width gives the full length of the title, which the pill's width is worked
        // out from.
        const MuseumLabelLine fullTitle
            = m_labels.labelLine(title, titleFont, std::numeric_limits<double>::max());
        const MuseumLabelLine countLine
            = m_labels.labelLine(count, countFont, std::numeric_limits<double>::max());
        // The 23 units before the title hold a 10-unit inset, the 7-unit colour mark and a 6-unit
        // gap; 5 separate title and count, and 10 close the pill. A title of 100 and a count of 40
        // give 178.
        const double pillWidth = std::min(fullTitle.width + 23 + 5 + countLine.width + 10, 240.0);
        // The pill is centred on the members' mean position and straddles the top of the inner
        // outline, 11 units above and 11 below.
        const QRectF pill(c.x() - pillWidth / 2, inner.boundingRect().top() - 11, pillWidth, 22);
        if (!pill.intersects(pillArea))
            continue;
        painter.setPen(QPen(C::withAlpha(hue, active ? 0.12 : 0.24), 0.8));
        painter.setBrush(C::withAlpha(background, 0.94));
        painter.drawRoundedRect(pill, 11, 11);
        painter.setPen(Qt::NoPen);
        painter.setBrush(C::withAlpha(hue, active ? 0.5 : 1.0));
        painter.drawRoundedRect(QRectF(pill.left() + 10, pill.center().y() - 3.5, 7, 7), 2, 2);
        const double maxTitle = std::max(0.0, pill.width() - 23 - 10);
        const MuseumLabelLine shownTitle
            = fullTitle.width > maxTitle ? m_labels.labelLine(title, titleFont, maxTitle) : fullTitle;
        painter.setPen(C::withAlpha(lineBase, active ? 0.45 : 0.82));
        painter.setFont(titleFont);
        // Centres the text by its font metrics: with the pill's centre at y 50, a height of 16 and
        // an ascent of 12, the baseline is at 54.
        drawLine(shownTitle,
            QPointF(pill.left() + 23, pill.center().y() - titleMetrics.height() / 2 + titleMetrics.ascent()));
        const double countX = pill.left() + 23 + shownTitle.width + 5;
        if (countX < pill.right()) {
            painter.setPen(C::withAlpha(lineBase, active ? 0.30 : 0.48));
            painter.setFont(countFont);
            drawLine(countLine,
                QPointF(countX, pill.center().y() - countMetrics.height() / 2 + countMetrics.ascent()));
        }
    }
}

// Marks which folder each stretch of the local focus ring belongs to: an arc just outside the
// records and, farther out, a chip with the folder's name and record count.
void MuseumNetworkView::drawLocalFocusFolderArcs(QPainter& painter)
{
    const MuseumCanvasState& s = m_state;
    // The arcs appear only at rest. While the canvas is pressed, moving or in a focus transition
    // they are left out, as they are when the ring has no radius.
    if (!s.localFocusTopicID || !s.presentedPath.isEmpty() || s.localFocusRx <= 0 || s.pressed
        || s.motionClock || !s.localFocusTransitionTo.empty())
        return;
    const auto topic = s.activePosition(*s.localFocusTopicID);
    if (!topic)
        return;
    struct Group {
        QString name;
        std::vector<double> angles;
    };
    // A vector with a linear search keeps the folders in the order their first record appears in
    // the graph.
    std::vector<std::pair<QString, Group>> groups;
    for (const MuseumGraphNode& node : s.graph.nodes) {
        if (node.kind != MuseumGraphNode::Kind::record)
            continue;
        const auto angle = s.localFocusAngles.find(node.id);
        if (angle == s.localFocusAngles.end())
            continue;
        // Grouping goes by the folded folder name, while the chip shows the spelling of the first
        // record found in the group.
        const QString key = MuseumIndex::folded(node.projectFolder);
        auto g = std::find_if(
            groups.begin(), groups.end(), [&](const auto& entry) { return entry.first == key; });
        if (g == groups.end()) {
            groups.push_back({ key, { node.projectFolder, {} } });
            g = groups.end() - 1;
        }
        g->second.angles.push_back(angle->second);
    }
    const QColor background = C::background(s.dark);
    const QColor lineBase = C::lineBase(s.dark);
    const QFont nameFont = VLFont::system(11, VLFontWeight::medium, m_language);
    const QFont countFont = VLFont::system(10.5, VLFontWeight::regular, m_language);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF countMetrics(countFont);
    // Works in graph coordinates around the topic and converts to the view last. A scale of 1 is
    // the records' own ellipse; the arcs use 1.09 and the chips 1.19.
    auto onEllipse = [&](double a, double scale) {
        return s.viewPoint({ topic->x + scale * s.localFocusRx * std::cos(a),
            topic->y + scale * s.localFocusRy * std::sin(a) });
    };
    for (const auto& [key, group] : groups) {
        // A group is created together with its first angle, so the list is never empty and both
        // iterators can be dereferenced.
        const auto [lo, hi] = std::minmax_element(group.angles.begin(), group.angles.end());
        // Extends the arc past its outermost records by 0.32 of a slot at each end. A folder with
        // one record thus gets an arc 0.64 of a slot wide instead of a single point.
        const double g = s.localFocusSlotWidth * 0.32;
        const double start = *lo - g;
        const double span = *hi - *lo + 2 * g;
        const double segments = span / 0.05;
        // Uses about one segment per 0.05 radians, at least 8 and at most 2000: a span of 1.22
        // gives 24. A value that is not finite must not reach the conversion to int, so it falls
        // back to 8.
        const int n = std::isfinite(segments) ? std::clamp(int(segments), 8, 2000) : 8;
        QPainterPath arc(onEllipse(start, 1.09));
        for (int i = 1; i <= n; ++i)
            arc.lineTo(onEllipse(start + span * i / n, 1.09));
        const QColor hue = territoryHue(key);
        QPen pen(C::withAlpha(hue, 0.55), 1.6);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(arc);

        const double m = (*lo + *hi) / 2;
        const QPointF chip = onEllipse(m, 1.19);
        const QString name = group.name.isEmpty()
            ? MuseumL10n::format(MuseumL10n::Key::defaultFolder, m_language)
            : group.name;
        const QString count = QStringLiteral(" · ") + QString::number(group.angles.size());
        const double nameWidth = nameMetrics.horizontalAdvance(name);
        // The chip's full width. The 11 units in front of the name hold the 7-unit mark and a
        // 4-unit gap.
        const double q = nameWidth + 11 + countMetrics.horizontalAdvance(count);
        // On the right half the chip grows rightwards from its point; on the left half it ends
        // there, so it stays clear of the ring. With q = 91 and a point at x = 100 on the left, it
        // starts at 9. Both ends are then held 4 units inside the area, and the right limit is
        // applied last, so it wins for a chip too wide for both.
        double x = std::max(std::cos(m) >= 0 ? chip.x() : chip.x() - q, m_area.left() + 4);
        x = std::min(x, m_area.right() - q - 4);
        const double h = nameMetrics.height();
        painter.setPen(Qt::NoPen);
        painter.setBrush(C::withAlpha(background, 0.85));
        painter.drawRoundedRect(QRectF(x - 4, chip.y() - h / 2 - 1, q + 8, h + 2), 4, 4);
        painter.setBrush(hue);
        painter.drawRoundedRect(QRectF(x, chip.y() - 3.5, 7, 7), 2, 2);
        painter.setFont(nameFont);
        painter.setPen(C::withAlpha(lineBase, 0.72));
        painter.drawText(QPointF(x + 11, chip.y() - h / 2 + nameMetrics.ascent()), name);
        painter.setFont(countFont);
        painter.setPen(C::withAlpha(lineBase, 0.45));
        painter.drawText(
            QPointF(x + 11 + nameWidth, chip.y() - countMetrics.height() / 2 + countMetrics.ascent()), count);
    }
}

// Draws all edges, or just those whose graph indexes are in only. With fading given, edges still
// changing opacity are reported there instead of drawn. fadeAt replaces the running fade's
// progress, so edges can be drawn as they look at a chosen point of the fade.
void MuseumNetworkView::drawEdges(QPainter& painter, const std::vector<qsizetype>* only,
    std::vector<qsizetype>* fading, std::optional<double> fadeAt)
{
    const MuseumCanvasState& s = m_state;
    const QRectF visible = m_area.adjusted(-40, -40, 40, 40);
    const MuseumGraphFocus& focus = s.displayFocus();
    // Read once so that all edges of a frame share the same moment.
    const double t = s.now();
    // Each edge's style and line, worked out in parts side by side (they
    // only read the canvas state), then batched in graph order.
    struct Styled {
        EdgeStyle style;
        EdgeLine line;
    };
    const qsizetype edgeCount = only ? qsizetype(only->size()) : s.graph.edges.size();
    // Two indexes are in use below. styled and left go by position in the work list, while
    // opacities, focus flags and edge facts go by graph index. They coincide only when there is no
    // only list.
    auto edgeIndex = [&](qsizetype i) { return only ? (*only)[size_t(i)] : i; };
    // Sized in advance so that the parallel parts can each write their own entries without a lock.
    // An empty entry means the edge is not drawn.
    std::vector<std::optional<Styled>> styled(static_cast<size_t>(edgeCount));
    // With `fading`, the edges whose opacity a running fade still moves are
    // left out and listed there.
    std::vector<char> left(fading ? size_t(edgeCount) : 0);
    // What every edge reads, found once by index: its ends' view points,
    // whether they enter, its opacity and the focus sets it is in.
    std::vector<std::optional<QPointF>> points(size_t(s.graph.nodes.size()));
    std::vector<char> enteringNodes(points.size(), 0);
    for (qsizetype n = 0; n < s.graph.nodes.size(); ++n) {
        const QString& id = s.graph.nodes[n].id;
        if (const auto p = s.activePosition(id))
            points[size_t(n)] = s.viewPoint(*p);
        enteringNodes[size_t(n)] = s.entering.contains(id);
    }
    // A negative node index means the end has to be looked up by its ID. Otherwise the point found
    // in the loop above is reused, which may itself be empty.
    auto endPoint = [&](int node, const QString& id) -> std::optional<QPointF> {
        if (node >= 0)
            return points[size_t(node)];
        const auto p = s.activePosition(id);
        return p ? std::optional<QPointF>(s.viewPoint(*p)) : std::nullopt;
    };
    auto enters = [&](int node, const QString& id) {
        return node >= 0 ? bool(enteringNodes[size_t(node)]) : s.entering.contains(id);
    };
    std::vector<char> opacityMoves;
    // An explicit fadeAt comes first, then a selection fade in progress, then 1.0 for a finished
    // one. opacityMoves is filled only when fading is given, and it is read only in that case.
    const std::vector<double> opacities = s.edgeOpacities(
        fadeAt ? *fadeAt : (s.selectionFrom ? s.fadeProgress() : 1.0), fading ? &opacityMoves : nullptr);
    const std::vector<char> inFocusEdges = s.edgesIn(focus.edges);
    // Hover's secondary edges count only while the state's own focus is empty. Otherwise a list of
    // zeros of the same length keeps the lookup by index valid.
    const std::vector<char> secondaryEdges
        = s.focus.nodes.empty() ? s.edgesIn(s.hoverSecondary) : std::vector<char>(inFocusEdges.size(), 0);
    const int hoverEdge = s.hoverEdge ? s.edgeIndexByID.value(*s.hoverEdge, -1) : -1;
    // Runs on several threads at once, so it may only read shared state. It returns nothing for an
    // edge with a missing end, one out of view, or one too faint to show.
    auto styleOf = [&](qsizetype index) -> std::optional<Styled> {
        const MuseumGraphEdge& edge = s.graph.edges[index];
        const MuseumCanvasState::EdgeFacts facts = size_t(index) < s.edgeFacts.size()
            ? s.edgeFacts[size_t(index)]
            : MuseumCanvasState::EdgeFacts {};
        const auto a = endPoint(facts.keyword, edge.keyword);
        const auto b = endPoint(facts.record, edge.record);
        if (!a || !b)
            return std::nullopt;
        // An edge with both ends outside can still cross the view, as one from x = -100 to x = 900
        // does in a view 800 wide. Such an edge is tested by the box around its ends, grown by 48
        // on each side to leave room for a curve's bulge.
        if (!visible.contains(*a) && !visible.contains(*b)) {
            const QRectF span(std::min(a->x(), b->x()) - 48, std::min(a->y(), b->y()) - 48,
                std::abs(b->x() - a->x()) + 1 + 96, std::abs(b->y() - a->y()) + 1 + 96);
            if (!span.intersects(visible))
                return std::nullopt;
        }
        const size_t i = size_t(index);
        const bool inFocus = inFocusEdges[i];
        const bool entering = enters(facts.keyword, edge.keyword) || enters(facts.record, edge.record);
        // Fades in an edge with an entering end over 0.28 of the clock's units: 0.07 after the
        // start gives 0.25.
        const double e = entering ? std::clamp((t - s.entranceStart) / 0.28, 0.0, 1.0) : 1.0;
        double w;
        // The focus decides first, then the hover's secondary set, then the bridge. An edge in
        // focus is wider still when it belongs to the record being read or is the hovered one.
        if (inFocus)
            w = (s.readingRecordID == edge.record || hoverEdge == int(index)) ? 2.4 : 1.6;
        else if (secondaryEdges[i])
            w = 1.3;
        else
            w = edge.isCrossProjectBridge ? 1.2 : 0.9;
        const double o = e * opacities[i] * (edge.isLowPriority && !inFocus ? 0.6 : 1.0);
        // Rounding the opacity to 255 steps lets edges of nearly equal opacity share a batch. An
        // opacity of 0.6 becomes 153; 0.001 rounds to 0, and the edge is dropped.
        const int alpha = o < 0 ? 0 : int(std::lround(std::min(o, 1.0) * 255));
        if (alpha < 1)
            return std::nullopt;
        return Styled { EdgeStyle { facts.slot, alpha, w, edge.isLowPriority && !inFocus },
            EdgeLine { *a, *b, s.edgeControl(s.edgeID(index), *a, *b) } };
    };
    constexpr int kParts = 8;
    MuseumCanvasRaster::share(edgeCount >= 256 ? &m_rasterPool : nullptr, kParts, [&](int part) {
        // A part ends exactly where the next begins, so no edge is skipped or done twice even when
        // the count does not divide by 8. With 10 edges, part 3 covers 3 and 4.
        const qsizetype end = edgeCount * (part + 1) / kParts;
        for (qsizetype i = edgeCount * part / kParts; i < end; ++i) {
            const qsizetype index = edgeIndex(i);
            styled[size_t(i)] = styleOf(index);
            // Edges that styleOf has already dropped are not reported as fading, so the list holds
            // only those that would have been drawn.
            if (fading && styled[size_t(i)] && opacityMoves[size_t(index)]) {
                styled[size_t(i)].reset();
                // One char per edge gives each thread its own memory location. A vector of bool
                // packs several flags into one word, and parallel writes to neighbours would
                // collide.
                left[size_t(i)] = 1;
            }
        }
    });
    // Collected after the parallel part has finished, so that the caller's list keeps the work
    // list's order and only one thread appends to it.
    if (fading)
        for (qsizetype i = 0; i < edgeCount; ++i)
            if (left[size_t(i)])
                fading->push_back(edgeIndex(i));
    // One batch per style, kept in order of first use.
    std::map<EdgeStyle, std::vector<EdgeLine>> batches;
    std::vector<EdgeStyle> order;
    for (const std::optional<Styled>& edge : styled) {
        if (!edge)
            continue;
        auto [batch, added] = batches.try_emplace(edge->style);
        if (added)
            order.push_back(edge->style);
        batch->second.push_back(edge->line);
    }
    // Wide and strong edges are painted last and end up on top. The stable sort leaves styles
    // equal in width and alpha, such as two colours, in order of first use, so their overlap does
    // not flicker between frames.
    std::stable_sort(order.begin(), order.end(), [](const EdgeStyle& x, const EdgeStyle& y) {
        if (x.width != y.width)
            return x.width < y.width;
        return x.alpha < y.alpha;
    });
    // While the user interacts, lines up to 1.1 wide lose antialiasing to save time. Of the widths
    // chosen above this affects only 0.9.
    const bool interacting = m_drawAsInteracting || s.isInteracting();
    constexpr double dashOn = 2.5;
    constexpr double dashOff = 3;
    // Straight into the frame's pixels where it can; Qt's raster engine
    // otherwise, a thin style as one path and a wider one edge by edge (one
    // merged wide path costs far more than its edges stroked one by one).
    if (auto raster = MuseumCanvasRaster::over(painter, &m_rasterPool)) {
        for (const EdgeStyle& style : order) {
            raster->setPen(C::withAlpha(C::tint(style.slot, s.dark), style.alpha / 255.0), style.width,
                !(interacting && style.width <= 1.1), style.dashed ? dashOn : 0, dashOff);
            for (const EdgeLine& line : batches[style])
                raster->stroke(line.a, line.b, line.control);
        }
        // Flushed before returning, so the edges are in the frame before the nodes are painted
        // over them.
        raster->flush();
        return;
    }
    for (const EdgeStyle& style : order) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, !(interacting && style.width <= 1.1));
        QPen pen(C::withAlpha(C::tint(style.slot, s.dark), style.alpha / 255.0), style.width);
        pen.setCapStyle(Qt::RoundCap);
        if (style.dashed) {
            // Qt's dash lengths are in units of the pen width.
            pen.setDashPattern({ dashOn / style.width, dashOff / style.width });
            pen.setDashOffset(0);
        }
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Dashed edges are kept out of the merged path even when thin, and so are stroked one at a
        // time.
        const bool merged = style.width <= 1 && !style.dashed;
        QPainterPath path;
        for (const EdgeLine& line : batches[style]) {
            path.moveTo(line.a);
            if (line.control)
                path.quadTo(*line.control, line.b);
            else
                path.lineTo(line.b);
            // Clearing the path after each stroke keeps the next edge from drawing this one again.
            if (!merged) {
                painter.drawPath(path);
                path.clear();
            }
        }
        if (merged)
            painter.drawPath(path);
        painter.restore();
    }
}

// Draws the node shapes, decides the labels, or does both in one pass, depending on the flags.
// Both uses share the same position, radius and opacity, so a label always matches the node as
// drawn.
void MuseumNetworkView::drawNodes(QPainter& painter, bool shapes, bool labels)
{
    MuseumCanvasState& s = m_state;
    // The wide margin keeps nodes just outside the view in the loop, since their labels may reach
    // into it. Without shapes the whole widget counts, as label layout does not depend on the area
    // being redrawn.
    const QRectF visible = (shapes ? m_area : QRectF(rect())).adjusted(-180, -80, 180, 80);
    const MuseumGraphFocus& focus = s.displayFocus();
    const QColor background = C::background(s.dark);
    const double t = s.now();
    const bool localRecords = s.localFocusTopicID && s.presentedPath.isEmpty();
    // Each slot's colour is looked up once per pass. The cache lives only for this call, so a
    // theme change cannot leave old colours in it.
    std::map<int, QColor> tints;
    auto tint = [&](int slot) {
        auto found = tints.find(slot);
        if (found == tints.end())
            found = tints.emplace(slot, C::tint(slot, s.dark)).first;
        return found->second;
    };
    // The many small discs, squares and rings go straight into the frame's
    // pixels where they can.
    std::optional<MuseumCanvasRaster> raster
        = shapes ? MuseumCanvasRaster::over(painter, &m_rasterPool) : std::nullopt;
    auto fill = [&](const QRectF& rect, double radius, const QColor& color) {
        if (raster)
            return raster->fillRoundedRect(rect, radius, color);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(rect, radius, radius);
    };
    auto outline = [&](const QRectF& rect, double radius, const QColor& color, double width, bool dashed) {
        if (raster) {
            raster->setPen(color, width, true, dashed ? 2 : 0, 3);
            return raster->strokeRoundedRect(rect, radius);
        }
        QPen pen(color, width);
        if (dashed)
            pen.setDashPattern({ 2 / width, 3 / width });
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A radius of at least half the shorter side means a circle: disc() with radius 9 gives an
        // 18-unit square, and 2 * 9 >= 18 selects the ellipse.
        if (radius * 2 >= std::min(rect.width(), rect.height()))
            painter.drawEllipse(rect);
        else
            painter.drawRoundedRect(rect, radius, radius);
    };
    auto disc = [](QPointF v, double radius) { return QRectF(v.x() - radius, v.y() - radius, 2 * radius, 2 * radius); };
    for (const MuseumGraphNode& node : s.drawingOrder) {
        const auto p = s.activePosition(node.id);
        if (!p)
            continue;
        const QPointF v = s.viewPoint(*p);
        if (!visible.contains(v))
            continue;
        const bool record = node.kind == MuseumGraphNode::Kind::record;
        const double e
            = s.entering.contains(node.id) ? std::clamp((t - s.entranceStart) / 0.28, 0.0, 1.0) : 1.0;
        const bool emphasised = node.id == s.selected || node.id == s.hover || node.id == s.readingRecordID;
        const bool inFocus = focus.nodes.contains(node.id);
        // An entering node grows from 88% to full size as it fades in. With a base radius of 10
        // and e = 0.5 it is 9.4, and an emphasised record then reaches 12.69.
        const double r = (0.88 + 0.12 * e) * s.radius(node) * (record && emphasised ? 1.35 : 1.0);
        const double alpha = e * s.selectionOpacity(node.id, false);
        if (shapes) {
            // A record in focus takes the focused keyword's colour when there is one, and grey
            // otherwise. Other nodes keep their own slot.
            const QColor c = record
                ? (focus.keywordColorSlot && inFocus ? tint(*focus.keywordColorSlot) : C::recordGrey(s.dark))
                : tint(node.colorSlot);
            if (record && localRecords) {
                // On the local focus ring records have a fixed size and ignore r. They are hollow,
                // filled with the background inside a coloured outline, until emphasis fills them.
                const double side = emphasised ? 10 : 8;
                const QRectF square(v.x() - side / 2, v.y() - side / 2, side, side);
                fill(square, 2, C::withAlpha(emphasised ? c : background, alpha));
                outline(square, 2, C::withAlpha(c, alpha), 1.3, false);
            } else if (record) {
                const QRectF square(v.x() - r, v.y() - r, 2 * r, 2 * r);
                // A slightly larger square in the background colour goes beneath the record,
                // leaving a thin gap between it and the edges that run under it.
                fill(square.adjusted(-0.9, -0.9, 0.9, 0.9), 2.2, C::withAlpha(background, alpha));
                fill(square, 1.5,
                    C::withAlpha(c, alpha * (node.isLowPriorityUnorganized && !inFocus ? 0.45 : 1.0)));
            } else {
                // Painted from the largest disc to the smallest, so each leaves only its rim
                // visible: a glow for emphasised nodes or those with more than 8 links, a
                // background rim, then the node.
                if (emphasised || node.degree > 8)
                    fill(disc(v, r + 5), r + 5, C::withAlpha(c, alpha * (emphasised ? 0.22 : 0.14)));
                fill(disc(v, r + 1.5), r + 1.5, C::withAlpha(background, alpha));
                fill(disc(v, r), r, C::withAlpha(c, alpha));
            }
            const bool pinned = s.state.pinned.contains(node.id);
            // Emphasis gives a solid ring, a pin alone a thinner dashed one. Pins are not marked
            // during a local focus, and the focused topic itself gets no ring.
            if ((emphasised || (pinned && !s.localFocusTopicID)) && node.id != s.localFocusTopicID)
                outline(disc(v, r + 4), r + 4, C::withAlpha(c, alpha), emphasised ? 1.5 : 0.8, !emphasised);
        }
        // Takes the radius and opacity worked out above, entrance and emphasis included, and runs
        // for nodes in view even when their shapes are not drawn.
        if (labels)
            m_labels.decide(s, node, v, r, alpha, emphasised, inFocus);
    }
    if (raster)
        raster->flush();
}

void MuseumNetworkView::drawLabels(QPainter& painter)
{
    const MuseumCanvasState& s = m_state;
    const QColor background = C::background(s.dark);
    // Leader lines and label backgrounds go straight into the frame's
    // pixels where they can, each background before its text.
    std::optional<MuseumCanvasRaster> raster = MuseumCanvasRaster::over(painter);
    const std::vector<QLineF> leaders = m_labels.leaderLines();
    size_t leader = 0;
    for (const MuseumCanvasLabel& label : m_labels.queued()) {
        // Walks the leader lines alongside the queue, which relies on both having the same order.
        // A line belongs to the label whose anchor is its first point. With labels A, B and C and
        // lines for A and C only, B does not match C's line and is passed over, and C then takes
        // it.
        if (!label.priority || leader >= leaders.size() || leaders[leader].p1() != label.anchor)
            continue;
        const QColor color = C::withAlpha(label.color, s.increasedContrast ? 0.6 : 0.28);
        const QLineF& line = leaders[leader++];
        if (raster) {
            raster->setPen(color, 0.6, true);
            raster->stroke(line.p1(), line.p2());
        } else {
            painter.setPen(QPen(color, 0.6));
            painter.drawLine(line);
        }
    }
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const MuseumCanvasLabel& label : m_labels.queued()) {
        const QRectF& r = label.rect;
        const QRectF box = label.priority ? r.adjusted(-4, -2, 4, 2)
                                          : QRectF(r.center().x() - label.line.width / 2 - 3, r.top() - 1,
                                              label.line.width + 6, label.line.ascent + 5);
        const QColor fill = C::withAlpha(background, label.priority ? 0.96 : 0.72);
        if (raster) {
            raster->fillRoundedRect(box, 4, fill);
            // The text goes through the painter into the same pixels, so each box has to be
            // finished first. One flush after the loop could put the boxes over text already
            // drawn.
            raster->flush();
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(box, 4, 4);
        }
        // Titles are drawn as plain text at their baseline, from the glyphs
        // their line was shaped into once.
        painter.setFont(label.font);
        // A label without a valid colour of its own falls back to the theme's line colour.
        painter.setPen(label.color.isValid() ? label.color : C::lineBase(s.dark));
        // Centres the line in the label's rectangle and puts its top at the rectangle's top edge.
        const QPointF baseline(r.center().x() - label.line.width / 2, r.top() + label.line.ascent);
        if (label.line.glyphs.isEmpty() && !label.line.text.isEmpty())
            painter.drawText(baseline, label.line.text);
        for (const QGlyphRun& run : label.line.glyphs)
            painter.drawGlyphRun(baseline - QPointF(0, label.line.glyphBaseline), run);
    }
}

} // namespace velmora
