#pragma once

#include <QByteArrayView>
#include <QString>

#include <stdexcept>
#include <vector>

// One fuzz target per reader of outside input: a function that hands the
// input to the production code the way the application does and checks what
// must hold of the result. The same targets run under the fuzzer (one
// executable each, FuzzMain.cpp) and in the test suite, which replays every
// file of tests/fuzz/corpus/<target>/ through its target.
namespace velmora::fuzz {

using Harness = void (*)(QByteArrayView input);

// What a target needs from the process besides the input.
enum class Needs {
    nothing,
    // Objects that live on the main thread: a core application.
    coreApplication,
    // Fonts, images and text documents: a GUI application (offscreen).
    guiApplication,
};

struct Target {
    const char* name;
    Harness run;
    Needs needs;
};

// Every target linked into this executable, in no particular order.
std::vector<Target>& targets();

struct Registration {
    Registration(const char* name, Harness run, Needs needs = Needs::nothing);
};

// A property of a reader's result that did not hold for an input.
struct PropertyViolation : std::logic_error {
    using std::logic_error::logic_error;
};

// Throws PropertyViolation naming `what` when `condition` is false; under
// the fuzzer the uncaught exception aborts, which the fuzzer records.
void require(bool condition, const char* what);

// User-perceived characters (grapheme clusters) of a text.
qsizetype characterCount(const QString& text);

// A path in a folder of the process's own that goes with the process.
QString scratchPath(const QString& name);

// The input as text the way the application reads a file it did not write:
// none unless it is valid UTF-8.
bool decodeUtf8(QByteArrayView input, QString& text);

} // namespace velmora::fuzz

// Defines and registers the target `name`; the body sees `input`.
#define VELMORA_FUZZ_TARGET(name, ...)                                                                       \
    static void velmoraFuzz_##name(QByteArrayView input);                                                    \
    static const ::velmora::fuzz::Registration velmoraFuzzRegistration_##name(                               \
        #name, velmoraFuzz_##name __VA_OPT__(, ) __VA_ARGS__);                                               \
    static void velmoraFuzz_##name(QByteArrayView input)
