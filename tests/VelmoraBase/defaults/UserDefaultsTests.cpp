/*
 * Checks a settings store kept in one JSON file, together with the codec that turns values into
 * that file and back. The fixture supplies a temporary folder and a stopped clock, and its open()
 * makes a new store on the same path, which plays the part of the next launch. A set saves at
 * once, and a read takes the stored value first and the registered default after it. Change
 * signals wait for the event loop, so tests run processEvents before they look at a ChangeLog.
 * Several tests write the file by hand to see what a store reads from it and what a later save
 * leaves in place.
 */
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/defaults/UserDefaultsCodec.h"
#include "support/FakeClock.h"
#include "support/UnprivilegedRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace velmora;

namespace {

// A file that is missing or cannot be opened reads as empty bytes, just like an empty file, so
// tests for which the difference matters also check that the file exists.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Returns void because ASSERT_TRUE needs it; a failure leaves this helper and not the test that
// called it. The file is closed on return, so a store opened next sees the bytes.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The text without white space, so that an indented file and a compact
// expectation compare.
QByteArray squeezed(const QByteArray& bytes)
{
    // Spaces inside strings go too, so an expectation holding one has to be squeezed as well:
    // "next Tuesday" becomes "nextTuesday" on both sides.
    QByteArray out;
    for (char c : bytes) {
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            out.append(c);
    }
    return out;
}

// Gives 0 when the path cannot be examined, which equals none of the modes expected here.
mode_t modeOf(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // Drops the file type bits and keeps the permissions with the set-id and sticky bits, so that
    // the result compares with values such as 0600.
    return st.st_mode & 07777;
}

// Collects the change signals of one store, with the thread they came on.
struct ChangeLog {
    std::vector<QString> keys;
    int anyKey = 0;
    // Filled by both signals, so it can hold more entries than keys.
    std::vector<QThread*> threads;

    // Connected without a receiver object, so the lambdas run directly on the thread that emits,
    // which is what makes the recorded thread meaningful. They capture this, so the log has to
    // stay where it was made.
    explicit ChangeLog(UserDefaults& defaults)
    {
        QObject::connect(&defaults, &UserDefaults::valueChanged, [this](const QString& key) {
            keys.push_back(key);
            threads.push_back(QThread::currentThread());
        });
        QObject::connect(&defaults, &UserDefaults::changed, [this] {
            ++anyKey;
            threads.push_back(QThread::currentThread());
        });
    }
    // Forgets what has arrived so that one test can check a second burst on its own.
    void clear()
    {
        keys.clear();
        anyKey = 0;
        threads.clear();
    }
};

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("defaults.json"));
    }

    // Reads the file anew at each call. Stores opened side by side share the path but not their
    // values in memory.
    std::unique_ptr<UserDefaults> open() { return std::make_unique<UserDefaults>(m_path, m_clock); }
    QByteArray fileBytes() const { return readBytes(m_path); }
    // Hidden files are listed too, so that a temporary file left behind by a save would show up.
    QStringList folderEntries() const
    {
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir m_dir;
    QString m_path;
    // The time stands still, which fixes the name of a file set aside: it ends in
    // 20260102T030405000Z.
    test::FakeClock m_clock { QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC) };
};

} // namespace

TEST_F(UserDefaultsTest, RegisteredDefaultsAreReadButNeverWritten)
{
    auto defaults = open();
    ASSERT_TRUE(defaults->registerDefaults({ { "structureSkipBelowChars", 24 },
        { "deliveryEngine", "registeredEngineValue" }, { "recordingShortcutV2", QByteArray() } }));
    EXPECT_EQ(defaults->integer("structureSkipBelowChars"), 24);
    EXPECT_EQ(defaults->string("deliveryEngine"), "registeredEngineValue");
    // The result is an optional, so this also shows that a registered empty blob counts as
    // present; a missing value would not compare equal.
    EXPECT_EQ(defaults->data("recordingShortcutV2"), QByteArray());

    // Setting an unrelated key saves the whole store, which is the moment when registered values
    // could slip into the file.
    ASSERT_TRUE(defaults->set("structureCloudModel", "m1"));
    const QByteArray bytes = fileBytes();
    EXPECT_TRUE(bytes.contains("structureCloudModel"));
    EXPECT_FALSE(bytes.contains("structureSkipBelowChars"));
    EXPECT_FALSE(bytes.contains("registeredEngineValue"));
    EXPECT_FALSE(bytes.contains("recordingShortcutV2"));

    // Writing the registered value stores it for real; removing it makes the
    // key unstored again.
    ASSERT_TRUE(defaults->set("deliveryEngine", "registeredEngineValue"));
    EXPECT_TRUE(fileBytes().contains("registeredEngineValue"));
    ASSERT_TRUE(defaults->remove("deliveryEngine"));
    EXPECT_FALSE(fileBytes().contains("registeredEngineValue"));

    // A new process sees only what was stored.
    auto reopened = open();
    // Nothing is registered in this store, so a key that had lived on its default alone is absent.
    EXPECT_EQ(reopened->object("structureSkipBelowChars"), std::nullopt);
    EXPECT_EQ(reopened->object("deliveryEngine"), std::nullopt);
    EXPECT_EQ(reopened->string("structureCloudModel"), "m1");
}

TEST_F(UserDefaultsTest, RemoveShowsTheRegisteredDefaultAgain)
{
    auto defaults = open();
    ASSERT_TRUE(defaults->registerDefaults({ { "silenceTimeout", "30" } }));
    ASSERT_TRUE(defaults->set("silenceTimeout", "off"));
    EXPECT_EQ(defaults->string("silenceTimeout"), "off");
    ASSERT_TRUE(defaults->remove("silenceTimeout"));
    EXPECT_EQ(defaults->string("silenceTimeout"), "30");

    // A later registration replaces the fallback, never a stored value.
    ASSERT_TRUE(defaults->set("silenceTimeout", "45"));
    ASSERT_TRUE(defaults->registerDefaults({ { "silenceTimeout", "60" } }));
    EXPECT_EQ(defaults->string("silenceTimeout"), "45");
    // With 45 gone, the read falls through to 60, the later registration, and not to the first
    // one's 30.
    ASSERT_TRUE(defaults->set("silenceTimeout", QVariant())); // invalid value removes
    EXPECT_EQ(defaults->string("silenceTimeout"), "60");
}

