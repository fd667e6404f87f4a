/*
 * Builds the whole WAVE file in memory, header first and samples after it, then passes it to the
 * atomic writer in one piece. Bad sizes and rates are turned away before the folder is opened.
 */
#include "VelmoraBase/audio/MonoInt16Wav.h"

#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/PosixFile.h"

#include <QFileInfo>
#include <QtEndian>

namespace velmora {

namespace {

void appendU32(QByteArray& bytes, quint32 value)
{
    char le[4];
    // The length is passed explicitly because the bytes may include zeros, which would end a C
    // string early.
    qToLittleEndian(value, le);
    bytes.append(le, 4);
}

void appendU16(QByteArray& bytes, quint16 value)
{
    char le[2];
    qToLittleEndian(value, le);
    bytes.append(le, 2);
}

} // namespace

std::optional<QByteArray> MonoInt16Wav::header(qint64 dataBytes, int sampleRate)
{
    // This bound also keeps the narrowing casts below from wrapping.
    if (sampleRate <= 0 || dataBytes < 0 || dataBytes > kMaxDataBytes)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(kHeaderBytes);
    bytes.append("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, so 6 data bytes give 42.
    appendU32(bytes, quint32(dataBytes + 36));
    bytes.append("WAVE", 4);
    bytes.append("fmt ", 4);
    appendU32(bytes, 16);
    appendU16(bytes, 1); // integer PCM
    appendU16(bytes, 1); // channels
    appendU32(bytes, quint32(sampleRate));
    // Unsigned doubling cannot overflow here: even the largest int rate gives 4294967294.
    appendU32(bytes, quint32(sampleRate) * 2); // byte rate
    appendU16(bytes, 2); // block align
    appendU16(bytes, 16); // bits per sample
    bytes.append("data", 4);
    appendU32(bytes, quint32(dataBytes));
    return bytes;
}

Result<void> MonoInt16Wav::write(
    const QString& path, std::span<const qint16> samples, int sampleRate, const AtomicFaultHook& faultHook)
{
    const qint64 dataBytes = qint64(samples.size()) * 2;
    const std::optional<QByteArray> head = header(dataBytes, sampleRate);
    if (!head)
        return std::unexpected(Error(kErrorDomain, 1,
            LocalizedText::same(QStringLiteral("cannot describe %1 bytes at %2 Hz in a WAVE header")
                                    .arg(dataBytes)
                                    .arg(sampleRate))));
    QByteArray bytes = *head;
    // The loop below fills every byte added here, two per sample; no samples leave just the
    // header.
    bytes.resize(kHeaderBytes + qsizetype(dataBytes));
    char* out = bytes.data() + kHeaderBytes;
    for (const qint16 sample : samples) {
        qToLittleEndian(sample, out);
        out += 2;
    }

    const QFileInfo info(path);
    // The file is created by name relative to this descriptor, so `folder` must stay open until
    // createAt returns.
    auto folder = PosixFile::openDirectory(info.absolutePath());
    if (!folder)
        return std::unexpected(folder.error());
    AtomicWriteOptions options;
    options.mode = 0600;
    options.faultHook = faultHook;
    if (auto written = AtomicFile::createAt(folder->get(), info.fileName(), bytes, options, path); !written)
        return std::unexpected(written.error());
    return {};
}

} // namespace velmora
