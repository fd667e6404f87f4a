/*
 * Exercises two groups of AppSettings values whose parts must change together. A recording
 * shortcut can be held as a token, a key binding or a chord, and the first tests check which
 * setters clear the others, how often a change is announced and which form is displayed. The cloud
 * privacy tests follow an acknowledgement tied to the host of the current base URL: set a URL,
 * acknowledge it, then sync after the URL changes. They run through a table of member pointers, so
 * the same steps cover both acknowledgements.
 */
#include "SettingsTestStore.h"
#include "support/ProcessNotificationCenter.h"

#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraTrovik/values/HotkeyBinding.h"
#include "VelmoraTrovik/values/HotkeyNotifications.h"
#include "VelmoraTrovik/values/KeyCodeMap.h"
#include "VelmoraTrovik/values/RecordingShortcutChord.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::SettingsTestStore;

namespace {

// Counts objectWillChange and hotkeyBindingsChanged from one settings object.
struct Announcements {
    // Captures this in both callbacks, so the object has to stay where it was built. Tests create
    // it after their setup writes, which keeps those writes out of the counts, and after the
    // settings object, so it is destroyed first.
    explicit Announcements(AppSettings& settings)
        : observation(process.center.addObserver(hotkeyBindingsChangedNotification(), &receiver,
            [this, &settings](const Notification& notification) {
                // The notification is matched by the sender's address, so a post from another
                // settings object does not count.
                if (notification.userInfo.value("object").value<QObject*>() == &settings)
                    ++posted;
            }))
    {
        // With receiver as the context object, Qt drops this connection when receiver is
        // destroyed.
        QObject::connect(&settings, &AppSettings::objectWillChange, &receiver, [this] { ++changes; });
    }

    velmora::test::ProcessNotificationCenter process;
    QObject receiver;
    int changes = 0;
    int posted = 0;
    // Declared last because members are initialized in declaration order: the center, the receiver
    // and the counters exist before the callback can run, and the observation is destroyed before
    // them.
    NotificationObservation observation;
};

} // namespace

TEST(AppSettingsShortcut, LegacyTokenReplacesChordAndBinding)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    settings->setRecordingHotkeyBinding(HotkeyBinding { 49, KeyCodeMap::commandFlag });
    // Written after the binding, since setting a binding drops a stored chord.
    settings->setRecordingShortcutV2Storage(RecordingShortcutChord::migrateLegacy("⌘⇧Space")->encode());
    Announcements announced(*settings);

    settings->setRecordingShortcut("Fn");

    // Three stored values change in this one call, yet it is announced once, not once per value.
    EXPECT_EQ(announced.changes, 1);
    EXPECT_EQ(announced.posted, 1);
    EXPECT_EQ(settings->recordingHotkeyBinding(), std::nullopt);
    EXPECT_EQ(settings->recordingShortcutV2(), std::nullopt);
    EXPECT_EQ(settings->effectiveRecordingShortcutDisplay(), "Fn");
}

TEST(AppSettingsShortcut, BindingBecomesTheTokenAndDropsTheChord)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    settings->setRecordingShortcutV2Storage(RecordingShortcutChord::migrateLegacy("⌃⌥K")->encode());
    ASSERT_TRUE(settings->recordingShortcutV2());
    Announcements announced(*settings);

    // Key code 49 with command and shift is rendered as "⇧⌘Space" below, shift before command
    // whatever the order of the flags here.
    const HotkeyBinding binding { 49, KeyCodeMap::commandFlag | KeyCodeMap::shiftFlag };
    settings->setRecordingHotkeyBinding(binding);

    EXPECT_EQ(announced.changes, 1);
    EXPECT_EQ(announced.posted, 1);
    EXPECT_EQ(settings->recordingHotkeyBinding(), binding);
    EXPECT_EQ(settings->recordingShortcutStorage(), "⇧⌘Space");
    EXPECT_EQ(settings->recordingShortcutV2(), std::nullopt);
    EXPECT_EQ(settings->effectiveRecordingShortcutDisplay(), "⇧⌘Space");

    // Clearing the binding leaves the token and the chord as they are.
    settings->setRecordingShortcutV2Storage(RecordingShortcutChord::migrateLegacy("⌃⌥K")->encode());
    settings->setRecordingHotkeyBinding(std::nullopt);
    // One post came from setting the binding, so the raw chord write and the clearing together add
    // just one.
    EXPECT_EQ(announced.posted, 2);
    EXPECT_EQ(settings->recordingHotkeyBindingStorage(), QByteArray());
    EXPECT_EQ(settings->recordingShortcutStorage(), "⇧⌘Space");
    // With the binding gone, the chord outranks the token, which still reads "⇧⌘Space".
    EXPECT_EQ(settings->effectiveRecordingShortcutDisplay(), "⌃⌥K");
}

TEST(AppSettingsShortcut, DisplayFallsThroughUndecodableGenerations)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    settings->setRecordingShortcutStorage("Middle Mouse");
    settings->setRecordingHotkeyBindingStorage("{broken");
    settings->setRecordingShortcutV2Storage("{broken");
    // Neither the binding nor the chord decodes, so the display falls back to the token instead of
    // failing or going blank.
    EXPECT_EQ(settings->effectiveRecordingShortcutDisplay(), "Middle Mouse");
    settings->setRecordingShortcutV2Storage(RecordingShortcutChord::migrateLegacy("⌃⌥K")->encode());
    EXPECT_EQ(settings->effectiveRecordingShortcutDisplay(), "⌃⌥K");
    // A decodable binding beats the chord that is still stored, which completes the order:
    // binding, chord, token.
    settings->setRecordingHotkeyBindingStorage(HotkeyBinding { 53, KeyCodeMap::controlFlag }.encode());
    EXPECT_EQ(settings->effectiveRecordingShortcutDisplay(), "⌃Escape");
}

