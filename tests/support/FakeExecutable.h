#pragma once

#include <QString>

namespace velmora::test {

// Small /bin/sh scripts that stand in for the programs Velmora runs
// (whisper-cli, ollama, ...), so tests control what "the program" prints,
// how it exits and how long it takes.
class FakeExecutable {
public:
    // Writes "#!/bin/sh" and `body` to `directory`/`name`, mode 0755, and
    // returns the absolute path; an empty string (and a test failure) when
    // the file cannot be written.
    static QString write(const QString& directory, const QString& name, const QString& body);
};

} // namespace velmora::test
