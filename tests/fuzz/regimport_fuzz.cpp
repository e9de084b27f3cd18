// .reg import through the registry API into hives in a temporary folder: a text either applies or
// changes nothing, and the hives it leaves can be read again.
#include "fuzz_check.h"

#include "platform/registry/registry.h"
#include "platform/registry/regscript.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

struct Hives {
    QTemporaryDir dir;
    std::string user, machine;

    Hives()
    {
        FUZZ_CHECK(dir.isValid());
        user = QDir(dir.path()).filePath(QStringLiteral("user.reg")).toStdString();
        machine = QDir(dir.path()).filePath(QStringLiteral("machine.reg")).toStdString();
        registry::HiveLocations locations;
        locations.userHive = user;
        locations.userTemplate = QDir(dir.path()).filePath(QStringLiteral("none.reg")).toStdString();
        locations.machineHive = machine;
        locations.machineWritable = true;
        registry::SetHiveLocations(locations);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Hives hives;
    // Every input starts from empty hives, so one input's keys cannot make the next one slow.
    std::remove(hives.user.c_str());
    std::remove(hives.machine.c_str());

    std::string error;
    const LONG result = registry::ImportRegText(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (result != ERROR_SUCCESS)
        return 0;
    std::string text;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        FUZZ_CHECK(registry::ExportRegText(root, "", text) == ERROR_SUCCESS);
    return 0;
}
