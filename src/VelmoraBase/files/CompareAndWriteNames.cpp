// The names a checked replace gives the files it leaves beside its target
// (the swapped-out file, its note, a recovered copy), a content's revision,
// and what its errors say.

#include "VelmoraBase/files/CompareAndWrite.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/files/PosixFile.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>

namespace velmora {

namespace {

// The longest name a folder entry takes, in bytes.
constexpr int kNameMaxBytes = 255;
// These names live on disk between runs, so respelling one would leave files from an earlier crash
// unrecognised. Each long prefix is its suffix plus a hyphen, and the recognisers below test the
// prefix first.
const QString kSwappedOutSuffix = QStringLiteral(".velmora-swapped");
const QString kLongSwappedOutPrefix = QStringLiteral(".velmora-swapped-");
const QString kNoteSuffix = QStringLiteral(".velmora-swap-note");
const QString kLongNotePrefix = QStringLiteral(".velmora-swap-note-");
// A 64-bit number in hex. saveToken pads to this width and targetOfTokenForm cuts by it, so both
// must agree.
constexpr qsizetype kSaveTokenLength = 16;

} // namespace

// An empty file is not an absent one: it has a value, so it fails `absent` and matches `bytes`
// with an empty value.
bool ExpectedContent::matches(const std::optional<QByteArray>& current) const
{
    switch (kind) {
    case Kind::absent:
        return !current.has_value();
    case Kind::bytes:
        return current.has_value() && *current == value;
    case Kind::revision:
        // `value` holds the hex digest as text here, compared byte for byte, so it must be
        // lowercase as revision() writes it.
        return current.has_value() && CompareAndWrite::revision(*current).toLatin1() == value;
    }
    return false;
}

// A file error keeps its own domain, as errorCode keeps its own code. Read the two together, since
// a file error's code may equal one of the codes used here.
QString errorDomain(const CompareAndWriteError& error)
{
    if (error.kind == CompareAndWriteError::Kind::file)
        return errorDomain(error.file);
    return QStringLiteral("Velmora.CompareAndWrite");
}

int errorCode(const CompareAndWriteError& error)
{
    switch (error.kind) {
    case CompareAndWriteError::Kind::conflict:
        return 1;
    case CompareAndWriteError::Kind::readBackMismatch:
        return 2;
    case CompareAndWriteError::Kind::file:
        return errorCode(error.file);
    case CompareAndWriteError::Kind::moved:
        return 3;
    }
    return 0;
}

QString errorMessage(const CompareAndWriteError& error, AppLanguage language)
{
    switch (error.kind) {
    case CompareAndWriteError::Kind::conflict:
        return localizedLiteral(language, "文件已被其他程序修改，本次没有写入。",
            "檔案已被其他程式修改，本次沒有寫入。",
            "The file was changed by another program, so it was not written.");
    case CompareAndWriteError::Kind::readBackMismatch:
        return localizedLiteral(language, "写入后读回的内容与写入的不一致。",
            "寫入後讀回的內容與寫入的不一致。", "The file did not read back as it was written.");
    case CompareAndWriteError::Kind::file:
        return errorMessage(error.file, language);
    case CompareAndWriteError::Kind::moved:
        return localizedLiteral(language, "文件在写入时被其他程序移走了。", "檔案在寫入時被其他程式移走了。",
            "Another program moved the file away while it was being written.");
    }
    return {};
}

// SHA-256 as 64 lowercase hex characters. Empty content has a digest too, so a revision is never
// an empty string. It holds no space, which lets WriteNote join two of them with one.
QString CompareAndWrite::revision(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

namespace {

// A save's own token: 16 lowercase hex digits.
bool isSaveToken(QStringView text)
{
    return text.size() == kSaveTokenLength
        && std::ranges::all_of(
            text, [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

// ".<target><suffix>.<token>": the target, or nothing for another name.
std::optional<QString> targetOfTokenForm(const QString& name, const QString& suffix)
{
    // The length of everything after the target: 16 + 1 + 16 = 33 for the swapped-out suffix.
    const qsizetype tail = suffix.size() + 1 + kSaveTokenLength;
    // The size test comes before the cuts and demands at least one character of target between the
    // leading dot and the suffix.
    if (!name.startsWith(QLatin1Char('.')) || name.size() <= tail + 1
        || !isSaveToken(QStringView(name).right(kSaveTokenLength))
        || QStringView(name).mid(name.size() - tail, suffix.size() + 1) != suffix + QLatin1Char('.'))
        return std::nullopt;
    // ".a.txt.velmora-swapped.0123456789abcdef" has 39 characters, so 39 - 1 - 33 = 5 are taken
    // from index 1: "a.txt".
    return name.mid(1, name.size() - 1 - tail);
}

// The long form's digest of the target's name.
QString longDigest(const QString& targetName)
{
    // Half of the SHA-256 digest, 32 hex digits, taken over the encoded name, so the same target
    // gives the same digest in every run.
    return QString::fromLatin1(
        QCryptographicHash::hash(PosixFile::encode(targetName), QCryptographicHash::Sha256).toHex().left(32));
}

} // namespace

QString CompareAndWrite::saveToken()
{
    // Small numbers are padded on the left, 0x2a becoming "000000000000002a"; an unpadded token
    // would fail isSaveToken and its file would not be recognised.
    return QString::number(QRandomGenerator::system()->generate64(), 16)
        .rightJustified(kSaveTokenLength, u'0');
}

QString CompareAndWrite::swappedOutName(const QString& targetName, const QString& token)
{
    const QString ownPart = token.isEmpty() ? QString() : QLatin1Char('.') + token;
    const QString name = QLatin1Char('.') + targetName + kSwappedOutSuffix + ownPart;
    // The limit counts encoded bytes, not QString characters. An ASCII target fits up to 238 bytes
    // without a token (1 + 238 + 16 = 255), and up to 221 with one, which adds 17.
    if (PosixFile::encode(name).size() <= kNameMaxBytes)
        return name;
    // A long target name would push it past the name limit.
    return kLongSwappedOutPrefix + longDigest(targetName)
        + (token.isEmpty() ? QString() : QLatin1Char('-') + token);
}

bool CompareAndWrite::isSwappedOutName(const QString& name)
{
    // After the prefix anything non-empty is accepted; the digest and token are not checked.
    if (name.startsWith(kLongSwappedOutPrefix))
        return name.size() > kLongSwappedOutPrefix.size();
    if (targetOfTokenForm(name, kSwappedOutSuffix))
        return true;
    // The form without a token. The size test refuses a bare "." plus suffix, which names no
    // target.
    return name.startsWith(QLatin1Char('.')) && name.endsWith(kSwappedOutSuffix)
        && name.size() > kSwappedOutSuffix.size() + 1;
}

std::optional<QString> CompareAndWrite::targetOfSwappedOut(const QString& name)
{
    // The long form holds only a digest, from which the target's name cannot be read back.
    if (!isSwappedOutName(name) || name.startsWith(kLongSwappedOutPrefix))
        return std::nullopt;
    if (auto target = targetOfTokenForm(name, kSwappedOutSuffix))
        return target;
    return name.mid(1, name.size() - 1 - kSwappedOutSuffix.size());
}

QString CompareAndWrite::swapNoteName(const QString& targetName, const QString& token)
{
    const QString ownPart = token.isEmpty() ? QString() : QLatin1Char('.') + token;
    const QString name = QLatin1Char('.') + targetName + kNoteSuffix + ownPart;
    if (PosixFile::encode(name).size() <= kNameMaxBytes)
        return name;
    // The same digest as the long swapped-out name, so each finds the other.
    return kLongNotePrefix + swappedOutName(targetName, token).mid(kLongSwappedOutPrefix.size());
}

bool CompareAndWrite::isSwapNoteName(const QString& name)
{
    if (name.startsWith(kLongNotePrefix))
        return name.size() > kLongNotePrefix.size();
    if (targetOfTokenForm(name, kNoteSuffix))
        return true;
    return name.startsWith(QLatin1Char('.')) && name.endsWith(kNoteSuffix)
        && name.size() > kNoteSuffix.size() + 1;
}

QString CompareAndWrite::swappedOutNameOfNote(const QString& noteName)
{
    // Digest and token are carried over as they stand, so the pair is found without knowing the
    // target.
    if (noteName.startsWith(kLongNotePrefix))
        return kLongSwappedOutPrefix + noteName.mid(kLongNotePrefix.size());
    if (const auto target = targetOfTokenForm(noteName, kNoteSuffix))
        return swappedOutName(*target, noteName.right(kSaveTokenLength));
    // Cuts the suffix's length without looking at it, so the name must be one isSwapNoteName
    // accepts.
    return noteName.left(noteName.size() - kNoteSuffix.size()) + kSwappedOutSuffix;
}

QString CompareAndWrite::swapNoteNameOf(const QString& swappedName)
{
    if (swappedName.startsWith(kLongSwappedOutPrefix))
        return kLongNotePrefix + swappedName.mid(kLongSwappedOutPrefix.size());
    if (const auto target = targetOfTokenForm(swappedName, kSwappedOutSuffix))
        return swapNoteName(*target, swappedName.right(kSaveTokenLength));
    return swappedName.left(swappedName.size() - kSwappedOutSuffix.size()) + kNoteSuffix;
}

QString CompareAndWrite::recoveredCopyName(const QString& targetName, int number)
{
    // Only the last dot counts, and not one at index 0: "a.tar.gz" gives "a.tar (recovered).gz",
    // while ".profile" has no extension and gives ".profile (recovered)".
    const qsizetype dot = targetName.lastIndexOf(QLatin1Char('.'));
    const bool hasExtension = dot > 0;
    const QString stem = hasExtension ? targetName.left(dot) : targetName;
    const QString extension = hasExtension ? targetName.mid(dot) : QString();
    // Numbers up to 1 share the plain label, so a caller trying one name after another gets a new
    // one from 2 on: "a (recovered 2).txt".
    const QString label
        = number <= 1 ? QStringLiteral(" (recovered)") : QStringLiteral(" (recovered %1)").arg(number);
    return stem + label + extension;
}

} // namespace velmora