namespace {

// The short-dictation and the long-session acknowledgement behave alike.
struct PrivacyPair {
    const char* name;
    void (AppSettings::*setBaseURL)(const QString&);
    bool (AppSettings::*acknowledge)();
    void (AppSettings::*sync)();
    bool (AppSettings::*acknowledged)() const;
    QString (AppSettings::*host)() const;
};

// The five pointer types differ, so entries swapped within a row do not compile. A long-session
// method placed in the short-dictation row would compile, so check that by eye.
const PrivacyPair kPrivacyPairs[] = {
    { "short dictation", &AppSettings::setStructureCloudBaseURL,
        &AppSettings::acknowledgeCloudPrivacyForCurrentBaseURL,
        &AppSettings::syncCloudPrivacyAcknowledgementWithCurrentHost, &AppSettings::cloudPrivacyAcknowledged,
        &AppSettings::cloudPrivacyAcknowledgedHost },
    { "long session", &AppSettings::setLongSessionStructureCloudBaseURL,
        &AppSettings::acknowledgeLongSessionCloudPrivacyForCurrentBaseURL,
        &AppSettings::syncLongSessionCloudPrivacyAcknowledgementWithCurrentHost,
        &AppSettings::longSessionCloudPrivacyAcknowledged,
        &AppSettings::longSessionCloudPrivacyAcknowledgedHost },
};

} // namespace

TEST(AppSettingsCloudPrivacy, AcknowledgementIsStoredWithTheHostOnlyForAnHttpsURL)
{
    for (const auto& pair : kPrivacyPairs) {
        SCOPED_TRACE(pair.name);
        // A new store for each row keeps the first acknowledgement from reaching the second run.
        SettingsTestStore store;
        auto settings = store.makeSettings();
        Announcements announced(*settings);
        // The last entry uses https and is refused too, so the scheme alone is not enough.
        for (const char* refused :
            { "http://api.example.com/v1", "", "not a url", "https://unconfigured-cloud-endpoint.invalid" }) {
            (settings.get()->*pair.setBaseURL)(QString::fromUtf8(refused));
            EXPECT_FALSE((settings.get()->*pair.acknowledge)()) << refused;
            EXPECT_FALSE((settings.get()->*pair.acknowledged)());
            EXPECT_EQ((settings.get()->*pair.host)(), "");
        }
        (settings.get()->*pair.setBaseURL)(" https://API.Example.com/v1 ");
        // The padded, mixed-case URL is accepted, and the stored host is trimmed, lowercased and
        // without its path: "api.example.com".
        EXPECT_TRUE((settings.get()->*pair.acknowledge)());
        EXPECT_TRUE((settings.get()->*pair.acknowledged)());
        EXPECT_EQ((settings.get()->*pair.host)(), "api.example.com");
        // Covers all five URLs set above as well as the acknowledgement: none of these calls emits
        // objectWillChange.
        EXPECT_EQ(announced.changes, 0);
    }
}

TEST(AppSettingsCloudPrivacy, SyncKeepsTheSameHostAndDropsAnyOther)
{
    for (const auto& pair : kPrivacyPairs) {
        SCOPED_TRACE(pair.name);
        SettingsTestStore store;
        auto settings = store.makeSettings();
        (settings.get()->*pair.setBaseURL)("https://api.example.com/v1");
        ASSERT_TRUE((settings.get()->*pair.acknowledge)());

        (settings.get()->*pair.setBaseURL)("https://API.EXAMPLE.COM/v2/chat");
        (settings.get()->*pair.sync)();
        // Only the host counts: a different letter case and the path /v2/chat instead of /v1 keep
        // the acknowledgement.
        EXPECT_TRUE((settings.get()->*pair.acknowledged)());
        EXPECT_EQ((settings.get()->*pair.host)(), "api.example.com");

        (settings.get()->*pair.setBaseURL)("https://other.example.com/v1");
        (settings.get()->*pair.sync)();
        // Sync clears the flag and the host together, so no host is left behind without its
        // acknowledgement.
        EXPECT_FALSE((settings.get()->*pair.acknowledged)());
        EXPECT_EQ((settings.get()->*pair.host)(), "");

        // Moving back does not restore a dropped acknowledgement.
        (settings.get()->*pair.setBaseURL)("https://api.example.com/v1");
        (settings.get()->*pair.sync)();
        EXPECT_FALSE((settings.get()->*pair.acknowledged)());
    }
}

TEST(AppSettingsCloudPrivacy, TheTwoAcknowledgementsAreIndependent)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    settings->setStructureCloudBaseURL("https://short.example.com");
    settings->setLongSessionStructureCloudBaseURL("https://long.example.com");
    ASSERT_TRUE(settings->acknowledgeCloudPrivacyForCurrentBaseURL());
    EXPECT_FALSE(settings->longSessionCloudPrivacyAcknowledged());
    settings->setStructureCloudBaseURL("https://elsewhere.example.com");
    // The short URL has moved to another host, but only the long-session sync runs. The short
    // acknowledgement therefore survives, which also shows that setting a URL does not drop it by
    // itself.
    settings->syncLongSessionCloudPrivacyAcknowledgementWithCurrentHost();
    EXPECT_TRUE(settings->cloudPrivacyAcknowledged()) << "only its own pair is synced";
}
