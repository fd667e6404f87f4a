/*
 * Makes repeatable model bytes for the download tests, gives the size and SHA-256 identity they
 * are checked against, and writes and reads whole files.
 */
#pragma once

#include "VelmoraTrovik/engines/whisper/WhisperModelIntegrity.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

namespace velmora::test {

// Deterministic bytes that differ at every offset of a chunk, so a shifted or
// misplaced write changes the digest.
inline QByteArray modelBytes(qsizetype size, quint32 seed = 1)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = seed * 2654435761u + 12345u;
    for (qsizetype i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // The low bits of a generator modulo a power of two repeat after short periods, so the top
        // byte is taken.
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

inline WhisperModelIntegrity::Identity identityOf(const QByteArray& bytes)
{
    return {bytes.size(),
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())};
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    // An unreadable file and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace velmora::test
