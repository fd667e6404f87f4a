#include "VelmoraPlatform/ocr/TesseractTextRecognizer.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Loading an engine writes settings the library keeps for the whole
// process, so engines load one at a time, whichever recogniser asks.
std::mutex& engineLoading()
{
    static std::mutex loading;
    return loading;
}

// The engine parallelises with OpenMP, whose idle team threads spin while
// they wait; beside a whisper.cpp run, or several engines at once, every
// engine then competes with itself for the cores. Each engine reads on one
// thread instead: with no active parallel level allowed on the calling
// thread, the engine's parallel regions run on that thread alone. The limit
// belongs to the thread that starts the regions (libgomp keeps it per
// thread), so it is set on every thread before its engine is made and
// before each reading.
void readOnThisThreadOnly()
{
    omp_set_max_active_levels(0);
}

// How far the local background is looked for around each pixel: more than
// half the width of a stroke of screen text.
constexpr int kBackgroundRadius = 6;

// The largest (or smallest) value within the radius along the rows (or the
// columns) of a grey image.
QImage spread(const QImage& grey, bool alongRows, bool largest)
{
    QImage out(grey.size(), QImage::Format_Grayscale8);
    const int w = grey.width();
    const int h = grey.height();
    for (int y = 0; y < h; ++y) {
        uchar* target = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            int value = largest ? 0 : 255;
            const int from = std::max(0, (alongRows ? x : y) - kBackgroundRadius);
            const int to = std::min((alongRows ? w : h) - 1, (alongRows ? x : y) + kBackgroundRadius);
            for (int k = from; k <= to; ++k) {
                const int v = alongRows ? grey.constScanLine(y)[k] : grey.constScanLine(k)[x];
                value = largest ? std::max(value, v) : std::min(value, v);
            }
            target[x] = static_cast<uchar>(value);
        }
    }
    return out;
}

// The background without the text on it: the brightest value around each
// pixel takes the place of thin dark strokes, and the darkest value around
// that brings the edges of larger areas (bubbles, bars) back where they
// were.
QImage background(const QImage& grey)
{
    const QImage brightest = spread(spread(grey, true, true), false, true);
    return spread(spread(brightest, true, false), false, false);
}

// The image as 8-bit luma (0.299 R + 0.587 G + 0.114 B) with its background
// levelled to white, then scaled to twice its size with smooth filtering.
//
// The engine separates ink from paper with one threshold for the whole
// image; on a chat page the green of the user's bubbles (luma about 195)
// falls on the ink side and every line inside one is lost. Dividing each
// pixel by the background under it turns every light background,
// whatever its colour, into the same white and keeps dark text dark.
QImage preparedForReading(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QImage grey(rgb.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* out = grey.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            out[x] = static_cast<uchar>(
                std::lround(0.299 * qRed(in[x]) + 0.587 * qGreen(in[x]) + 0.114 * qBlue(in[x])));
    }
    const QImage ground = background(grey);
    for (int y = 0; y < grey.height(); ++y) {
        uchar* pixel = grey.scanLine(y);
        const uchar* under = ground.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            pixel[x] = static_cast<uchar>(std::min(255, pixel[x] * 255 / std::max(1, int(under[x]))));
    }
    QImage scaled = grey.scaled(grey.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Should scaling hand back another format, the picture is still grey.
    if (scaled.format() != QImage::Format_Grayscale8)
        scaled = scaled.convertToFormat(QImage::Format_Grayscale8);
    return scaled;
}

} // namespace

QString errorDomain(TextRecognitionError)
{
    return QStringLiteral("Velmora.TextRecognition");
}

int errorCode(TextRecognitionError error)
{
    return static_cast<int>(error);
}

QString errorMessage(TextRecognitionError error, AppLanguage language)
{
    switch (error) {
    case TextRecognitionError::engineUnavailable:
        return localizedLiteral(language, "无法加载文字识别引擎或其语言数据。",
            "無法載入文字辨識引擎或其語言資料。",
            "The text recognition engine or its language data could not be loaded.");
    case TextRecognitionError::recognitionFailed:
        return localizedLiteral(language, "文字识别无法读取这张图片。", "文字辨識無法讀取這張圖片。",
            "Text recognition could not read the image.");
    }
    return QString();
}

class TesseractTextRecognizer::Engine {
public:
    tesseract::TessBaseAPI api;
};

TesseractTextRecognizer::TesseractTextRecognizer(QString languages, QString dataPath)
    : m_languages(std::move(languages)), m_dataPath(std::move(dataPath))
{
}

TesseractTextRecognizer::~TesseractTextRecognizer() = default;

Result<TesseractTextRecognizer::Engine*> TesseractTextRecognizer::engineOfThisThread() const
{
    readOnThisThreadOnly();
    const std::thread::id thread = std::this_thread::get_id();
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_engines.find(thread);
        if (found != m_engines.end())
            return found->second.get();
    }
    // Threads that already have their engine read on meanwhile.
    auto engine = std::make_unique<Engine>();
    const QByteArray dataPath = m_dataPath.toLocal8Bit();
    const QByteArray languages = m_languages.toUtf8();
    {
        const std::lock_guard loading(engineLoading());
        if (engine->api.Init(m_dataPath.isEmpty() ? nullptr : dataPath.constData(), languages.constData())
            != 0)
            return std::unexpected(Error(TextRecognitionError::engineUnavailable));
    }
    engine->api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    const std::lock_guard lock(m_mutex);
    Engine* loaded = engine.get();
    m_engines[thread] = std::move(engine);
    return loaded;
}

Result<QList<TesseractTextRecognizer::Line>> TesseractTextRecognizer::recognize(const QImage& image) const
{
    const Result<Engine*> engine = engineOfThisThread();
    if (!engine)
        return std::unexpected(engine.error());
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return QList<Line>();
    const QImage prepared = preparedForReading(image);
    if (prepared.isNull())
        return std::unexpected(Error(TextRecognitionError::recognitionFailed));
    // Back to the pixels of the image given.
    const double scaleX = static_cast<double>(image.width()) / prepared.width();
    const double scaleY = static_cast<double>(image.height()) / prepared.height();

    tesseract::TessBaseAPI& api = (*engine)->api;
    api.SetImage(prepared.constBits(), prepared.width(), prepared.height(), 1,
        static_cast<int>(prepared.bytesPerLine()));
    // Twice a screen's 72 pixels per inch.
    api.SetSourceResolution(144);
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        return std::unexpected(Error(TextRecognitionError::recognitionFailed));
    }
    QList<Line> lines;
    const std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        it->Begin();
        do {
            if (it->Empty(tesseract::RIL_TEXTLINE))
                continue;
            const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!text || !it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                continue;
            QString line = QString::fromUtf8(text.get());
            while (line.endsWith(u'\n'))
                line.chop(1);
            lines.append(
                { QRectF(left * scaleX, top * scaleY, (right - left) * scaleX, (bottom - top) * scaleY),
                    std::move(line) });
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api.Clear();
    return lines;
}

} // namespace velmora