TEST_F(UserDefaultsTest, EmptyValuesArePresentAndAbsentKeysAreNot)
{
    struct Case {
        const char* key;
        QVariant value;
    };
    const Case cases[] = {
        { "emptyString", QString("") },
        { "emptyArray", QVariantList() },
        { "emptyData", QByteArray() },
        { "emptyDictionary", QVariantMap() },
    };
    {
        // The inner scope ends this store before the next one is opened, so the values below come
        // from the file.
        auto defaults = open();
        for (const auto& c : cases)
            ASSERT_TRUE(defaults->set(c.key, c.value)) << c.key;
    }
    auto defaults = open();
    for (const auto& c : cases)
        EXPECT_TRUE(defaults->object(c.key).has_value()) << c.key;
    // Qt treats null and empty strings as equal, so this line shows that the value is present and
    // has no characters, not which of the two it is.
    EXPECT_EQ(defaults->string("emptyString"), QString());
    EXPECT_EQ(defaults->array("emptyArray"), QVariantList());
    EXPECT_EQ(defaults->data("emptyData"), QByteArray());
    EXPECT_EQ(defaults->dictionary("emptyDictionary"), QVariantMap());

    EXPECT_EQ(defaults->object("absent"), std::nullopt);
    EXPECT_EQ(defaults->string("absent"), std::nullopt);
    EXPECT_EQ(defaults->array("absent"), std::nullopt);
    EXPECT_EQ(defaults->data("absent"), std::nullopt);
    EXPECT_EQ(defaults->dictionary("absent"), std::nullopt);
    EXPECT_EQ(defaults->date("absent"), std::nullopt);
    // These three reads have no way to say absent: false, 0 and 0.0 may equally be stored values,
    // and telling them apart takes object().
    EXPECT_FALSE(defaults->boolValue("absent"));
    EXPECT_EQ(defaults->integer("absent"), 0);
    EXPECT_EQ(defaults->doubleValue("absent"), 0.0);
}

TEST_F(UserDefaultsTest, TypedReadsConvertStoredValues)
{
    // One stored value and what the four typed reads make of it. Doubles are cut towards zero for
    // integers, so -3.99 gives -3, and are held at the 64-bit limits, so 1e30 gives kMax. Any
    // non-zero number is true, so 0.5 is true although its integer is 0. Text that is a number
    // converts like one, even with spaces around it; words such as YES count for the boolean read
    // alone.
    struct Case {
        QVariant stored;
        bool asBool;
        qint64 asInteger;
        double asDouble;
        // nullopt stands for types that have no text form, such as blobs, lists, dictionaries and
        // dates; numbers and booleans do have one.
        std::optional<QString> asString;
    };
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    const Case cases[] = {
        { true, true, 1, 1.0, "1" },
        { false, false, 0, 0.0, "0" },
        { qint64(0), false, 0, 0.0, "0" },
        { qint64(-7), true, -7, -7.0, "-7" },
        { 3.99, true, 3, 3.99, "3.99" },
        { -3.99, true, -3, -3.99, "-3.99" },
        { 0.5, true, 0, 0.5, "0.5" },
        { 90.0, true, 90, 90.0, "90" },
        { 1e30, true, kMax, 1e30, "1e+30" },
        { -1e30, true, kMin, -1e30, "-1e+30" },
        { QString("true"), true, 0, 0.0, "true" },
        { QString("YES"), true, 0, 0.0, "YES" },
        { QString("no"), false, 0, 0.0, "no" },
        { QString("FALSE"), false, 0, 0.0, "FALSE" },
        { QString("1"), true, 1, 1.0, "1" },
        { QString("0"), false, 0, 0.0, "0" },
        { QString(" 42 "), true, 42, 42.0, " 42 " },
        { QString("2.5"), true, 2, 2.5, "2.5" },
        { QString("-9223372036854775808"), true, kMin, -9223372036854775808.0, "-9223372036854775808" },
        { QString("abc"), false, 0, 0.0, "abc" },
        { QString(""), false, 0, 0.0, "" },
        { QByteArray("1"), false, 0, 0.0, std::nullopt },
        { QVariantList { 1 }, false, 0, 0.0, std::nullopt },
        { QVariantMap { { "a", 1 } }, false, 0, 0.0, std::nullopt },
        { QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC), false, 0, 0.0, std::nullopt },
    };
    auto defaults = open();
    for (const auto& c : cases) {
        const QString label = c.stored.typeName() + QStringLiteral(" ") + c.stored.toString();
        // The same key takes one type after another, so a stored value's type does not bind what
        // may be set next.
        ASSERT_TRUE(defaults->set("k", c.stored)) << qPrintable(label);
        EXPECT_EQ(defaults->boolValue("k"), c.asBool) << qPrintable(label);
        EXPECT_EQ(defaults->integer("k"), c.asInteger) << qPrintable(label);
        EXPECT_DOUBLE_EQ(defaults->doubleValue("k"), c.asDouble) << qPrintable(label);
        EXPECT_EQ(defaults->string("k"), c.asString) << qPrintable(label);
    }

    // Blobs, lists, dictionaries and dates are only read as themselves.
    ASSERT_TRUE(defaults->set("k", QString("AAEC")));
    // The text happens to be valid base64, which must not be enough to read it as a blob.
    EXPECT_EQ(defaults->data("k"), std::nullopt);
    EXPECT_EQ(defaults->array("k"), std::nullopt);
    EXPECT_EQ(defaults->dictionary("k"), std::nullopt);
    EXPECT_EQ(defaults->date("k"), std::nullopt);
    ASSERT_TRUE(defaults->set("k", QStringList { "a", "b" }));
    EXPECT_EQ(defaults->array("k"), (QVariantList { "a", "b" }));
    // A QStringList is stored as a general list, so its original type does not come back.
    EXPECT_EQ(defaults->object("k")->typeId(), QMetaType::QVariantList);
    EXPECT_EQ(defaults->data("k"), std::nullopt);
}

