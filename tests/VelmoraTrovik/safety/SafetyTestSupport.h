/*
 * Gives the gate's tests a fresh home, a file manager that can be told to fail, and a record of
 * what the gate logs. A test built on SafetyGateTest makes a tree with writeFile, makeDir and
 * makeLink, hands m_files to the gate, then checks the disk with present or bytesOf and the log
 * through m_log. The hooks of ScriptedFileManager run in the middle of a gate call, so a test can
 * alter the tree between two of its steps. Log lines reach their collector through one static
 * pointer, so two GateLog objects must not overlap.
 */
#pragma once

#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/log/LogFormat.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/safety/PathGate.h"
#include "support/ScopedTestHome.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmora {

// googletest finds PrintTo by argument-dependent lookup, so these overloads have to stay in
// velmora, the namespace of the gate, and not in velmora::test.
inline void PrintTo(const ExecuteSafetyGate::Outcome& outcome, std::ostream* os)
{
    *os << outcome.name().toStdString();
    if (outcome.kind == ExecuteSafetyGate::Outcome::Kind::failed)
        *os << "(" << outcome.message.toStdString() << ")";
}

inline void PrintTo(const ExecuteSafetyGate::Receipt& receipt, std::ostream* os)
{
    *os << "{" << receipt.path.toStdString() << ", "
        << ExecuteSafetyGate::toString(receipt.mode).toStdString() << ", ";
    PrintTo(receipt.outcome, os);
    *os << ", " << receipt.reason.toStdString() << "}";
}

} // namespace velmora

namespace velmora::test {

using Gate = ExecuteSafetyGate;
using Outcome = ExecuteSafetyGate::Outcome;
using Receipt = ExecuteSafetyGate::Receipt;

// A failed ASSERT returns from this helper only: the test is marked as failed but its body runs
// on. The same goes for makeDir and makeLink.
inline void writeFile(const QString& path, const QByteArray& bytes = QByteArrayLiteral("x"))
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    // A short write fails here. Bytes may wait in QFile's buffer until its destructor closes the
    // file, so they reach the disk as the helper returns.
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline void makeDir(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
}

inline void makeLink(const QString& target, const QString& link)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(link).path()));
    // symlink does not check the target, so a dangling link can be made, but it fails if something
    // is already at the link's path.
    ASSERT_EQ(::symlink(PosixFile::encode(target).constData(), PosixFile::encode(link).constData()), 0)
        << link.toStdString();
}

// Whether anything (a dangling link included) is at the path.
inline bool present(const QString& path)
{
    struct stat st { };
    return ::lstat(PosixFile::encode(path).constData(), &st) == 0;
}

// The marker keeps a file that cannot be opened apart from an empty one, which gives empty bytes.
inline QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<missing>");
}

inline Receipt receipt(
    const QString& path, Outcome outcome, const QString& reason, Gate::Mode mode = Gate::Mode::permanent)
{
    // The braces follow the member order of Receipt; mode comes last among the parameters so that
    // it can have a default.
    return { path, mode, std::move(outcome), reason };
}

inline bool isFileError(const Error& error, FileErrorCode code)
{
    // The domain is compared too, since the same number can mean another error elsewhere.
    return error.domain() == FileError::kFileDomain && error.code() == int(code);
}

// One published line of the gate: its level and text.
struct GateLogLine {
    QtMsgType level;
    QString text;
};

// Collects the gate's log lines while it lives, with private values shown so
// that paths can be compared. One at a time, on the test's thread.
class GateLog {
public:
    GateLog()
    {
        // Set before the handler is installed, so the first message already finds its collector.
        s_active = this;
        m_previous = qInstallMessageHandler(&GateLog::handle);
        setLogPrivateDataShownForTesting(true);
    }
    ~GateLog()
    {
        // Undone in reverse order: the handler is gone before s_active is cleared and m_lines
        // destroyed.
        setLogPrivateDataShownForTesting(std::nullopt);
        qInstallMessageHandler(m_previous);
        s_active = nullptr;
    }
    GateLog(const GateLog&) = delete;
    GateLog& operator=(const GateLog&) = delete;

