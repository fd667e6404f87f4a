#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora {

enum class TextRecognitionError {
    // The engine or one of its languages could not be loaded.
    engineUnavailable = 1,
    // The engine could not read the image.
    recognitionFailed = 2,
};

QString errorDomain(TextRecognitionError error);
int errorCode(TextRecognitionError error);
QString errorMessage(TextRecognitionError error, AppLanguage language);

// On-device text recognition with Tesseract: the lines of text of an image
// in the engine's order, each with its bounding box.
//
// The image is read as 8-bit luma with its light background levelled to
// white, at twice its size with smooth filtering: screen text is small, and
// the engine's single threshold would take a coloured bubble for ink. Made
// for dark text on light grounds. Boxes come back in pixels of the image
// given.
//
// Safe from any thread. An engine serves one thread at a time, so every
// calling thread gets its own, loaded on its first call (a second or more for
// Chinese) and kept for the recogniser's life; a load that fails is tried
// again on the next call. The recogniser must outlive every call and go
// before the process's exit-time clean-up (not a static): its engines share
// language data the library keeps in a static of its own. Each engine reads
// on its calling thread alone (no OpenMP team), so a reading costs one core
// whatever else runs.
class TesseractTextRecognizer {
public:
    // One line as the engine read it.
    struct Line {
        // Pixels of the image given, origin top left.
        QRectF box;
        // As read, without the line break the engine ends it with.
        QString text;
    };

    // `languages` in the engine's form, most likely first ("chi_sim+eng");
    // `dataPath` is the folder of the language files, empty for the one
    // the engine was installed with. Loads nothing yet.
    explicit TesseractTextRecognizer(QString languages, QString dataPath = QString());
    ~TesseractTextRecognizer();
    TesseractTextRecognizer(const TesseractTextRecognizer&) = delete;
    TesseractTextRecognizer& operator=(const TesseractTextRecognizer&) = delete;

    // The image's lines, with page segmentation for sparse text; an image
    // without pixels has none.
    Result<QList<Line>> recognize(const QImage& image) const;

private:
    class Engine;
    Result<Engine*> engineOfThisThread() const;

    const QString m_languages;
    const QString m_dataPath;
    mutable std::mutex m_mutex;
    mutable std::map<std::thread::id, std::unique_ptr<Engine>> m_engines;
};

} // namespace velmora
