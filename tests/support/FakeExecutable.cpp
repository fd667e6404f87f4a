#include "support/FakeExecutable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace velmora::test {

QString FakeExecutable::write(const QString& directory, const QString& name, const QString& body)
{
    const QString path = QDir(directory).absoluteFilePath(name);
    // A link where the program goes is replaced, never written through: it
    // may name a real program outside the test's folders (a case before this
    // one in the same home linked whisper.cpp's own whisper-cli there).
    if (QFileInfo(path).isSymLink() && !QFile::remove(path)) {
        ADD_FAILURE() << "cannot replace the link " << path.toStdString();
        return {};
    }
    QFile file(path);
    // QFile opens close-on-exec, so a child spawned meanwhile on another
    // thread does not keep it open for writing (which would make exec fail
    // with "text file busy").
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ADD_FAILURE() << "cannot write fake executable " << path.toStdString();
        return {};
    }
    QByteArray script = "#!/bin/sh\n" + body.toUtf8();
    if (!script.endsWith('\n'))
        script += '\n';
    const bool written = file.write(script) == script.size();
    file.close();
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    if (!written || !file.setPermissions(mode)) {
        ADD_FAILURE() << "cannot finish fake executable " << path.toStdString();
        return {};
    }
    return path;
}

} // namespace velmora::test