TEST_F(UserDefaultsTest, EveryTypeRoundTripsExactlyThroughTheFile)
{
    // Holds each byte value once, including zero and bytes that are not valid UTF-8, which JSON
    // text could not carry as they are.
    QByteArray allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes.append(char(i));
    const QDateTime withMs(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    // The same instant as withMs, 13:06:07.089 at +08:00 being 05:06:07.089 UTC. The offset is not
    // kept, hence the expectation in UTC.
    const QDateTime withOffset(QDate(2026, 3, 4), QTime(13, 6, 7, 89), QTimeZone(8 * 3600));
    // From here on a double no longer holds every integer: 2^53 + 1 would turn into 2^53 if it
    // passed through one.
    constexpr qint64 k53 = qint64(1) << 53;

    struct Case {
        const char* key;
        QVariant value;
        QVariant expected; // what reads back; invalid means `value` itself
    };
    // The dictionaries with keys such as $data and $int64 look like the marks the file uses for
    // typed values. They have to come back as plain dictionaries, not as a blob or a number.
    const Case cases[] = {
        { "true", true, {} },
        { "false", false, {} },
        { "zero", qint64(0), {} },
        { "int32", int(-5), qint64(-5) },
        { "int64Max", std::numeric_limits<qint64>::max(), {} },
        { "int64Min", std::numeric_limits<qint64>::min(), {} },
        { "above2^53", k53 + 1, {} },
        { "below-2^53", -k53 - 1, {} },
        { "fraction", 0.1, {} },
        { "wholeDouble", 90.0, {} },
        { "negativeZero", -0.0, {} },
        { "hugeDouble", 1e300, {} },
        { "tinyDouble", 5e-324, {} },
        { "infinity", std::numeric_limits<double>::infinity(), {} },
        { "nan", std::numeric_limits<double>::quiet_NaN(), {} },
        { "float", 0.25f, 0.25 },
        { "text", QString::fromUtf8("会议 \"quoted\"\n\ttab \\ {\"$data\":\"x\"} 😀"), {} },
        { "emptyText", QString(""), {} },
        { "binary", allBytes, {} },
        { "date", withMs, {} },
        { "dateWithOffset", withOffset, withOffset.toUTC() },
        { "nested",
            QVariantList { qint64(1), 1.5, "a", QVariantList { true },
                QVariantMap { { "blob", QByteArray("\x00\xff", 2) } } },
            {} },
        { "dollarKeys", QVariantMap { { "$data", "not a tag" } }, {} },
        { "dollarKeysMixed", QVariantMap { { "$date", qint64(1) }, { "plain", 2.0 } }, {} },
        { "wrapTagInside", QVariantMap { { "$dict", QVariantMap { { "$int64", "7" } } } }, {} },
    };

    {
        auto writer = open();
        for (const auto& c : cases)
            ASSERT_TRUE(writer->set(c.key, c.value)) << c.key;
    }
    auto reader = open();
    for (const auto& c : cases) {
        // Compared in stored form, since the store widens what it takes: int(-5) becomes a 64-bit
        // integer and 0.25f a double.
        const auto expected = UserDefaultsCodec::normalized(c.expected.isValid() ? c.expected : c.value);
        ASSERT_TRUE(expected.has_value()) << c.key;
        const auto actual = reader->object(c.key);
        ASSERT_TRUE(actual.has_value()) << c.key;
        EXPECT_EQ(actual->typeId(), expected->typeId()) << c.key;
        EXPECT_TRUE(UserDefaultsCodec::sameValue(*actual, *expected))
            << c.key << ": " << qPrintable(actual->toString());
    }
    EXPECT_EQ(reader->date("date")->time().msec(), 89);
    EXPECT_EQ(reader->date("dateWithOffset")->timeSpec(), Qt::UTC);
    // 0.0 and -0.0 compare equal, so the sign has to be asked for by itself.
    EXPECT_TRUE(std::signbit(reader->doubleValue("negativeZero")));
}

// Each number a double cannot hold or a writer would reshape is kept by its
// text; reading and writing still go over the file a fixed number of times
// however many such numbers it holds.
TEST(UserDefaultsCodec, ReadingAndWritingScanTheFileAFixedNumberOfTimesWhateverItsNumbers)
{
    // Builds a file with count unusual numbers in each of four places, decodes it, changes one
    // value and encodes it again. The result is the number of bytes scanned for each byte read or
    // written, which stays level as long as the work grows with the file's size alone.
    const auto scannedPerByte = [](int count) {
        QByteArray bytes = R"({"version": 1, "odd": [)";
        for (int i = 0; i < count; ++i)
            bytes += (i ? ", " : "") + QByteArray("-1e999");
        bytes += R"(], "values": {"list": [)";
        for (int i = 0; i < count; ++i)
            bytes += (i ? ", " : "") + QByteArray("18446744073709551615");
        bytes += "]";
        for (int i = 0; i < count; ++i) {
            bytes += ", \"huge" + QByteArray::number(i) + "\": 1e999";
            bytes += ", \"fraction" + QByteArray::number(i) + "\": 0.1000000000000000000000000000000001";
        }
        bytes += "}}";
        // bytesScanned is a running total, so the work done here is the difference between two
        // readings.
        const qint64 before = UserDefaultsCodec::bytesScanned();
        auto decoded = UserDefaultsCodec::decodeFile(bytes);
        EXPECT_TRUE(decoded.has_value());
        // An ASSERT cannot be used in a lambda that returns a value. The 0.0 fails the lower bound
        // checked at the end.
        if (!decoded)
            return 0.0;
        // Counts the huge entries alone: 1e999 fits no double, so they are kept as text, while the
        // list and the fractions can be read.
        EXPECT_EQ(decoded->kept.values.size(), count);
        // Gives one fraction a new value, so its old text has to vanish while the other count - 1
        // stay.
        decoded->values.insert("fraction0", 0.5);
        const QByteArray written = UserDefaultsCodec::encodeFile(decoded->values, decoded->kept);
        const qint64 scanned = UserDefaultsCodec::bytesScanned() - before;
        // Every number but the changed one is in the written file as it was.
        const QByteArray text = squeezed(written);
        EXPECT_EQ(text.count("0.1000000000000000000000000000000001"), count - 1);
        EXPECT_EQ(text.count("18446744073709551615"), count);
        // The colon picks out the huge entries, since the numbers in the odd list follow a bracket
        // or a comma and carry a minus sign.
        EXPECT_EQ(text.count(":1e999"), count);
        EXPECT_EQ(text.count("-1e999"), count);
        return double(scanned) / double(bytes.size() + written.size());
    };
    const double small = scannedPerByte(500);
    // Eight times as many numbers as before. If each number caused another pass over the file, the
    // ratio would grow about eightfold instead of staying within a tenth.
    const double large = scannedPerByte(4000);
    // Shows that the counter moves at all, without which the upper bounds would prove nothing.
    EXPECT_GT(small, 1.0);
    EXPECT_LT(small, 6.0);
    EXPECT_LT(large, small * 1.1) << small << " " << large;
}

// The comparison decides whether a set counts as a change, so it must not merge values that the
// file keeps apart, such as 1 and 1.0, and must let nan equal itself.
TEST(UserDefaultsCodec, SameValueIsStrictAboutTypesAndNumbers)
{
    struct Case {
        const char* name;
        QVariant a;
        QVariant b;
        bool same;
    };
    const QDateTime instant(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { "integer vs double", qint64(1), 1.0, false },
        { "bool vs integer", true, qint64(1), false },
        { "string vs integer", "1", qint64(1), false },
        { "string vs data", "a", QByteArray("a"), false },
        { "nan vs nan", nan, nan, true },
        { "zero vs negative zero", 0.0, -0.0, false },
        { "same instant", instant, instant, true },
        { "list element types", QVariantList { qint64(1) }, QVariantList { 1.0 }, false },
        { "list lengths", QVariantList { qint64(1) }, QVariantList { qint64(1), qint64(1) }, false },
        { "map value types", QVariantMap { { "a", qint64(1) } }, QVariantMap { { "a", 1.0 } }, false },
        { "map keys", QVariantMap { { "a", qint64(1) } }, QVariantMap { { "b", qint64(1) } }, false },
        { "equal nested", QVariantMap { { "a", QVariantList { "x" } } },
            QVariantMap { { "a", QVariantList { "x" } } }, true },
    };
    for (const auto& c : cases) {
        // sameValue is given values in stored form, as it is in the round trip above, so both
        // sides are normalized first.
        const auto a = UserDefaultsCodec::normalized(c.a);
        const auto b = UserDefaultsCodec::normalized(c.b);
        ASSERT_TRUE(a && b) << c.name;
        EXPECT_EQ(UserDefaultsCodec::sameValue(*a, *b), c.same) << c.name;
    }
}

TEST_F(UserDefaultsTest, UnsupportedValuesAreRefusedAndChangeNothing)
{
    auto defaults = open();
    ASSERT_TRUE(defaults->set("k", "kept"));
    // Types with no stored form, an invalid date, a year of five digits and an unsigned number
    // above the signed 64-bit range. In the last two entries the bad value sits inside a list and
    // two dictionaries deep, so the check has to reach every level.
    const QVariant refused[] = {
        QVariant(QPoint(1, 2)),
        QVariant(QUrl("https://example.com")),
        QVariant(QDateTime()),
        QVariant(QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC)),
        QVariant(std::numeric_limits<quint64>::max()),
        QVariant(QVariantList { 1, QPoint(1, 2) }),
        QVariant(QVariantMap { { "a", QVariantMap { { "b", QUrl() } } } }),
    };
    for (const auto& value : refused) {
        const auto result = defaults->set("k", value);
        ASSERT_FALSE(result.has_value()) << value.typeName();
        EXPECT_TRUE(result.error().is(UserDefaultsError::unsupportedValue));
        // The refusal comes before anything is stored, so the earlier value is still there after
        // each attempt.
        EXPECT_EQ(defaults->string("k"), "kept");
    }

    // One bad value refuses the whole registration.
    const auto registered = defaults->registerDefaults({ { "good", 1 }, { "bad", QPoint() } });
    EXPECT_FALSE(registered.has_value());
    // good comes with a supported value and is still not registered: the values are checked as a
    // whole before any is taken.
    EXPECT_EQ(defaults->object("good"), std::nullopt);
}

