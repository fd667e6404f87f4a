#include "VelmoraTrovik/museum/canvas/MuseumNetworkView.h"

#include "VelmoraTrovik/museum/canvas/MuseumCanvasColors.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// Animation frames painted from drawings kept across the frames of one
// animation. A fade over a still camera keeps the background with every
// edge whose opacity stays put, so each frame paints only the fading edges,
// the nodes and the labels over it; when many edges fade, it keeps the
// background and edges as the fade starts and as it ends and each frame
// mixes the two. A camera move alone keeps the background, territories and
// edges, drawn once at the larger-scaled end of the move over all the move
// shows; each frame shows them scaled and moved and paints the folders'
// titles, the nodes and the labels anew. Any other animation, and the frame
// at rest once an animation ends, is painted in full.
namespace velmora {

namespace {

// A camera move's drawing holds at most this many times the view's pixels,
// and is shown at no less than this fraction of its size.
constexpr double kMostLayerArea = 2.25;
constexpr double kLeastLayerScale = 1.0 / 1.5;
// The share of a camera move's drawing added on each side, where it fits.
constexpr double kLayerMargin = 0.04;
// More fading edges than this are mixed from the fade's two ends rather
// than painted each frame.
constexpr size_t kMostFadingEdges = 160;
// A fade this far in shows its true mix from its first kept frame on.
constexpr double kLatestStartFrame = 0.25;

// The canvas points the view shows under `camera`.
QRectF shownCanvasRect(const QSizeF& view, const QSizeF& bounds, const MuseumCamera& camera)
{
    const double left = (-bounds.width() / 2 - camera.offset.x) / camera.scale;
    const double top = (-bounds.height() / 2 - camera.offset.y) / camera.scale;
    return QRectF(left, top, view.width() / camera.scale, view.height() / camera.scale);
}

} // namespace

QImage MuseumNetworkView::paintInFull()
{
    const qreal ratio = devicePixelRatioF();
    QImage image((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // Painted where the frame is, with no kept background to draw from,
    // and the frame and the kept drawings put back after.
    std::swap(image, m_frame);
    std::vector<KeptUnderlay> underlays;
    std::swap(underlays, m_underlays);
    std::optional<UnderlayKey> lastKey;
    std::swap(lastKey, m_lastUnderlayKey);
    {
        QPainter painter(&m_frame);
        paintCanvas(painter);
    }
    m_underlays = std::move(underlays);
    m_lastUnderlayKey = std::move(lastKey);
    std::swap(image, m_frame);
    return image;
}

MuseumNetworkView::LayerKey MuseumNetworkView::layerKey(qreal ratio, bool withCamera) const
{
    const MuseumCanvasState& s = m_state;
    LayerKey key;
    key.underlay = underlayKey(ratio, !s.displayFocus().nodes.empty());
    if (!withCamera) {
        key.underlay.scale = 0;
        key.underlay.offset = {};
    }
    key.sceneSerial = s.sceneSerial;
    key.interacting = m_drawAsInteracting || s.isInteracting();
    key.hoverEdge = s.hoverEdge;
    key.selected = s.selected;
    key.readingRecordID = s.readingRecordID;
    key.focus = s.focus;
    key.hoverFocus = s.hoverFocus;
    key.hoverSecondary = s.hoverSecondary;
    key.pinned = s.state.pinned;
    key.selectionFrom = s.selectionFrom;
    key.selectionStart = s.selectionFrom ? s.selectionStart : 0;
    return key;
}

bool MuseumNetworkView::paintFromLayers(QPainter& painter)
{
    if (paintCameraFrame(painter)) {
        dropFadeLayer();
        return true;
    }
    m_cameraLayer.reset();
    if (paintFadeFrame(painter))
        return true;
    dropFadeLayer();
    return false;
}

void MuseumNetworkView::dropFadeLayer()
{
    // Its memory stays for the next fade while the canvas shows: the first
    // frame of a fade would otherwise fetch two images' worth anew.
    if (!m_fadeLayer)
        return;
    m_fadeLayer->live = false;
    m_fadeLayer->fading.clear();
}

bool MuseumNetworkView::paintFadeFrame(QPainter& painter)
{
    const MuseumCanvasState& s = m_state;
    if (!s.selectionFrom || s.cameraFrom || !s.transitionTo.empty() || !s.localFocusTransitionTo.empty()
        || s.motionClock || s.pressed || !s.entering.empty())
        return false;
    LayerKey key = layerKey(m_frame.devicePixelRatio(), true);
    bool deferEnd = false;
    if (!m_fadeLayer || !m_fadeLayer->live || m_fadeLayer->key != key) {
        FadeLayer layer;
        layer.live = true;
        if (m_fadeLayer && m_fadeLayer->image.size() == m_frame.size())
            layer.image = std::move(m_fadeLayer->image);
        else
            layer.image = QImage(m_frame.size(), QImage::Format_ARGB32_Premultiplied);
        layer.image.setDevicePixelRatio(m_frame.devicePixelRatio());
        m_area = QRectF(rect());
        QPainter kept(&layer.image);
        paintUnderlay(kept, layer.image, true);
        kept.setRenderHint(QPainter::Antialiasing, true);
        drawLocalFocusFolderArcs(kept);
        drawEdges(kept, nullptr, &layer.fading);
        kept.end();
        if (layer.fading.size() > kMostFadingEdges) {
            // Into the last fade's memory where it fits: fresh memory this
            // large costs more to fetch than to fill.
            if (m_fadeLayer && m_fadeLayer->end.size() == layer.image.size()
                && m_fadeLayer->end.format() == layer.image.format()) {
                layer.end = std::move(m_fadeLayer->end);
                std::memcpy(layer.end.bits(), layer.image.constBits(), size_t(layer.image.sizeInBytes()));
            } else {
                layer.end = layer.image.copy();
            }
            layer.end.setDevicePixelRatio(layer.image.devicePixelRatio());
            layer.mixed = true;
            layer.endPending = true;
            QPainter start(&layer.image);
            start.setRenderHint(QPainter::Antialiasing, true);
            drawEdges(start, &layer.fading, nullptr, 0.0);
        } else if (m_fadeLayer) {
            layer.end = std::move(m_fadeLayer->end);
        }
        layer.key = std::move(key);
        m_fadeLayer = std::move(layer);
        // As a fade starts, its end is drawn on the next frame, so no one
        // frame pays for both and the first shows the fade's start; further
        // in, that would step the fade back, so the end is drawn at once.
        deferEnd = s.fadeProgress() < kLatestStartFrame;
    }
    if (m_fadeLayer->endPending && !deferEnd) {
        QPainter end(&m_fadeLayer->end);
        end.setRenderHint(QPainter::Antialiasing, true);
        drawEdges(end, &m_fadeLayer->fading, nullptr, 1.0);
        m_fadeLayer->fading.clear();
        m_fadeLayer->endPending = false;
    }
    m_area = QRectF(rect());
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), m_fadeLayer->image);
    if (m_fadeLayer->mixed && !m_fadeLayer->endPending) {
        // One edge's pixels mix linearly with its opacity, so mixing the
        // two ends shows each edge at its opacity of this instant.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setOpacity(s.fadeProgress());
        painter.drawImage(QPointF(0, 0), m_fadeLayer->end);
    }
    painter.restore();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (!m_fadeLayer->endPending)
        drawEdges(painter, &m_fadeLayer->fading);
    drawNodesAndLabels(painter, true);
    return true;
}

QRectF MuseumNetworkView::moveArea(const MuseumCamera& from, const MuseumCamera& to, const MuseumCamera& camera) const
{
    // Everything the move shows, sampled along it, with a margin for the
    // samples' gaps.
    const MuseumCanvasState& s = m_state;
    const QSizeF view = QSizeF(size());
    QRectF shown;
    constexpr int kSamples = 24;
    for (int i = 0; i <= kSamples; ++i)
        shown |= shownCanvasRect(view, s.bounds, museumCameraBetween(from, to, double(i) / kSamples));
    const double e = camera.scale;
    return QRectF(s.bounds.width() / 2 + camera.offset.x + e * shown.left(),
        s.bounds.height() / 2 + camera.offset.y + e * shown.top(), e * shown.width(), e * shown.height())
        .adjusted(-4, -4, 4, 4);
}

bool MuseumNetworkView::paintCameraFrame(QPainter& painter)
{
    const MuseumCanvasState& s = m_state;
    if (!s.cameraFrom || !s.cameraTo || !s.transitionTo.empty() || !s.localFocusTransitionTo.empty()
        || s.motionClock || s.pressed || s.selectionFrom || !s.entering.empty())
        return false;
    LayerKey key = layerKey(m_frame.devicePixelRatio(), false);
    // A drawing of the same scene serves the next move too while it holds
    // all that move shows at no larger a scale (zooming back and forth).
    const double most = std::max(s.cameraFrom->scale, s.cameraTo->scale);
    const double least = std::min(s.cameraFrom->scale, s.cameraTo->scale);
    const bool serves = m_cameraLayer && m_cameraLayer->key == key && !m_cameraLayer->image.isNull()
        && most <= m_cameraLayer->camera.scale && least >= m_cameraLayer->camera.scale * kLeastLayerScale
        && m_cameraLayer->area.contains(moveArea(*s.cameraFrom, *s.cameraTo, m_cameraLayer->camera));
    if (!serves && !(m_cameraLayer && m_cameraLayer->key == key && m_cameraLayer->move == s.cameraStart)) {
        m_cameraLayer.emplace();
        m_cameraLayer->key = std::move(key);
        m_cameraLayer->move = s.cameraStart;
        buildCameraLayer(*s.cameraFrom, *s.cameraTo);
    }
    const CameraLayer& layer = *m_cameraLayer;
    if (layer.image.isNull())
        return false;
    // View point v of the shown camera and point c of the layer's camera
    // show one canvas point when v = mid + offset + k (c − mid − layer offset).
    const MuseumCamera shown = s.camera();
    const double k = shown.scale / layer.camera.scale;
    const double midX = s.bounds.width() / 2;
    const double midY = s.bounds.height() / 2;
    const QTransform toView(k, 0, 0, k, midX + shown.offset.x - k * (midX + layer.camera.offset.x),
        midY + shown.offset.y - k * (midY + layer.camera.offset.y));
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (!toView.mapRect(layer.area).contains(QRectF(rect())))
        painter.fillRect(rect(), MuseumCanvasColors::background(s.dark));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setWorldTransform(toView);
    painter.drawImage(layer.area.topLeft(), layer.image);
    painter.restore();
    // Folder titles, nodes and labels keep their size while the scene
    // scales.
    m_area = QRectF(rect());
    painter.setRenderHint(QPainter::Antialiasing, true);
    drawProjectDomains(painter, !s.displayFocus().nodes.empty(), false, true);
    drawNodesAndLabels(painter, true);
    return true;
}

void MuseumNetworkView::buildCameraLayer(const MuseumCamera& from, const MuseumCamera& to)
{
    MuseumCanvasState& s = m_state;
    CameraLayer& layer = *m_cameraLayer;
    layer.camera = from.scale >= to.scale ? from : to;
    const double least = std::min(from.scale, to.scale);
    if (!(least > 0) || least / layer.camera.scale < kLeastLayerScale)
        return;
    const double most = kMostLayerArea * width() * height();
    QRectF area = moveArea(from, to, layer.camera);
    if (!area.isValid() || area.width() * area.height() > most)
        return;
    // A little more around, where it fits, for the moves that follow.
    const QRectF wider = area.adjusted(-area.width() * kLayerMargin, -area.height() * kLayerMargin,
        area.width() * kLayerMargin, area.height() * kLayerMargin);
    if (wider.width() * wider.height() <= most)
        area = wider;
    const qreal ratio = m_frame.devicePixelRatio();
    const QPointF origin(std::floor(area.left() * ratio) / ratio, std::floor(area.top() * ratio) / ratio);
    const QSize pixels(int(std::ceil((area.right() - origin.x()) * ratio)),
        int(std::ceil((area.bottom() - origin.y()) * ratio)));
    layer.area = QRectF(origin, QSizeF(pixels) / ratio);
    // In the memory of the moves before, grown when a move needs more.
    const size_t needed = size_t(pixels.width()) * size_t(pixels.height());
    if (m_cameraPixels.size() < needed)
        m_cameraPixels.resize(needed);
    layer.image = QImage(reinterpret_cast<uchar*>(m_cameraPixels.data()), pixels.width(), pixels.height(),
        qsizetype(pixels.width()) * 4, QImage::Format_ARGB32_Premultiplied);
    layer.image.setDevicePixelRatio(ratio);

    // The scene under the layer's camera; the shown camera comes back after.
    const MuseumCamera current = s.camera();
    s.state.scale = layer.camera.scale;
    s.state.offset = layer.camera.offset;
    m_area = layer.area;
    QPainter kept(&layer.image);
    kept.translate(-layer.area.topLeft());
    const bool active = !s.displayFocus().nodes.empty();
    drawDotGrid(kept);
    kept.setRenderHint(QPainter::Antialiasing, true);
    drawProjectDomains(kept, active, true, false);
    drawLocalFocusFolderArcs(kept);
    drawEdges(kept);
    kept.end();
    s.state.scale = current.scale;
    s.state.offset = current.offset;
    m_area = QRectF(rect());
}

void MuseumNetworkView::prepareAtRest()
{
    m_restWorkPending = false;
    const MuseumCanvasState& s = m_state;
    if (!isVisible() || m_frame.isNull() || s.wantsFrames())
        return;
    if (s.displayFocus().nodes.empty())
        prepareFocusLook();
    prepareZoomIn();
}

void MuseumNetworkView::prepareZoomIn()
{
    MuseumCanvasState& s = m_state;
    if (!s.animationAllowed())
        return;
    const MuseumCamera from = s.camera();
    const MuseumCamera to
        = s.zoomTarget(MuseumCanvasState::kZoomInFactor, QPointF(s.bounds.width() / 2, s.bounds.height() / 2));
    if (!(to.scale > from.scale))
        return;
    // Keyed as the move's frames will key it: a move is an interaction.
    m_drawAsInteracting = true;
    LayerKey key = layerKey(m_frame.devicePixelRatio(), false);
    if (!(m_cameraLayer && m_cameraLayer->key == key && m_cameraLayer->camera == to)) {
        m_cameraLayer.emplace();
        m_cameraLayer->key = std::move(key);
        // Made for no move yet.
        m_cameraLayer->move = -std::numeric_limits<double>::infinity();
        buildCameraLayer(from, to);
    }
    m_drawAsInteracting = false;
}

void MuseumNetworkView::prepareFocusLook()
{
    const qreal ratio = m_frame.devicePixelRatio();
    UnderlayKey key = underlayKey(ratio, true);
    const bool kept = std::any_of(m_underlays.begin(), m_underlays.end(),
        [&](const KeptUnderlay& u) { return u.key == key && u.image.size() == m_frame.size(); });
    if (!kept) {
        QImage image(m_frame.size(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        m_area = QRectF(rect());
        QPainter painter(&image);
        drawDotGrid(painter);
        painter.setRenderHint(QPainter::Antialiasing, true);
        drawProjectDomains(painter, true);
        painter.end();
        // Behind the look the canvas shows now, which stays kept.
        if (m_underlays.size() >= kKeptUnderlays)
            m_underlays.pop_back();
        m_underlays.push_back({ std::move(key), std::move(image) });
    }
    // The memory of a fade's two drawings, fetched and touched now rather
    // than in the fade's first frame.
    if (!m_fadeLayer || m_fadeLayer->image.size() != m_frame.size()
        || m_fadeLayer->end.size() != m_frame.size()) {
        m_fadeLayer.emplace();
        for (QImage* image : { &m_fadeLayer->image, &m_fadeLayer->end }) {
            *image = QImage(m_frame.size(), QImage::Format_ARGB32_Premultiplied);
            image->fill(Qt::transparent);
        }
    }
    // And of the largest drawing a camera move makes.
    const size_t cameraPixels = size_t(kMostLayerArea * double(m_frame.width()) * double(m_frame.height()));
    if (m_cameraPixels.size() < cameraPixels)
        m_cameraPixels.resize(cameraPixels);
    // Drawn once into a scratch image, so the glyphs are rasterised too.
    QImage scratch(QSize(256, 32) * ratio, QImage::Format_ARGB32_Premultiplied);
    scratch.setDevicePixelRatio(ratio);
    QPainter text(&scratch);
    for (const MuseumLabelLine& line : m_labels.prepareFocusLines(m_state, m_language))
        for (const QGlyphRun& run : line.glyphs)
            text.drawGlyphRun(QPointF(0, 0), run);
}

} // namespace velmora
