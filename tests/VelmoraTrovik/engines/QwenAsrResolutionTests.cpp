/*
 * Checks how the speech service picks its Python interpreter and its model folder, using real
 * files in temporary folders and tables of cases. Sources are tried in order of rank, and the
 * tables show which one wins and when a search ends with nothing. Managed runtimes and installed
 * models are played by callbacks, so those parts need no real installation. Cases share a root
 * folder within a test, so each loop gives a case its own names or clears what the last one left.
 */
#include "support/FakeExecutable.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace velmora;
using velmora::test::FakeExecutable;

namespace {

// Returns void because gtest's fatal assertions need that; a failed open ends this helper, not the
// test that called it.
void writeFile(const QString& path, const QByteArray& content)
{
    // QFile does not create missing parent folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

// Builds a weight index that maps made-up tensor names to the given shard files, in order. Two
// shards "a" and "b" give {"weight_map": {"t0": "a", "t1": "b"}}. Names are inserted without JSON
// escaping, so they must hold no quotes or backslashes.
QString indexWith(const QStringList& shards)
{
    QString map;
    for (qsizetype i = 0; i < shards.size(); ++i)
        map += QStringLiteral("%1\"t%2\": \"%3\"")
                   .arg(i ? QStringLiteral(", ") : QString())
                   .arg(i)
                   .arg(shards[i]);
    return QStringLiteral("{\"weight_map\": {%1}}").arg(map);
}

} // namespace

TEST(QwenAsrService, UsableModelDirectoryNeedsRegularWeightFilesInsideIt)
{
    QTemporaryDir root;
    // A file with content outside every model folder, for links and escapes.
    writeFile(root.filePath(QStringLiteral("outside/w.safetensors")), "w");
    const QString outside = root.filePath(QStringLiteral("outside/w.safetensors"));

    struct Case {
        const char* name;
        // Fills a folder that exists and is still empty when the call comes.
        std::function<void(const QString& dir)> make;
        bool usable;
    };
    const auto index = [](const QString& json) {
        // Captures the text by value, because the returned function runs later, in the loop, when
        // the string passed in is gone.
        return [json](const QString& dir) {
            writeFile(dir + QStringLiteral("/model.safetensors.index.json"), json.toUtf8());
        };
    };
    const Case cases[] = {
        { "single weights file of one byte",
            [](const QString& dir) { writeFile(dir + QStringLiteral("/model.safetensors"), "w"); }, true },
        { "empty weights file",
            [](const QString& dir) { writeFile(dir + QStringLiteral("/model.safetensors"), ""); }, false },
        { "weights name is a folder",
            [](const QString& dir) { QDir(dir).mkpath(QStringLiteral("model.safetensors/inner")); }, false },
        { "weights file is a link",
            [&](const QString& dir) { QFile::link(outside, dir + QStringLiteral("/model.safetensors")); },
            false },
        { "index with two present shards",
            [&](const QString& dir) {
                writeFile(dir + QStringLiteral("/a.safetensors"), "a");
                writeFile(dir + QStringLiteral("/b.safetensors"), "b");
                // The first shard is named twice, as real indexes do when one file holds several
                // tensors; a repeat must not make the folder unusable.
                index(indexWith({ QStringLiteral("a.safetensors"), QStringLiteral("b.safetensors"),
                    QStringLiteral("a.safetensors") }))(dir);
            },
            true },
        { "empty weight map", index(QStringLiteral("{\"weight_map\": {}}")), false },
        { "weight map not an object", index(QStringLiteral("{\"weight_map\": [\"a\"]}")), false },
        { "weight map with a number", index(QStringLiteral("{\"weight_map\": {\"t\": 1}}")), false },
        { "index not JSON", index(QStringLiteral("weights")), false },
        { "index without weight map", index(QStringLiteral("{}")), false },
        { "missing shard", index(indexWith({ QStringLiteral("gone.safetensors") })), false },
        { "empty shard",
            [&](const QString& dir) {
                writeFile(dir + QStringLiteral("/a.safetensors"), "");
                index(indexWith({ QStringLiteral("a.safetensors") }))(dir);
            },
            false },
        { "shard in a subfolder",
            [&](const QString& dir) {
                // The shard exists and has content, so only its place below a subfolder can be the
                // reason for refusing it.
                writeFile(dir + QStringLiteral("/sub/a.safetensors"), "a");
                index(indexWith({ QStringLiteral("sub/a.safetensors") }))(dir);
            },
            false },
        { "absolute shard", index(indexWith({ outside })), false },
        { "parent folder as shard", index(indexWith({ QStringLiteral("..") })), false },
        { "shard is a link",
            [&](const QString& dir) {
                // The link's target is a file with content, so the refusal cannot come from a
                // missing or empty shard.
                QFile::link(outside, dir + QStringLiteral("/a.safetensors"));
                index(indexWith({ QStringLiteral("a.safetensors") }))(dir);
            },
            false },
        { "nothing", [](const QString&) {}, false },
    };
    int n = 0;
    for (const Case& c : cases) {
        // A folder of its own for each case, so that weights written by one row cannot make a
        // later row usable.
        const QString dir = root.filePath(QStringLiteral("m%1").arg(n++));
        ASSERT_TRUE(QDir().mkpath(dir));
        c.make(dir);
        EXPECT_EQ(QwenAsrService::isUsableModelDirectory(dir), c.usable) << c.name;
    }
    EXPECT_FALSE(QwenAsrService::isUsableModelDirectory(root.filePath(QStringLiteral("absent"))));
    EXPECT_FALSE(QwenAsrService::isUsableModelDirectory(outside)) << "a file is no folder";
}

TEST(QwenAsrService, PythonIsTheEnvironmentsThenTheManagedRuntimesThenTheHomeVenvs)
{
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString venv = home + QStringLiteral("/venvs/qwen3-asr/bin");
    ASSERT_TRUE(QDir().mkpath(venv));
    const QString fromEnvironment
        = FakeExecutable::write(root.path(), QStringLiteral("env-python"), QString());
    // Present and readable but without an execute bit, which must count the same as no interpreter
    // at all.
    const QString notExecutable = root.filePath(QStringLiteral("plain"));
    writeFile(notExecutable, "#!/bin/sh\n");
    // Nothing is created at this path, yet rows expect it back: the managed runtime's answer is
    // taken as it is, without a look at the disk.
    const QString managed = root.filePath(QStringLiteral("managed/bin/python"));

    // The order matters as well as the content: python is tried before python3, which the row with
    // both of them relies on.
    EXPECT_EQ(QwenAsrService::pythonCandidatePaths(home),
        (QStringList { venv + QStringLiteral("/python"), venv + QStringLiteral("/python3") }));

    struct Case {
        const char* name;
        QString environment;
        std::optional<QString> managedRuntime;
        QStringList venvExecutables; // names made executable in the venv
        std::optional<QString> expected;
    };
    const Case cases[] = {
        { "environment, trimmed", QStringLiteral("  ") + fromEnvironment + QStringLiteral("\n"), managed,
            { QStringLiteral("python") }, fromEnvironment },
        { "environment not executable", notExecutable, managed, { QStringLiteral("python") }, managed },
        { "environment missing", root.filePath(QStringLiteral("absent")), managed, {}, managed },
        { "environment blank", QStringLiteral(" \t"), managed, {}, managed },
        { "no managed runtime", QString(), std::nullopt,
            { QStringLiteral("python"), QStringLiteral("python3") }, venv + QStringLiteral("/python") },
        { "only python3", QString(), std::nullopt, { QStringLiteral("python3") },
            venv + QStringLiteral("/python3") },
        { "nothing", notExecutable, std::nullopt, {}, std::nullopt },
    };
    for (const Case& c : cases) {
        // Removing the files, rather than only rewriting them, also drops the execute bit:
        // truncating an existing file keeps its permissions, and the last case's interpreter would
        // still count.
        QFile::remove(venv + QStringLiteral("/python"));
        QFile::remove(venv + QStringLiteral("/python3"));
        // A venv interpreter that is there but not executable never counts.
        writeFile(venv + QStringLiteral("/python"), "#!/bin/sh\n");
        for (const QString& name : c.venvExecutables) {
            // Takes away the plain python written above, so that the fake one is created as a new
            // file.
            QFile::remove(venv + QLatin1Char('/') + name);
            FakeExecutable::write(venv, name, QString());
        }
        QwenAsrService::PythonSearch search;
        search.environmentValue = c.environment;
        // Holding the case by reference is fine here, since the search is used up within this turn
        // of the loop.
        search.managedRuntimePython = [&c] { return c.managedRuntime; };
        search.home = home;
        EXPECT_EQ(QwenAsrService::resolvePython(search), c.expected) << c.name;
    }
}

TEST(QwenAsrService, ModelIsTheEnvironmentsOnlyWithoutAPreferenceAndNeverAnotherVariant)
{
    QTemporaryDir root;
    // One weights file with a single byte is enough for a folder to be usable.
    const QString usable = root.filePath(QStringLiteral("env-model"));
    writeFile(usable + QStringLiteral("/model.safetensors"), "w");
    const QString unusable = root.filePath(QStringLiteral("empty-model"));
    ASSERT_TRUE(QDir().mkpath(unusable));

    struct Case {
        const char* name;
        std::optional<QwenAsrModelVariant> preferred;
        std::optional<QString> storedVariant;
        std::optional<QString> environmentModel;
        // Variants that the lookup callback will report as present; it has nothing to do with
        // folders on the disk.
        std::set<QwenAsrModelVariant> installed;
        std::optional<QwenAsrModelResolveResult> expected;
    };
    const auto at = [](QwenAsrModelVariant v) { return QStringLiteral("/models/") + toString(v); };
    // The path is moved into the result, and the last field is empty in every result expected
    // here.
    const auto result = [](QString path, QwenAsrModelVariant v) {
        return std::optional(QwenAsrModelResolveResult { std::move(path), v, std::nullopt });
    };
    using V = QwenAsrModelVariant;
    // In the first row the model path is trimmed and the variant comes from the stored "INT4",
    // read as q4, although no variant is installed. The last two rows have a usable environment
    // model too, but a preference shuts it out even when the preferred variant is missing.
    const Case cases[] = {
        { "usable environment model, variant from the defaults", std::nullopt, QStringLiteral("INT4"),
            QStringLiteral(" ") + usable + QStringLiteral("\n"), {}, result(usable, V::q4) },
        { "unusable environment model falls to the stored variant", std::nullopt, QStringLiteral("b06q4"),
            unusable, { V::b06q4 }, result(at(V::b06q4), V::b06q4) },
        { "nothing stored reads as full", std::nullopt, std::nullopt, std::nullopt, { V::full, V::q4 },
            result(at(V::full), V::full) },
        { "unknown stored text reads as full", std::nullopt, QStringLiteral("huge"), std::nullopt,
            { V::full }, result(at(V::full), V::full) },
        { "stored variant missing: no other variant instead", std::nullopt, QStringLiteral("q4"),
            std::nullopt, { V::full, V::b06q4 }, std::nullopt },
        { "preferred ignores a usable environment model", V::b06q4, QStringLiteral("q4"), usable,
            { V::b06q4 }, result(at(V::b06q4), V::b06q4) },
        { "preferred missing", V::q4, QStringLiteral("full"), usable, { V::full }, std::nullopt },
    };
    int n = 0;
    for (const Case& c : cases) {
        // A fresh defaults file for each case keeps a stored variant from reaching the next row,
        // where an absent value has its own meaning.
        UserDefaults defaults(root.filePath(QStringLiteral("defaults-%1.json").arg(n++)), Clock::system());
        if (c.storedVariant) {
            ASSERT_TRUE(defaults.set(QStringLiteral("longSessionQwenModelVariant"), *c.storedVariant));
        }
        // The unrelated variable holds a usable folder, so reading the wrong name would show up as
        // a wrong result.
        QMap<QString, QString> environment { { QStringLiteral("OTHER"), usable } };
        if (c.environmentModel)
            environment.insert(QStringLiteral("VELMORA_QWEN_MODEL"), *c.environmentModel);
        // Records each lookup, so that a search that quietly tries other variants is caught even
        // if its result happens to be right.
        std::vector<QwenAsrModelVariant> asked;
        const auto pathFor = [&](QwenAsrModelVariant v) -> std::optional<QString> {
            asked.push_back(v);
            return c.installed.contains(v) ? std::optional(at(v)) : std::nullopt;
        };
        EXPECT_EQ(QwenAsrService::resolveModel(c.preferred, defaults, environment, pathFor), c.expected)
            << c.name;
        EXPECT_LE(asked.size(), 1u) << c.name << ": one variant is looked up at most";
    }
}

TEST(QwenAsrService, FirstUsablePathLooksInTheHomeModelsFolder)
{
    // The test process runs with a throwaway home.
    const QString folder = QDir::homePath() + QStringLiteral("/models/Qwen3-ASR-0.6B-MLX-4bit");
    writeFile(folder + QStringLiteral("/model.safetensors"), "w");
    EXPECT_EQ(QwenAsrService::firstUsablePath(QwenAsrModelVariant::b06q4), folder);
    // Only the b06q4 folder was made, so another variant must come back empty instead of borrowing
    // it.
    EXPECT_EQ(QwenAsrService::firstUsablePath(QwenAsrModelVariant::q4), std::nullopt);
    // This folder lies in the process's home and not in a temporary folder, so it must be removed
    // by hand; the checks above do not end the test when they fail, so this still runs.
    QDir(folder).removeRecursively();
}