TEST_F(UserDefaultsTest, ChangeSignalsComeOncePerKeyPerBurstAndOnlyForVisibleChanges)
{
    auto defaults = open();
    ASSERT_TRUE(defaults->registerDefaults({ { "reg", "same" }, { "flag", true } }));
    ASSERT_TRUE(defaults->set("steady", 1));
    // Delivers the signals of the setup before the log is connected; they would otherwise be
    // counted with the burst below.
    QCoreApplication::processEvents();
    ChangeLog log(*defaults);

    ASSERT_TRUE(defaults->set("b", "1"));
    ASSERT_TRUE(defaults->set("a", "1"));
    ASSERT_TRUE(defaults->set("a", "2"));
    ASSERT_TRUE(defaults->set("b", "2"));
    ASSERT_TRUE(defaults->set("steady", 1)); // same value
    ASSERT_TRUE(defaults->set("reg", "same")); // equals the registered default
    ASSERT_TRUE(defaults->set("flag", false));
    ASSERT_TRUE(defaults->set("flag", true)); // back to what was visible
    EXPECT_TRUE(log.keys.empty()) << "delivered only when the event loop runs";
    QCoreApplication::processEvents();

    // The keys arrive in sorted order, not in the order of setting, which began with b, and a key
    // set twice is listed once. flag is missing because it ended where it started.
    EXPECT_EQ(log.keys, (std::vector<QString> { "a", "b" }));
    // changed is sent once for the burst, however many keys took part.
    EXPECT_EQ(log.anyKey, 1);

    // Removing a stored value that equals the default changes nothing visible;
    // removing one that differs does.
    log.clear();
    // The stored value and the default are both "same", so what a reader sees does not move.
    ASSERT_TRUE(defaults->remove("reg"));
    ASSERT_TRUE(defaults->remove("never-set"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.keys.empty());
    EXPECT_EQ(log.anyKey, 0);
    ASSERT_TRUE(defaults->remove("steady"));
    ASSERT_TRUE(defaults->registerDefaults({ { "fresh", 3 } }));
    QCoreApplication::processEvents();
    // A newly registered default counts as a visible change, from absent to 3, and so does the
    // removal of steady, from 1 to absent.
    EXPECT_EQ(log.keys, (std::vector<QString> { "fresh", "steady" }));
    EXPECT_EQ(log.anyKey, 1);
}

TEST_F(UserDefaultsTest, ChangeSignalsArriveOnTheMainThreadWhenSetFromWorkers)
{
    std::unique_ptr<UserDefaults> defaults;
    // Even a store made on a worker belongs to the main thread.
    std::thread maker([&] { defaults = open(); });
    maker.join();
    // Signals waiting in an event queue are delivered on the thread the object belongs to; a store
    // left with the finished worker would deliver none.
    ASSERT_EQ(defaults->thread(), QCoreApplication::instance()->thread());
    ChangeLog log(*defaults);

    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        // w is captured by value, as the loop changes it while the workers run. The store itself
        // is shared, so its set is called from three threads at once.
        workers.emplace_back([&defaults, w] {
            for (int i = 0; i < 20; ++i) {
                ASSERT_TRUE(defaults->set(QStringLiteral("worker%1").arg(w), i));
                // Values run from 0 to 219 by worker and step. Which one is left at the end
                // depends on how the threads interleave.
                ASSERT_TRUE(defaults->set("shared", w * 100 + i));
            }
        });
    }
    for (auto& t : workers)
        t.join();
    // The workers have ended, but the main thread's event loop has not had a turn, so nothing may
    // have been delivered yet.
    EXPECT_TRUE(log.keys.empty());
    QCoreApplication::processEvents();

    // Of 120 calls to set, four names arrive: the signals of the whole burst are merged across
    // threads.
    EXPECT_EQ(log.keys, (std::vector<QString> { "shared", "worker0", "worker1", "worker2" }));
    EXPECT_EQ(log.anyKey, 1);
    for (QThread* thread : log.threads)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());

    // Every last value reached the file.
    auto reopened = open();
    for (int w = 0; w < 3; ++w)
        EXPECT_EQ(reopened->integer(QStringLiteral("worker%1").arg(w)), 19);
    // The last writer is not known, so the file is compared with the value in memory instead of a
    // fixed number.
    EXPECT_EQ(reopened->integer("shared"), defaults->integer("shared"));
}

