/*
 * Checks how TIniFile reads profile files, by writing raw bytes to a real file and comparing what
 * ReadString returns. A fixture supplies the file in a temporary folder, and each test constructs
 * its reader on the path the fixture returns. The last test rewrites and deletes that file under a
 * live reader, so the order of its steps matters.
 */
#include "platform/core/inifile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

class IniFileTest : public ::testing::Test {
protected:
    // Truncates and reuses one fixed name, so a second call replaces the content beneath a reader
    // already opened on that path.
    QString write(const QByteArray& bytes)
    {
        const QString name = dir.path() + QStringLiteral("/test.ini");
        QFile f(name);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        f.close();
        return name;
    }
    QTemporaryDir dir;
};

TEST_F(IniFileTest, ProfileRules)
{
    const QString name = write(
        "\xEF\xBB\xBF; a comment\r\n"
        "[English]\r\n"
        "  AllDayEvent  =  All day Event  \r\n"
        "Quoted=\"  padded  \"\r\n"
        "Single='x'\r\n"
        "Half=\"open\r\n"
        "Empty=\r\n"
        "dup=first\r\n"
        "DUP=second\r\n"
        ";Hidden=yes\r\n"
        "no equals sign\r\n"
        "[english]\r\n"
        "Later=ignored\r\n");
    TIniFile ini(name);
    struct Case { const char* section; const char* key; const char* expected; };
    // The default "<default>" separates an absent key from "Empty", which is present and yields
    // "". Quotes go only as a matching pair, so "Half" keeps its lone one.
    const Case cases[] = {
        {"English", "AllDayEvent", "All day Event"},
        {"ENGLISH", "alldayevent", "All day Event"},
        {"English", "Quoted", "  padded  "},
        {"English", "Single", "x"},
        {"English", "Half", "\"open"},
        {"English", "Empty", ""},
        {"English", "Dup", "first"},
        {"English", "Hidden", "<default>"},
        {"English", "Later", "<default>"},
        {"Missing", "AllDayEvent", "<default>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), QStringLiteral("<default>")),
                  QString::fromLatin1(c.expected))
            << c.section << "/" << c.key;
    // Six keys: AllDayEvent, Quoted, Single, Half, Empty and dup; DUP is not counted again.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("English")).size(), 6);
}

TEST_F(IniFileTest, LongLinesAndBadBytesComeThrough)
{
    const QByteArray longText(2047, 'x');
    // The literals are split before "ais" because a hex escape would otherwise take the "a" as
    // another digit. A lone E7 is invalid UTF-8 but is ç in Latin-1; C3 A7 is ç in UTF-8.
    const QString name = write("[S]\nLong=" + longText + "\nLatin=Fran\xE7" "ais\nUtf=Fran\xC3\xA7" "ais\n");
    TIniFile ini(name);
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("Long"), QString()).size(), 2047);
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("Latin"), QString()), QStringLiteral("Français"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("Utf"), QString()), QStringLiteral("Français"));
}

TEST_F(IniFileTest, SeesChangesAndParsesAnUnchangedFileOnce)
{
    const QString name = write("[S]\nKey=old\n");
    TIniFile ini(name);
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("Key"), QString()), QStringLiteral("old"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("Key"), QString()), QStringLiteral("old"));
    EXPECT_EQ(ini.ParseCount(), 1);

    write("[S]\nKey=new\n"); // same size: only the modification time tells
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("Key"), QString()), QStringLiteral("new"));
    // The count is cumulative: one parse for both earlier reads, one for the rewrite.
    EXPECT_EQ(ini.ParseCount(), 2);

    QFile::remove(name);
    // With the file gone the caller's default comes back, not the "new" read before.
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("Key"), QStringLiteral("gone")), QStringLiteral("gone"));
}

} // namespace
