#pragma once

#include "support/FakeExecutable.h"

#include <QTemporaryDir>

namespace velmora::test {

// Puts a fake xdg-open first on PATH for the test's lifetime; it writes its
// argument count and arguments, one a line, to `argumentsFile()`.
class FakeXdgOpen {
public:
    FakeXdgOpen() : m_savedPath(qgetenv("PATH"))
    {
        const QString out = argumentsFile();
        m_written = !FakeExecutable::write(m_bin.path(), QStringLiteral("xdg-open"),
            QStringLiteral("printf '%s\\n' \"$#\" \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'").arg(out))
                         .isEmpty();
        qputenv("PATH", m_bin.path().toUtf8() + ':' + m_savedPath);
    }
    ~FakeXdgOpen() { qputenv("PATH", m_savedPath); }

    bool isReady() const { return m_bin.isValid() && m_written; }
    QString argumentsFile() const { return m_bin.filePath(QStringLiteral("arguments")); }

private:
    QTemporaryDir m_bin;
    QByteArray m_savedPath;
    bool m_written = false;
};

} // namespace velmora::test
