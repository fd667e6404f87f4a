#include "VelmoraTrovik/adapters/capture/TesseractChatTextRecognition.h"

#include "VelmoraPlatform/ocr/TesseractTextRecognizer.h"

#include <memory>

namespace velmora {

WeChatPageParser::TextRecognition tesseractChatTextRecognition(const QString& dataPath)
{
    auto recognizer
        = std::make_shared<const TesseractTextRecognizer>(kChatTextRecognitionLanguages, dataPath);
    return [recognizer](const QImage& image) -> Result<QList<WeChatPageParser::RecognizedTextLine>> {
        Result<QList<TesseractTextRecognizer::Line>> read = recognizer->recognize(image);
        if (!read)
            return std::unexpected(std::move(read.error()));
        QList<WeChatPageParser::RecognizedTextLine> lines;
        lines.reserve(read->size());
        for (TesseractTextRecognizer::Line& line : *read)
            lines.append({ line.box, std::move(line.text) });
        return lines;
    };
}

} // namespace velmora