    const std::vector<GateLogLine>& lines() const { return m_lines; }
    QStringList texts() const
    {
        QStringList texts;
        for (const GateLogLine& line : m_lines)
            texts.append(line.text);
        return texts;
    }
    void clear() { m_lines.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // The category is a C string that may be null, hence the check and the comparison by
        // content. Messages that do not match are dropped, not passed on to m_previous.
        if (s_active && context.category && QByteArray(context.category) == "com.velmora.trovik.general"
            && message.startsWith(QLatin1String("ExecuteSafetyGate:")))
            s_active->m_lines.push_back({ type, message });
    }

    static inline GateLog* s_active = nullptr;
    QtMessageHandler m_previous = nullptr;
    std::vector<GateLogLine> m_lines;
};

// The standard file manager with hooks: a step can be made to fail, and a
// test can change the tree when an item's attributes are read for the n-th
// time (the gate reads identities between its checks).
class ScriptedFileManager : public GateFileManager {
public:
    explicit ScriptedFileManager(AppLanguage language = AppLanguage::en)
        : GateFileManager([language] { return language; })
    {
    }

    // While one of these is set, the call returns it before reaching the base class, so the tree
    // stays untouched. It holds until the test resets it.
    std::optional<FileError> removeItemError;
    std::optional<FileError> trashItemError;
    std::optional<FileError> enumerateError;
    // Zero means no override; any other value is returned in place of doing the step.
    int unlinkAtErrno = 0;
    int removeDirectoryErrno = 0;
    int unlinkErrno = 0;
    // Called around each attributes read with the path and how many reads of
    // that path came before it.
    std::function<void(const QString& path, int previousReads)> beforeAttributes;
    std::function<void(const QString& path, int previousReads)> afterAttributes;

    void resetReadCounts() { m_reads.clear(); }

    std::expected<void, FileError> removeItem(const QString& path) override
    {
        if (removeItemError)
            return std::unexpected(*removeItemError);
        return GateFileManager::removeItem(path);
    }
    std::expected<void, FileError> trashItem(const QString& path) override
    {
        if (trashItemError)
            return std::unexpected(*trashItemError);
        return GateFileManager::trashItem(path);
    }
    std::expected<FileStamp, FileError> attributesOfItem(const QString& path) override
    {
        // Reads are counted under the cleaned path, so "/a//b" and "/a/b" share one count, and the
        // hooks get that form. The first read reports 0 previous reads.
        const QString key = QDir::cleanPath(path);
        const int previous = m_reads[key]++;
        if (beforeAttributes)
            beforeAttributes(key, previous);
        // A change made in beforeAttributes shows in this result; one made in afterAttributes
        // shows only in a later read.
        auto result = GateFileManager::attributesOfItem(path);
        if (afterAttributes)
            afterAttributes(key, previous);
        return result;
    }
    std::expected<std::vector<WalkEntry>, FileError> enumerate(const QString& path) override
    {
        if (enumerateError)
            return std::unexpected(*enumerateError);
        return GateFileManager::enumerate(path);
    }
    int unlinkAt(int dirFd, const QByteArray& name) override
    {
        return unlinkAtErrno ? unlinkAtErrno : GateFileManager::unlinkAt(dirFd, name);
    }
    int removeDirectory(const QByteArray& path) override
    {
        return removeDirectoryErrno ? removeDirectoryErrno : GateFileManager::removeDirectory(path);
    }
    int unlink(const QByteArray& path) override
    {
        return unlinkErrno ? unlinkErrno : GateFileManager::unlink(path);
    }

private:
    std::map<QString, int> m_reads;
};

// A fresh home, data, runtime and temporary folder for each test, with the
// gate's roots made.
class SafetyGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeDir(support());
        makeDir(temp());
    }

    QString home() const { return m_home.home(); }
    QString support() const { return Gate::productVelmoraSupportRoot(); }
    // The private temporary folder, the default temporary root.
    QString temp() const { return m_home.runtimeDir() + QStringLiteral("/velmora"); }
    QString root() const { return m_home.root(); }
    QString at(const QString& relative) const { return m_home.root() + QLatin1Char('/') + relative; }

    // Members are destroyed in reverse order, so the log handler is taken down first and the home
    // goes last.
    ScopedTestHome m_home;
    ScriptedFileManager m_files;
    GateLog m_log;
};

} // namespace velmora::test