TEST_F(UserDefaultsTest, FileIsPrivateAndReplacedWithoutLeftovers)
{
    // Two folder levels are missing here, so the store has to create both, each of them private.
    const QString nested = m_dir.filePath("config/Velmora/defaults.json");
    // Remembered beforehand, to show that creating folders below does not touch the folder that
    // was already there.
    const mode_t outerMode = modeOf(m_dir.path());
    {
        UserDefaults defaults(nested, m_clock);
        EXPECT_FALSE(QFileInfo::exists(nested)) << "nothing is written before the first set";
        ASSERT_TRUE(defaults.set("a", 1));
        ASSERT_TRUE(defaults.set("b", 2));
    }
    EXPECT_EQ(modeOf(nested), mode_t(0600));
    EXPECT_EQ(modeOf(m_dir.filePath("config")), mode_t(0700));
    EXPECT_EQ(modeOf(m_dir.filePath("config/Velmora")), mode_t(0700));
    EXPECT_EQ(modeOf(m_dir.path()), outerMode) << "existing folders keep their mode";
    // Hidden files are included, so a temporary file from either of the two saves would be seen.
    EXPECT_EQ(QDir(m_dir.filePath("config/Velmora")).entryList(QDir::Files | QDir::Hidden),
        QStringList { "defaults.json" });

    // A file made readable by others is replaced by a private one.
    ASSERT_EQ(::chmod(QFile::encodeName(nested).constData(), 0644), 0);
    UserDefaults defaults(nested, m_clock);
    ASSERT_TRUE(defaults.set("a", 3));
    // The mode comes from the newly written file and is not taken over from the 0644 one it
    // replaces.
    EXPECT_EQ(modeOf(nested), mode_t(0600));
}

TEST_F(UserDefaultsTest, FailedWriteKeepsTheValueAndReportsIt)
{
    // A plain file where the folder should be makes every write fail, even as root.
    const QString blocker = m_dir.filePath("blocker");
    writeBytes(blocker, "x");
    // The path runs through a plain file, so neither the folder nor anything in it can be created.
    const QString path = blocker + "/defaults.json";
    UserDefaults defaults(path, m_clock);

    const auto result = defaults.set("k", "v");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is(UserDefaultsError::writeFailed));
    // The new value still counts for this session; the error reports that it was not saved.
    EXPECT_EQ(defaults.string("k"), "v");

    // Setting the same value again retries the write once the folder can exist.
    ASSERT_TRUE(QFile::remove(blocker));
    // The value in memory does not change, yet the call must not be skipped as a repeat, because
    // the earlier save is still owed.
    ASSERT_TRUE(defaults.set("k", "v"));
    EXPECT_EQ(UserDefaults(path, m_clock).string("k"), "v");
}

TEST_F(UserDefaultsTest, BadFileIsSetAsideAndTheStoreStartsEmpty)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each of these is unusable as a whole, being broken JSON, of the wrong shape or without a
    // whole-number version of at least 1. Single odd values inside a sound file are a different
    // matter and are tested further on.
    const Case cases[] = {
        { "empty file", "" },
        { "not JSON", "{\"version\": 1, \"values\": {\"a\": tru" },
        { "top level is an array", "[1, 2]" },
        { "values not an object", R"({"version": 1, "values": [1]})" },
        { "missing version", R"({"values": {"a": 1}})" },
        { "version zero", R"({"version": 0, "values": {}})" },
        { "version as text", R"({"version": "1", "values": {}})" },
        { "fractional version", R"({"version": 1.5, "values": {}})" },
        { "broken number", R"({"version": 1, "values": {"a": 1e})" },
        { "binary garbage", QByteArray("\x00\xff\xfe{", 4) },
    };
    // The fixture clock's 2026-01-02 03:04:05.000 UTC, written into the name.
    const QString setAside = m_path + ".corrupt-20260102T030405000Z";
    for (const auto& c : cases) {
        writeBytes(m_path, c.bytes);
        auto defaults = open();
        EXPECT_EQ(defaults->object("a"), std::nullopt) << c.name;
        // The bad file is moved, not copied, so its path is free for the next save.
        EXPECT_FALSE(QFileInfo::exists(m_path)) << c.name;
        EXPECT_EQ(readBytes(setAside), c.bytes) << c.name;
        // The person is told of it once.
        EXPECT_EQ(defaults->takeSetAsideFile(), setAside) << c.name;
        // Taking the path clears it, so a second question gets no answer.
        EXPECT_EQ(defaults->takeSetAsideFile(), std::nullopt) << c.name;

        ASSERT_TRUE(defaults->set("a", "fresh")) << c.name;
        EXPECT_EQ(open()->string("a"), "fresh") << c.name;
        // The clock does not move, so the next case needs this same name to be free.
        ASSERT_TRUE(QFile::remove(setAside));
    }

    // Another bad file in the same millisecond does not overwrite the first.
    writeBytes(m_path, "bad one");
    // The store is dropped at once; making it is enough to have the file set aside.
    open();
    writeBytes(m_path, "bad two");
    open();
    EXPECT_EQ(readBytes(setAside), "bad one");
    // With the plain name taken, the second file gets a number instead.
    EXPECT_EQ(readBytes(setAside + "-2"), "bad two");
}

