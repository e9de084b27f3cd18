#include "platform/automation/automation.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

class Counter : public DispatchObject {
public:
    Counter()
    {
        method(QStringLiteral("Add"), [this](const DispatchArgs& args) {
            value += hasArg(args, 0) ? args[0].toInt() : 1;
            return Variant(value);
        }, 7);
        property(QStringLiteral("Value"), [this](const DispatchArgs&) { return Variant(value); },
                 [this](const Variant& v) { value = v.toInt(); });
        property(QStringLiteral("Name"), [](const DispatchArgs&) { return Variant(QStringLiteral("counter")); });
    }
    int value = 0;
};

TEST(Automation, CallsByNameAndByDispatchId)
{
    auto counter = std::make_shared<Counter>();
    const Variant object{DispatchPtr(counter)};
    EXPECT_EQ(object.Call(QStringLiteral("add")).toInt(), 1);          // names ignore case
    EXPECT_EQ(object.Call(QStringLiteral("ADD"), {Variant(4)}).toInt(), 5);
    EXPECT_EQ(counter->Invoke(7, IDispatch::Method, {EmptyParam()}).toInt(), 6); // missing marker → default
    object.Put(QStringLiteral("Value"), Variant(QStringLiteral("41")));
    EXPECT_EQ(object.Get(QStringLiteral("Value")).toInt(), 41);
    EXPECT_EQ(counter->GetIDOfName(QStringLiteral("add")), 7);
}

TEST(Automation, FailuresCarryTheirHResult)
{
    auto counter = std::make_shared<Counter>();
    const Variant object{DispatchPtr(counter)};
    struct Case { std::function<void()> call; HRESULT expected; };
    const Case cases[] = {
        {[&] { object.Call(QStringLiteral("Missing")); }, DISP_E_UNKNOWNNAME},
        {[&] { object.Put(QStringLiteral("Name"), Variant(1)); }, DISP_E_MEMBERNOTFOUND},
        {[&] { counter->Invoke(4242, IDispatch::Method, {}); }, DISP_E_MEMBERNOTFOUND},
        {[&] { object.Put(QStringLiteral("Value"), Variant(QStringLiteral("abc"))); }, DISP_E_TYPEMISMATCH},
        {[&] { Variant().Call(QStringLiteral("Add")); }, DISP_E_TYPEMISMATCH},
        {[&] { Variant(DispatchPtr()).Call(QStringLiteral("Add")); }, DISP_E_TYPEMISMATCH},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        try {
            cases[i].call();
            ADD_FAILURE() << "case " << i << " did not fail";
        } catch (const EOleException& e) {
            EXPECT_EQ(e.ErrorCode(), cases[i].expected) << "case " << i;
        }
    }
}

TEST(Automation, VariantConversions)
{
    EXPECT_TRUE(EmptyParam().isMissing());
    EXPECT_FALSE(Variant(0).isMissing());
    EXPECT_TRUE(Variant(DispatchPtr()).isNothing());
    EXPECT_TRUE(Variant::Null().isNull());
    EXPECT_EQ(Variant(true).toInt(), -1);
    EXPECT_FALSE(Variant(QStringLiteral("False")).toBool());
    EXPECT_TRUE(Variant(2).toBool());
    EXPECT_DOUBLE_EQ(Variant::Date(46370.5).toDate(), 46370.5);
    EXPECT_EQ(Variant(2.6).toInt(), 3);
    EXPECT_EQ(Variant(7).toString(), QStringLiteral("7"));
    EXPECT_THROW(Variant(QStringLiteral("14.12.2026")).toDate(), EOleException);
    EXPECT_THROW(EmptyParam().toString(), EOleException);
}

// Creation follows the classes-root registrations; what is missing fails with COM's own errors.
TEST(Automation, CreationByProgIdAndClsid)
{
    QTemporaryDir dir;
    const QString machine = dir.path() + QStringLiteral("/machine.reg");
    QFile f(machine);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("REGEDIT4\n\n"
            "[HKEY_CLASSES_ROOT\\Test.Counter\\CLSID]\n@=\"{11111111-0000-0000-0000-000000000001}\"\n\n"
            "[HKEY_CLASSES_ROOT\\Test.Orphan\\CLSID]\n@=\"{11111111-0000-0000-0000-000000000002}\"\n\n"
            "[HKEY_CLASSES_ROOT\\Test.Unloaded\\CLSID]\n@=\"{11111111-0000-0000-0000-000000000003}\"\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{11111111-0000-0000-0000-000000000001}\\InprocServer32]\n@=\"test-module\"\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{11111111-0000-0000-0000-000000000003}\\InprocServer32]\n@=\"not-linked\"\n\n");
    f.close();
    const registry::HiveLocations saved = registry::CurrentHiveLocations();
    registry::HiveLocations locations = saved;
    locations.machineHive = machine.toStdString();
    locations.userHive = (dir.path() + QStringLiteral("/user.reg")).toStdString();
    registry::SetHiveLocations(locations);
    RegisterInprocServer(QStringLiteral("test-module"), [](const QString& clsid) -> DispatchPtr {
        if (clsid.compare(QLatin1String("{11111111-0000-0000-0000-000000000001}"), Qt::CaseInsensitive) == 0)
            return std::make_shared<Counter>();
        return nullptr;
    });

    EXPECT_EQ(Variant(CreateOleObject(QStringLiteral("test.counter"))).Get(QStringLiteral("Name")).toString(),
              QStringLiteral("counter"));
    EXPECT_TRUE(CreateComObject(QStringLiteral("{11111111-0000-0000-0000-000000000001}")));

    struct Case { const char* progId; HRESULT code; const char* message; };
    const Case cases[] = {
        {"Test.Missing", CO_E_CLASSSTRING, "Invalid class string"},
        {"Test.Orphan", REGDB_E_CLASSNOTREG, "Class not registered"},
        {"Test.Unloaded", HRESULT_MOD_NOT_FOUND, "The specified module could not be found."},
        {"..\\CLSID", CO_E_CLASSSTRING, "Invalid class string"},
    };
    for (const Case& c : cases) {
        try {
            CreateOleObject(QString::fromLatin1(c.progId));
            ADD_FAILURE() << c.progId << " was created";
        } catch (const EOleException& e) {
            EXPECT_EQ(e.ErrorCode(), c.code) << c.progId;
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.message)) << c.progId;
        }
    }
    UnregisterInprocServer(QStringLiteral("test-module"));
    registry::SetHiveLocations(saved);
}

} // namespace
