// Creating the messaging classes through the machine hive, and the ways a missing registration fails:
// the same ways COM fails when Outlook or CDO is not installed.
#include "server_env.h"

using namespace servertest;

namespace {

const QString kOutlookClsid = QStringLiteral("{0006F03A-0000-0000-C000-000000000046}");
const QString kSessionClsid = QStringLiteral("{3FA7DEB3-6438-101B-ACC1-00AA00423326}");

// Hive text for the first lookup step, from ProgID to class id. The blank line at the end lets
// fragments be joined with a plus.
QString progIdKey(const QString& clsid)
{
    return QStringLiteral("[HKEY_CLASSES_ROOT\\Outlook.Application\\CLSID]\n@=\"%1\"\n\n").arg(clsid);
}

// Hive text for the second step, from class id to the name of the module that makes the class.
QString serverKey(const QString& clsid, const QString& module)
{
    return QStringLiteral("[HKEY_CLASSES_ROOT\\CLSID\\%1\\InprocServer32]\n@=\"%2\"\n\n").arg(clsid, module);
}

class CreationTest : public ServerTest {};

TEST_F(CreationTest, BothClassesComeFromTheModule)
{
    // This creation goes through the ProgID, while the session below is created straight from its
    // class id.
    const Variant outlook(CreateOleObject(QStringLiteral("Outlook.Application")));
    EXPECT_FALSE(outlook.Call(QStringLiteral("GetNamespace"), {Variant(QStringLiteral("MAPI"))}).isNothing());
    const DispatchPtr session = CreateComObject(kSessionClsid);
    EXPECT_EQ(session->GetIDOfName(QStringLiteral("Logon")), 119);
    // Each creation gives an object of its own.
    EXPECT_NE(CreateComObject(kSessionClsid), session);
    // Class ids compare without regard to case, as COM compares them.
    writeMachineHive(progIdKey(kOutlookClsid.toLower()) + serverKey(kOutlookClsid.toLower(), QStringLiteral("Rostiva-Messaging")));
    // The module name was written in another case too, so this creation also needs module names to
    // match regardless of case.
    EXPECT_NO_THROW(CreateOleObject(QStringLiteral("Outlook.Application")));
}

TEST_F(CreationTest, MissingRegistrationsFailAsComFails)
{
    // Registered below under the real module, so both registry steps succeed and only the module
    // itself can turn it down.
    const QString otherClsid = QStringLiteral("{12345678-0000-0000-C000-000000000046}");
    struct Case {
        const char* what;
        QString hive;
        bool byProgId; // else by the session's CLSID
        HRESULT code;
        QString message;
    };
    // The rows follow the lookup: ProgID, class id, module, then the class within the module. The
    // session row cuts its key out by exact text, so serverKey must produce the same characters as
    // ClassRegistrations; otherwise nothing is removed and the creation does not fail as expected.
    const Case cases[] = {
        {"no ProgID key", serverKey(kOutlookClsid, QStringLiteral("rostiva-messaging")), true, CO_E_CLASSSTRING,
         QStringLiteral("Invalid class string")},
        {"ProgID without its CLSID key", progIdKey(kOutlookClsid), true, REGDB_E_CLASSNOTREG,
         QStringLiteral("Class not registered")},
        {"no CLSID key for the session", ClassRegistrations().remove(serverKey(kSessionClsid, QStringLiteral("rostiva-messaging"))),
         false, REGDB_E_CLASSNOTREG, QStringLiteral("Class not registered")},
        {"a module nobody serves", progIdKey(kOutlookClsid) + serverKey(kOutlookClsid, QStringLiteral("outllib")), true,
         HRESULT_MOD_NOT_FOUND, OleErrorMessage(HRESULT_MOD_NOT_FOUND)},
        {"a class the module does not make", progIdKey(otherClsid) + serverKey(otherClsid, QStringLiteral("rostiva-messaging")),
         true, CLASS_E_CLASSNOTAVAILABLE, OleErrorMessage(CLASS_E_CLASSNOTAVAILABLE)},
    };
    for (const Case& c : cases) {
        // Each row needs its own hive in place before the attempt, so a registration remembered
        // from an earlier row would spoil the result.
        writeMachineHive(c.hive);
        const Failure f = FailureOf([&] {
            if (c.byProgId)
                CreateOleObject(QStringLiteral("Outlook.Application"));
            else
                CreateComObject(kSessionClsid);
        });
        EXPECT_EQ(f.code, c.code) << c.what;
        EXPECT_EQ(f.message, c.message) << c.what;
    }
}

} // namespace