TEST_F(UserDefaultsTest, ValuesThisVersionCannotReadStayInTheFileAndTheRestIsRead)
{
    struct Case {
        const char* name;
        // The member of "values" this version cannot read, as a newer one wrote it.
        QByteArray odd;
    };
    // All of these are valid JSON whose value cannot be held: out of range, or marked with a type
    // its text does not fit. They cost the store one key, not the file.
    const Case cases[] = {
        { "double beyond the range", R"("odd":{"$double":"1e400"})" },
        { "int64 beyond the range", R"("odd":{"$int64":"99999999999999999999999"})" },
        { "bad base64", R"("odd":{"$data":"A$EC"})" },
        { "date in words", R"("odd":{"$date":"next Tuesday"})" },
        { "raw number beyond the range", R"("odd":1e999)" },
        { "raw number below the range inside a list", R"("odd":[1,-2e-400,"x"])" },
        { "null inside a list", R"("odd":[1,null])" },
        { "bad tag inside a dictionary", R"("odd":{"inner":{"$int64":"12x"}})" },
    };
    for (const auto& c : cases) {
        writeBytes(m_path,
            R"({"version": 1, "values": {"appLanguage": "zhTW", )" + c.odd
                + R"(, "customRecognitionPhrases": "Acme", "big": 1e308}})");
        {
            auto defaults = open();
            EXPECT_TRUE(QFileInfo::exists(m_path)) << c.name;
            EXPECT_EQ(defaults->takeSetAsideFile(), std::nullopt) << c.name;
            // A member that cannot be read in one place reads as absent altogether: [1,null] does
            // not come back as a shorter list.
            EXPECT_EQ(defaults->object("odd"), std::nullopt) << c.name;
            EXPECT_EQ(defaults->string("appLanguage"), "zhTW") << c.name;
            EXPECT_EQ(defaults->string("customRecognitionPhrases"), "Acme") << c.name;
            // 1e308 is still within a double's range, so it is read normally, unlike the 1e999 of
            // another case.
            EXPECT_EQ(defaults->doubleValue("big"), 1e308) << c.name;
            // Changing another key forces a save, which is when an unread member could be lost.
            ASSERT_TRUE(defaults->set("appLanguage", "en")) << c.name;
        }
        // The save wrote the value back as it was, for the version that wrote it.
        EXPECT_TRUE(squeezed(fileBytes()).contains(squeezed(c.odd))) << c.name << "\n" << fileBytes().toStdString();
        {
            // A second store reads what the first one saved, so the odd member has to survive
            // being written by this code as well.
            auto defaults = open();
            EXPECT_EQ(defaults->object("odd"), std::nullopt) << c.name;
            EXPECT_EQ(defaults->string("appLanguage"), "en") << c.name;
            EXPECT_EQ(defaults->string("customRecognitionPhrases"), "Acme") << c.name;
            // A value set here replaces it.
            ASSERT_TRUE(defaults->set("odd", 5)) << c.name;
        }
        EXPECT_FALSE(squeezed(fileBytes()).contains(squeezed(c.odd))) << c.name;
        EXPECT_EQ(open()->integer("odd"), 5) << c.name;
    }
    // One file in the folder means that none of the cases led to a file being set aside.
    ASSERT_TRUE(folderEntries() == QStringList { "defaults.json" }) << folderEntries().join(", ").toStdString();

    // Removing such a key here takes it out of the file too.
    writeBytes(m_path, R"({"version": 1, "values": {"odd": {"$date": "next Tuesday"}, "kept": true}})");
    {
        auto defaults = open();
        // The key reads as absent, yet removing it still has to reach the text kept for it;
        // skipping the save because nothing was visible would leave it there.
        ASSERT_TRUE(defaults->remove("odd"));
    }
    EXPECT_FALSE(fileBytes().contains("next Tuesday"));
    EXPECT_TRUE(open()->boolValue("kept"));
}

TEST_F(UserDefaultsTest, NewerVersionsFileIsReadForKnownKeysAndNeverLosesWhatItHolds)
{
    // Besides a higher version, the file has a top-level member this store does not use, tags it
    // does not know, a list under a key read as text, and a number out of range in two places.
    writeBytes(m_path, R"({"version": 99, "migrations": {"done": ["a", 1e999]},
        "values": {"appLanguage": "zhCN", "newShape": {"$color": "red"}, "newTag": {"$decimal": "1.10"},
                   "recognitionLanguage": ["en", "zh"], "flag": "yes", "odd": {"$double": "1e400"}}})");
    {
        auto defaults = open();
        EXPECT_EQ(defaults->takeSetAsideFile(), std::nullopt);
        EXPECT_EQ(defaults->string("appLanguage"), "zhCN");
        // Unknown tags and wrong types read as what they are, never as a setting's type.
        EXPECT_EQ(defaults->dictionary("newShape"), (QVariantMap { { "$color", "red" } }));
        // The value is a list, so the text read gives nothing and a caller is left with its own
        // fallback.
        EXPECT_EQ(defaults->string("recognitionLanguage"), std::nullopt);
        EXPECT_TRUE(defaults->boolValue("flag"));
        EXPECT_EQ(defaults->object("odd"), std::nullopt);
        // One key added and one removed, so the file is saved with changes of both kinds.
        ASSERT_TRUE(defaults->set("silenceTimeout", "off"));
        ASSERT_TRUE(defaults->remove("flag"));
    }
    const QByteArray saved = squeezed(fileBytes());
    // The version stays at 99 and is not lowered to the one this code writes.
    EXPECT_TRUE(saved.contains(R"("version":99)")) << saved.toStdString();
    EXPECT_TRUE(saved.contains(R"("migrations":{"done":["a",1e999]})")) << saved.toStdString();
    EXPECT_TRUE(saved.contains(R"("newShape":{"$color":"red"})")) << saved.toStdString();
    // An unknown tag is an ordinary dictionary here, so its text "1.10" keeps the trailing zero
    // that a number would lose.
    EXPECT_TRUE(saved.contains(R"("newTag":{"$decimal":"1.10"})")) << saved.toStdString();
    EXPECT_TRUE(saved.contains(R"("recognitionLanguage":["en","zh"])")) << saved.toStdString();
    EXPECT_TRUE(saved.contains(R"("odd":{"$double":"1e400"})")) << saved.toStdString();
    // Keeping what the file held does not extend to a key that was removed here.
    EXPECT_FALSE(saved.contains(R"("flag")")) << saved.toStdString();
    auto reopened = open();
    EXPECT_EQ(reopened->string("silenceTimeout"), "off");
    EXPECT_EQ(reopened->string("appLanguage"), "zhCN");
}

