/*
 * Runs TRVLanguage against small catalogues written to a temporary directory and against the one
 * in the binary directory. The small ones settle when a lookup takes the catalogue's text and when
 * the caller's default, how the language list is built, and what an absent file gives. One test
 * rewrites the file between two lookups on the same object. The last one goes through a fixed key
 * list once per language, switching a single object through its Language member.
 */
#include "i18n/RVLanguage.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Returns the path for the constructor under test. The QFile closes when it goes out of scope, so
// the bytes are on disk before the caller reads them, and Truncate lets a second call replace the
// first catalogue.
QString writeCfg(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString name = dir.path() + QStringLiteral("/Language.cfg");
    QFile f(name);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return name;
}

TEST(Language, TranslateFallsBackPerKey)
{
    QTemporaryDir dir;
    // Entry 3 has no name, the first Deutsch key differs in case from the one looked up, and Free
    // has an empty value; Busy is absent altogether.
    const QString cfg = writeCfg(dir,
        "[Languages]\n1=English\n2=Deutsch\n3=\n"
        "[Deutsch]\nallDayEvent=Ganzer Tag\nFree=\n");
    TRVLanguage language(cfg, QStringLiteral("Deutsch"));
    EXPECT_EQ(language.Translate(QStringLiteral("AllDayEvent"), QStringLiteral("All day Event")), QStringLiteral("Ganzer Tag"));
    EXPECT_EQ(language.Translate(QStringLiteral("Free"), QStringLiteral("x")), QString()); // present but empty
    EXPECT_EQ(language.Translate(QStringLiteral("Busy"), QStringLiteral("Busy")), QStringLiteral("Busy"));

    // Switching the language on the living object must affect the next lookup. No section has this
    // name, so even a key that Deutsch translates gives the default.
    language.Language = QStringLiteral("Klingon");
    EXPECT_EQ(language.Translate(QStringLiteral("AllDayEvent"), QStringLiteral("All day Event")), QStringLiteral("All day Event"));

    // The stale entry shows that the list is replaced, not added to. Of the three numbered entries
    // only two come back, because the nameless one is left out.
    QStringList languages{QStringLiteral("stale")};
    language.GetLanguages(languages);
    EXPECT_EQ(languages, (QStringList{QStringLiteral("English"), QStringLiteral("Deutsch")}));
}

TEST(Language, MissingFileGivesDefaultsAndNoLanguages)
{
    TRVLanguage language(QStringLiteral("/nonexistent/Language.cfg"), QStringLiteral("English"));
    EXPECT_EQ(language.Translate(QStringLiteral("File"), QStringLiteral("&File")), QStringLiteral("&File"));
    QStringList languages{QStringLiteral("x")};
    language.GetLanguages(languages);
    EXPECT_TRUE(languages.isEmpty());
}

TEST(Language, EditWhileRunningIsSeenByTheNextLookup)
{
    QTemporaryDir dir;
    const QString cfg = writeCfg(dir, "[English]\nUser=User\n");
    TRVLanguage language(cfg, QStringLiteral("English"));
    EXPECT_EQ(language.Translate(QStringLiteral("User"), QString()), QStringLiteral("User"));
    // Same path and same object: a text kept from the first lookup would still say User here.
    writeCfg(dir, "[English]\nUser=Person\n");
    EXPECT_EQ(language.Translate(QStringLiteral("User"), QString()), QStringLiteral("Person"));
}

// The shipped catalogue offers its three languages and translates every key in each of them.
TEST(Language, ShippedCatalogueIsComplete)
{
    TRVLanguage language(testsupport::binDir() + QStringLiteral("/Language.cfg"), QStringLiteral("English"));
    QStringList languages;
    language.GetLanguages(languages);
    ASSERT_EQ(languages, (QStringList{QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("Français")}));
    const char* keys[] = {"File", "Edit", "Extras", "Help", "Close", "CloseHint", "SelectCalendars",
        "SelectCalendarsHint", "EditCalendars", "EditCalendarsHint", "RefreshCalendars", "RefreshCalendarsHint",
        "DeleteCalendars", "DeleteCalendarsHint", "Settings", "SettingsHint", "About", "AboutHint", "User",
        "NoOutlook1", "NoOutlook2", "NoCDO1", "NoCDO2", "LogonError1", "LogonError2", "AllDayEvent", "Add",
        "SelectCalendarsDlg", "EditCalendarsDlg", "UnableToGetData", "Free", "Tentative", "Busy", "OutOfOffice",
        "noString", "ConfigDialog", "ConfigCalendar", "ConfigDefaultWidth", "ConfigLoadCalendars",
        "ConfigLanguage", "Cancel", "AboutDialog", "MoreAppointments", "Accounts", "AccountsHint", "AccountsDlg",
        "AccountAdd", "AccountEdit", "AccountRemove", "AccountRemoveConfirm", "AccountDlg", "AccountName",
        "AccountAddress", "AccountUser", "AccountPassword", "AccountPasswordKept", "AccountDefault", "AccountCheck",
        "AccountChecking", "AccountPrincipal", "AccountCalendars", "AccountAddressBooks", "AccountRefused",
        "AccountCheckFailed", "AccountCertificate", "AccountTrust", "AccountSave", "AccountNameEmpty", "AccountNameBackslash", "AccountNameTooLong",
        "AccountNameExists", "PasswordDialog", "PasswordFor", "PasswordRefused", "PasswordRemember",
        "PasswordThisRunOnly"};
    for (const QString& name : languages) {
        language.Language = name;
        for (const char* key : keys) {
            // The control character in front keeps this default apart from real text, so getting
            // it back means the key is absent.
            const QString missing = QStringLiteral("\x01missing");
            const QString text = language.Translate(QString::fromLatin1(key), missing);
            EXPECT_NE(text, missing) << name.toStdString() << ": " << key;
            // noString has to be present like the others, but its text may be empty.
            if (QLatin1String(key) != QLatin1String("noString"))
                EXPECT_FALSE(text.isEmpty()) << name.toStdString() << ": " << key;
        }
    }
}

} // namespace
