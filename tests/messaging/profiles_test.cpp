// Messaging profiles in the user's hive: listing, the default, reading a profile's values, and opening
// (and sharing) its store.
#include "server_env.h"

#include "messaging/mapierrors.h"

#include <cstdlib>
#include <string>

using namespace servertest;
using namespace messaging;

namespace {

// Adds the one writer the shared fixture lacks: setProfiles can only spell quoted strings, which
// load as REG_SZ. setProfiles rewrites user.reg from scratch, so a setString call belongs after
// it, as an edit on top of the loaded hive.
class ProfilesTest : public ServerTest {
protected:
    // Writes a value through the registry API, for types the test's REGEDIT4 text does not spell.
    static void setString(const QString& subKey, const char* name, DWORD type, const QString& text)
    {
        const std::string key = kProfilesKey + (subKey.isEmpty() ? std::string() : '\\' + subKey.toStdString());
        HKEY handle = nullptr;
        // Opens the key if it exists and creates it otherwise. A failed ASSERT returns from
        // setString only; the calling test goes on.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        const QByteArray bytes = text.toUtf8();
        // The size has to count the terminating null, which QByteArray keeps behind its data:
        // "Work" is stored as 5 bytes.
        EXPECT_EQ(RegSetValueExA(handle, name, 0, type, reinterpret_cast<const BYTE*>(bytes.constData()),
                                 static_cast<DWORD>(bytes.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(handle);
    }
};

TEST_F(ProfilesTest, ListsProfilesAndTheDefaultOnlyWhenItIsOne)
{
    EXPECT_TRUE(ProfileNames().isEmpty()); // no profiles key at all
    EXPECT_TRUE(DefaultProfileName().isEmpty());

    // The default is spelled in lower case while the key has capitals, so the check below passes
    // only if the match ignores case and the key's spelling is returned.
    setProfiles({{QStringLiteral("Work"), QString(), storeDir, QStringLiteral("Ann")},
                 {QStringLiteral("Home Office"), QString(), storeDir, QStringLiteral("Ann")}},
                QStringLiteral("home office"));
    QStringList names = ProfileNames();
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Home Office"), QStringLiteral("Work")}));
    EXPECT_EQ(DefaultProfileName(), QStringLiteral("Home Office")); // in the listed spelling

    setString(QString(), kDefaultProfileValue, REG_SZ, QStringLiteral("Gone"));
    EXPECT_TRUE(DefaultProfileName().isEmpty());
    // Work is listed, so the type alone decides here: a default stored as REG_EXPAND_SZ is
    // expected to be ignored, not expanded or taken as it stands.
    setString(QString(), kDefaultProfileValue, REG_EXPAND_SZ, QStringLiteral("Work"));
    EXPECT_TRUE(DefaultProfileName().isEmpty());
}

// A listing that reads names into a buffer sized for 255 bytes would stop or skip at the first two
// profiles; Work comes last, so it could be lost along with the default.
TEST_F(ProfilesTest, LongNamesOfMultiByteCharactersHideNoOtherProfile)
{
    // Legal names (at most 255 characters) far longer than 255 bytes, listed before the others.
    const QString cjk = QStringLiteral("A") + QString(100, QChar(0x6771));           // 101 characters, 301 bytes
    // Each character added below takes 4 bytes in UTF-8, so the name is 1 + 254 * 4 = 1017 bytes.
    // QString holds each as two units, which makes size() 509 rather than 255.
    QString emoji = QStringLiteral("B");
    for (int i = 0; i < 254; ++i)
        emoji += QString::fromUcs4(U"\U0001F4C5");                                    // 255 characters, 1017 bytes
    ASSERT_EQ(cjk.toUtf8().size(), 301);
    setProfiles({{cjk, QStringLiteral("memory"), storeDir, QStringLiteral("Ann")},
                 {emoji, QStringLiteral("memory"), storeDir, QStringLiteral("Ann")},
                 {QStringLiteral("Work"), QStringLiteral("memory"), storeDir, QStringLiteral("Ann")}},
                QStringLiteral("Work"));

    EXPECT_EQ(ProfileNames(), (QStringList{cjk, emoji, QStringLiteral("Work")}));
    EXPECT_EQ(DefaultProfileName(), QStringLiteral("Work"));
    for (const QString& name : {cjk, emoji, QStringLiteral("Work")})
        EXPECT_EQ(ReadProfile(name).name, name) << name.size();
}

TEST_F(ProfilesTest, ReadsAProfilesValues)
{
    setenv("ROSTIVA_PROFILE_TEST", "/srv/calendars", 1);
    struct Case {
        QString kind;         // as stored; empty leaves the value out
        QString storedPath;
        DWORD pathType;
        QString user;
        QString expectedKind;
        QString expectedPath; // empty: the read fails
        QString failure;
    };
    // Between them the rows fix these rules: a missing kind reads as vdir, a stored kind is
    // lowered, the path is cleaned, a leading ~ becomes the home folder, the user is trimmed, and
    // a missing or relative path or a missing user fails the read.
    const Case cases[] = {
        {QString(), QStringLiteral("/data/team"), REG_SZ, QStringLiteral(" Ann Archer "), QStringLiteral("vdir"),
         QStringLiteral("/data/team"), QString()},
        {QStringLiteral("VDir"), QStringLiteral("/data/a/../team/"), REG_SZ, QStringLiteral("ann@example.org"),
         QStringLiteral("vdir"), QStringLiteral("/data/team"), QString()},
        {QString(), QStringLiteral("%ROSTIVA_PROFILE_TEST%/team"), REG_EXPAND_SZ, QStringLiteral("Ann"),
         QStringLiteral("vdir"), QStringLiteral("/srv/calendars/team"), QString()},
        {QString(), QStringLiteral("%ROSTIVA_PROFILE_TEST%/team"), REG_SZ, QStringLiteral("Ann"), QString(), QString(),
         QStringLiteral("is not an absolute path")}, // only REG_EXPAND_SZ expands
        {QString(), QStringLiteral("~/calendars"), REG_SZ, QStringLiteral("Ann"), QStringLiteral("vdir"),
         QDir::homePath() + QStringLiteral("/calendars"), QString()},
        {QString(), QStringLiteral("calendars"), REG_SZ, QStringLiteral("Ann"), QString(), QString(),
         QStringLiteral("is not an absolute path")},
        {QString(), QString(), REG_SZ, QStringLiteral("Ann"), QString(), QString(), QStringLiteral("names no store folder")},
        {QString(), QStringLiteral("/data/team"), REG_SZ, QString(), QString(), QString(), QStringLiteral("names no user")},
    };
    for (const Case& c : cases) {
        // The path is left out here and written by setString, which can choose its type. Each
        // round replaces the whole hive, so no value survives from the row before.
        setProfiles({{QStringLiteral("Work"), c.kind, QString(), c.user}});
        if (!c.storedPath.isEmpty())
            setString(QStringLiteral("Work"), kStorePathValue, c.pathType, c.storedPath);
        // The checks inside the lambda run only when ReadProfile returns. If it throws, they are
        // skipped, so the empty expectations of the failing rows are never compared.
        const Failure f = FailureOf([&] {
            const Profile p = ReadProfile(QStringLiteral("WORK"));
            EXPECT_EQ(p.name, QStringLiteral("Work"));
            EXPECT_EQ(p.storeKind, c.expectedKind);
            EXPECT_EQ(p.storePath, c.expectedPath);
            EXPECT_EQ(p.user, c.user.trimmed());
        });
        if (c.failure.isEmpty()) {
            EXPECT_EQ(f.code, S_OK) << c.storedPath.toStdString() << ": " << f.message.toStdString();
        } else {
            EXPECT_EQ(f.code, MAPI_E_LOGON_FAILED) << c.storedPath.toStdString();
            EXPECT_TRUE(f.message.contains(c.failure)) << f.message.toStdString();
        }
    }
    unsetenv("ROSTIVA_PROFILE_TEST");
}

// Work exists, so a lookup that joined the name to the profiles key as a path could still reach it
// through the first two spellings. Names must match a listed one whole; a prefix or a null name
// fails too.
TEST_F(ProfilesTest, OnlyListedNamesAreRead)
{
    setProfiles({{QStringLiteral("Work"), QStringLiteral("memory"), storeDir, QStringLiteral("Ann")}});
    for (const QString& name : {QStringLiteral("Work\\..\\Work"), QStringLiteral("..\\Profiles\\Work"), QStringLiteral("Wor"),
                                QString()}) {
        const Failure f = FailureOf([&] { ReadProfile(name); });
        EXPECT_EQ(f.code, MAPI_E_LOGON_FAILED) << name.toStdString();
    }
}

TEST_F(ProfilesTest, OpensOneStorePerFolderAndUserAndFailsForAMissingFolder)
{
    FillTeam(*data);
    int opened = 0;
    // The factory captures the local counter by reference, so the kind is unregistered again at
    // the end of the test.
    RegisterStoreKind(QStringLiteral("counted"), [&](const QString&, const QString& user) {
        ++opened;
        return std::make_unique<FakeStore>(data, user);
    });
    const Profile ann{QStringLiteral("A"), QStringLiteral("counted"), storeDir, QStringLiteral("Ann Archer")};
    const Profile bob{QStringLiteral("B"), QStringLiteral("counted"), storeDir, QStringLiteral("Bob Baker")};
    {
        const auto first = OpenProfileStore(ann);
        const auto again = OpenProfileStore(ann);
        EXPECT_EQ(first, again);
        EXPECT_EQ(opened, 1);
        EXPECT_NE(OpenProfileStore(bob), first);
        EXPECT_EQ(opened, 2);
        EXPECT_EQ(first->currentUser().displayName, QStringLiteral("Ann Archer"));
    }
    // Once nobody holds it, the next open is a fresh one.
    OpenProfileStore(ann);
    // Both pointers went at the closing brace above, so nothing kept the first store open and the
    // factory had to run a third time.
    EXPECT_EQ(opened, 3);

    const Profile moved{QStringLiteral("M"), QStringLiteral("counted"), path(QStringLiteral("moved")), QStringLiteral("Ann")};
    const Failure f = FailureOf([&] { OpenProfileStore(moved); });
    EXPECT_EQ(f.code, MAPI_E_LOGON_FAILED);
    EXPECT_TRUE(f.message.contains(QStringLiteral("does not exist"))) << f.message.toStdString();
    // Still 3: the missing folder is noticed before the factory is asked.
    EXPECT_EQ(opened, 3);
    RegisterStoreKind(QStringLiteral("counted"), {});
}

TEST_F(ProfilesTest, OpensAFolderStoreAheadForTheLogonToFindAndNeverAServer)
{
    FillTeam(*data);
    int opened = 0;
    int serversAsked = 0;
    RegisterStoreKind(QStringLiteral("counted"), [&](const QString&, const QString& user) {
        ++opened;
        return std::make_unique<FakeStore>(data, user);
    });
    // Stands in for the real server kind, so that a wrong attempt to open a server is counted
    // here.
    RegisterStoreKind(QStringLiteral("caldav"), [&](const QString&, const QString& user) {
        ++serversAsked;
        return std::make_unique<FakeStore>(data, user);
    });
    setProfiles({{QStringLiteral("Work"), QStringLiteral("counted"), storeDir, QStringLiteral("Ann Archer")},
                 {QStringLiteral("Server"), QStringLiteral("caldav"), QStringLiteral("https://cal.example.org/"),
                  QStringLiteral("Ann Archer")},
                 {QStringLiteral("Moved"), QStringLiteral("counted"), path(QStringLiteral("moved")), QStringLiteral("Ann")}});
    {
        // Holding the result is what keeps the store open. Its type is erased, so the caller can
        // do little with it but own it.
        const std::shared_ptr<const void> ahead = OpenStoreAhead(QStringLiteral("work"), EncodeDate(2026, 3, 10));
        ASSERT_TRUE(ahead);
        EXPECT_EQ(opened, 1);
        // The logon meanwhile takes the store that is open.
        const auto store = OpenProfileStore(ReadProfile(QStringLiteral("Work")));
        EXPECT_EQ(ahead.get(), static_cast<const void*>(store.get()));
        EXPECT_EQ(opened, 1);
    }

    // Nothing, and nothing thrown, where the logon would fail or would have to ask a server.
    for (const QString& name : {QStringLiteral("Server"), QStringLiteral("Moved"), QStringLiteral("Nobody"), QString()})
        EXPECT_FALSE(OpenStoreAhead(name, EncodeDate(2026, 3, 10))) << name.toStdString();
    EXPECT_EQ(serversAsked, 0);
    // Moved uses the counted kind too, so an unchanged 1 shows that its factory was not called for
    // the missing folder.
    EXPECT_EQ(opened, 1);
    RegisterStoreKind(QStringLiteral("counted"), {});
    RegisterServers(); // the real server kind again
}

} // namespace