TEST_F(UserDefaultsTest, ValidFileWithNullValueAndUnknownDollarKeyIsAccepted)
{
    writeBytes(m_path, R"({"version": 1, "values": {"gone": null, "d": {"$other": 1}, "n": 2.5, "w": 5.0}})");
    // A null directly under values reads as an absent key, and a dictionary whose key begins with
    // a dollar sign stays a dictionary; neither gets the file set aside.
    auto defaults = open();
    EXPECT_TRUE(QFileInfo::exists(m_path));
    EXPECT_EQ(defaults->object("gone"), std::nullopt);
    EXPECT_EQ(defaults->dictionary("d"), (QVariantMap { { "$other", qint64(1) } }));
    // A number with a real fraction reads as a double, with no tag needed to say so.
    EXPECT_EQ(defaults->object("n")->typeId(), QMetaType::Double);
    EXPECT_EQ(defaults->doubleValue("w"), 5.0);
}

TEST_F(UserDefaultsTest, NumbersAreWrittenBackAsTheFileHoldsThemUntilTheirKeyChanges)
{
    struct Case {
        const char* name;
        // The member of "values" as a hand edit or another program wrote it.
        QByteArray member;
        // What its key reads as.
        QVariant value;
    };
    // The value a key reads as and the text kept for it may differ: 24.0 and 1e5 read as integers,
    // and -9223372036854775809 rounds as a double to -2^63, which does fit in 64 bits. Text in
    // quotes, such as "1e5", stays text.
    const Case cases[] = {
        { "an integer beyond 64 bits", R"("n": 18446744073709551615)", 18446744073709551615.0 },
        { "a negative integer beyond 64 bits", R"("n": -18446744073709551617)", -18446744073709551617.0 },
        { "an integer just beyond 64 bits that a double rounds into them", R"("n": -9223372036854775809)",
            std::numeric_limits<qint64>::min() },
        { "a fraction of 34 digits", R"("n": 0.1000000000000000000000000000000001)", 0.1 },
        { "a fraction with a trailing zero", R"("n": 1.50)", 1.5 },
        { "a whole number with a fraction", R"("n": 24.0)", qint64(24) },
        { "an exponent", R"("n": 1e5)", qint64(100000) },
        { "a negative fraction with a signed capital exponent", R"("n": -2.5E+3)", qint64(-2500) },
        { "the smallest double", R"("n": 4.9e-324)", 4.9e-324 },
        { "negative zero", R"("n": -0)", qint64(0) },
        { "inside a list", R"("n": [1, 18446744073709551615, -5e-1, "1e5"])",
            QVariantList { qint64(1), 18446744073709551615.0, -0.5, "1e5" } },
        { "inside a dictionary", R"("n": {"a": {"b": 0.1000000000000000000000000000000001}, "c": 2.0})",
            QVariantMap { { "a", QVariantMap { { "b", 0.1 } } }, { "c", qint64(2) } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray member = squeezed(c.member);
        writeBytes(m_path, R"({"version": 1, "values": {"appLanguage": "zhTW", )" + c.member + "}}");
        {
            auto defaults = open();
            const auto value = defaults->object("n");
            ASSERT_TRUE(value.has_value());
            // sameValue tells 24 from 24.0 and so also checks which type the number was read as.
            EXPECT_TRUE(UserDefaultsCodec::sameValue(*value, c.value)) << value->toString().toStdString();
            // Setting what it already holds is no change.
            ASSERT_TRUE(defaults->set("n", c.value));
            // Forces a save through another key, so that n is written without having been changed.
            ASSERT_TRUE(defaults->set("appLanguage", "en"));
        }
        EXPECT_TRUE(squeezed(fileBytes()).contains(member)) << fileBytes().toStdString();
        {
            // The file this version wrote keeps the text through the next launch's saves.
            auto defaults = open();
            const auto value = defaults->object("n");
            ASSERT_TRUE(value.has_value());
            EXPECT_TRUE(UserDefaultsCodec::sameValue(*value, c.value));
            // A second save, now from a file this code has written, since the first might keep the
            // text and the next one lose it.
            ASSERT_TRUE(defaults->set("appLanguage", "zhCN"));
            EXPECT_TRUE(squeezed(fileBytes()).contains(member)) << fileBytes().toStdString();
            // A key given another value is written as this version writes it.
            ASSERT_TRUE(defaults->set("n", 0.25));
        }
        // Once the value differs, the old text must go, or the next launch would read the old
        // number again.
        EXPECT_FALSE(squeezed(fileBytes()).contains(member)) << fileBytes().toStdString();
        EXPECT_TRUE(squeezed(fileBytes()).contains(R"("n":0.25)")) << fileBytes().toStdString();
        EXPECT_EQ(open()->doubleValue("n"), 0.25);
    }
}

TEST_F(UserDefaultsTest, FileThatCannotBeReadIsLeftAloneAndTheStoreRunsOnDefaults)
{
    // A folder in the file's place fails to open as a file, even for root,
    // the way a transient open or read error does.
    ASSERT_TRUE(QDir().mkdir(m_path));
    // The marker makes the folder non-empty and shows afterwards that nothing inside it was
    // touched.
    writeBytes(m_path + "/marker", "kept");
    {
        auto defaults = open();
        // Registered defaults live in memory, so they work although there is no file to read.
        ASSERT_TRUE(defaults->registerDefaults({ { "a", 1 } }));
        EXPECT_EQ(defaults->integer("a"), 1);

        // Changes last for the session but are not written over the file.
        const auto result = defaults->set("a", 2);
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().is(UserDefaultsError::writeFailed));
        // The value 2 is held in memory even though the save was refused.
        EXPECT_EQ(defaults->integer("a"), 2);
        // While the path still cannot be read, reloading changes nothing: the session's value is
        // not swapped for the default of 1.
        defaults->reload();
        EXPECT_EQ(defaults->integer("a"), 2);
        EXPECT_TRUE(QFileInfo(m_path).isDir());
        EXPECT_EQ(readBytes(m_path + "/marker"), "kept");
        // AllEntries takes in folders, which the fixture's own listing leaves out, and here the
        // entry to find is a folder.
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { "defaults.json" });

        // Once the path reads again (here: nothing there), saving resumes.
        ASSERT_TRUE(QDir(m_path).removeRecursively());
        // Reading the path again is what tells the store that it may write; a missing file counts
        // as readable and empty.
        defaults->reload();
        ASSERT_TRUE(defaults->set("a", 3));
    }
    EXPECT_EQ(open()->integer("a"), 3);

    // Root reads files whatever their mode: a file refused by its mode needs
    // an ordinary account. It is neither set aside nor saved over.
    test::runUnprivileged([&] {
        ASSERT_EQ(::chmod(QFile::encodeName(m_path).constData(), 0), 0);
        {
            auto defaults = open();
            EXPECT_EQ(defaults->object("a"), std::nullopt);
            // An existing file that could not be read must not be replaced by a store that knows
            // nothing of its contents, so the set reports failure.
            EXPECT_FALSE(defaults->set("a", 4));
        }
        EXPECT_EQ(folderEntries(), QStringList { "defaults.json" });
        // The mode has to be restored before the last check, which needs to read the file and
        // finds 3, not the 4 that was refused.
        ASSERT_EQ(::chmod(QFile::encodeName(m_path).constData(), 0600), 0);
        EXPECT_EQ(open()->integer("a"), 3);
    });
}

