// Every file of each target's corpus (the seeds and every input a fuzzer
// found faulty) goes through its target again, so what was mended stays
// mended.

#include "fuzz/FuzzTarget.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::fuzz {
namespace {

// Sorted, so the order of the test instances does not depend on the order in which targets() holds
// them.
std::vector<std::string> targetNames()
{
    std::vector<std::string> names;
    for (const Target& target : targets())
        names.emplace_back(target.name);
    std::sort(names.begin(), names.end());
    return names;
}

class FuzzCorpusReplay : public ::testing::TestWithParam<std::string> { };

TEST_P(FuzzCorpusReplay, everyCorpusFileHoldsItsTargetsProperties)
{
    // The iterators come from separate calls, so targets() must give the same container each time.
    const auto found = std::find_if(
        targets().begin(), targets().end(), [&](const Target& target) { return GetParam() == target.name; });
    ASSERT_NE(found, targets().end());
    const QDir corpus(QStringLiteral(VELMORA_FUZZ_CORPUS_DIR "/") + QString::fromStdString(GetParam()));
    const QStringList files = corpus.entryList(QDir::Files, QDir::Name);
    // A missing folder also lists no files, so a wrong path fails here instead of passing with
    // nothing replayed.
    ASSERT_FALSE(files.isEmpty()) << "no corpus in " << corpus.path().toStdString();
    for (const QString& name : files) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray input = file.readAll();
        try {
            found->run(input);
        } catch (const PropertyViolation& violation) {
            ADD_FAILURE() << name.toStdString() << ": " << violation.what();
        }
    }
}

// The target's name becomes the test's suffix, so it must be unique and valid in a GoogleTest
// name.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpusReplay, ::testing::ValuesIn(targetNames()),
    [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
} // namespace velmora::fuzz
