#pragma once

#include "support/FakeExecutable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace velmora::test {

// The stub speech package beside this file stands in for the real one; the
// helper runs under Debian's python3 through a wrapper that puts it on the
// module path.
inline QString qwenStubPackageDirectory()
{
    // The compiler may name this file relative to the build folder.
    QString here = QStringLiteral(__FILE__);
    if (QFileInfo(here).isRelative()) {
        QDir build(QCoreApplication::applicationDirPath());
        while (!build.exists(QStringLiteral("CMakeCache.txt")) && build.cdUp()) { }
        here = build.filePath(here);
    }
    return QFileInfo(here).absolutePath() + QStringLiteral("/stub");
}

inline QString writeStubPython(const QString& directory)
{
    return FakeExecutable::write(directory, QStringLiteral("python"),
        QStringLiteral("PYTHONDONTWRITEBYTECODE=1 PYTHONPATH='%1' exec /usr/bin/python3 \"$@\"\n").arg(qwenStubPackageDirectory()));
}

// A model folder whose "stub.json" tells the stub how loading behaves.
inline QString writeStubModel(const QString& directory, const QJsonObject& config = {})
{
    const QString path = QDir(directory).filePath(QStringLiteral("model"));
    QDir().mkpath(path);
    QFile file(QDir(path).filePath(QStringLiteral("stub.json")));
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(config).toJson());
    return path;
}

// An "audio" file: the scenario the stub model plays.
inline QString writeScenario(const QString& directory, const QString& name, const QJsonObject& scenario)
{
    const QString path = QDir(directory).filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(scenario).toJson());
    return path;
}

inline QJsonObject chunks(std::initializer_list<QJsonArray> list)
{
    QJsonArray all;
    for (const QJsonArray& chunk : list)
        all.append(chunk);
    return QJsonObject { { QStringLiteral("chunks"), all } };
}

template <class T> QCoro::Task<> storeResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    *out = co_await std::move(task);
}

// Runs `task` on its own and gives where its result will appear.
template <class T> std::shared_ptr<std::optional<T>> startTask(QCoro::Task<T> task)
{
    auto out = std::make_shared<std::optional<T>>();
    (void)storeResult(std::move(task), out);
    return out;
}

} // namespace velmora::test