TEST_F(UserDefaultsTest, LegacyFileMovesOnceAndNeverReplacesANewerOne)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> legacy;
        std::optional<QByteArray> current;
        // True in the one case where there is an old file and nothing in the new place.
        bool moved;
    };
    const Case cases[] = {
        { "only the old file", "old", std::nullopt, true },
        { "both files", "old", "new", false },
        { "only the new file", std::nullopt, "new", false },
        { "neither", std::nullopt, std::nullopt, false },
    };
    for (const auto& c : cases) {
        // A folder for each case, so that files left by one do not decide the next.
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        // The old folder lies inside the one that holds the new file, so the clean-up may remove
        // the inner folder but not its parent.
        const QString legacyFolder = root.filePath("Velmora/Velmora");
        const QString legacy = legacyFolder + "/defaults.json";
        const QString path = root.filePath("Velmora/defaults.json");
        ASSERT_TRUE(QDir().mkpath(legacyFolder));
        if (c.legacy)
            writeBytes(legacy, *c.legacy);
        if (c.current)
            writeBytes(path, *c.current);

        EXPECT_EQ(UserDefaults::adoptLegacyFile(legacy, path), c.moved) << c.name;
        // When both files exist, the current one keeps its bytes; the old one is neither merged in
        // nor copied over it.
        EXPECT_EQ(readBytes(path), c.moved ? *c.legacy : c.current.value_or(QByteArray())) << c.name;
        // The old file is gone after a move and otherwise left as it was, even where it lost to a
        // newer one.
        EXPECT_EQ(QFileInfo::exists(legacy), c.legacy && !c.moved) << c.name;
        // The emptied old folder goes with the file; a second run finds nothing to move.
        EXPECT_EQ(QFileInfo::exists(legacyFolder), !c.moved) << c.name;
        EXPECT_FALSE(UserDefaults::adoptLegacyFile(legacy, path)) << c.name;
        EXPECT_EQ(readBytes(path), c.moved ? *c.legacy : c.current.value_or(QByteArray())) << c.name;
    }
}

TEST_F(UserDefaultsTest, ReloadPicksUpOutsideEditsAndSignalsThem)
{
    auto mine = open();
    ASSERT_TRUE(mine->registerDefaults({ { "reg", "default" } }));
    ASSERT_TRUE(mine->set("kept", 1));
    ASSERT_TRUE(mine->set("dropped", 1));
    ASSERT_TRUE(mine->set("reg", "stored"));
    // Clears the signals of the setup, so the log holds what the reload brings and nothing else.
    QCoreApplication::processEvents();
    ChangeLog log(*mine);

    {
        // A second store on the same path plays the outside program: it saves to the file while
        // the first still holds the old values in memory.
        auto other = open();
        ASSERT_TRUE(other->set("added", "x"));
        ASSERT_TRUE(other->remove("dropped"));
        ASSERT_TRUE(other->remove("reg"));
    }
    // Nothing before this call tells the first store about the edit; the file is read again here.
    mine->reload();
    EXPECT_EQ(mine->string("added"), "x");
    EXPECT_EQ(mine->object("dropped"), std::nullopt);
    // The stored value has gone from the file, so the registered default shows through, and reg is
    // signalled as changed.
    EXPECT_EQ(mine->string("reg"), "default");
    EXPECT_EQ(mine->integer("kept"), 1);
    QCoreApplication::processEvents();
    // kept is not listed, because its value is the same before and after the reload.
    EXPECT_EQ(log.keys, (std::vector<QString> { "added", "dropped", "reg" }));

    // A file broken from outside is set aside and rewritten from memory.
    writeBytes(m_path, "garbage");
    mine->reload();
    // With nothing usable in the file, the values already in memory stay, unlike at opening, where
    // the store would start empty.
    EXPECT_EQ(mine->string("added"), "x");
    EXPECT_EQ(readBytes(m_path + ".corrupt-20260102T030405000Z"), "garbage");
    // No set was made since the file broke, so the new file was written by the reload itself.
    EXPECT_EQ(open()->string("added"), "x");
}
