// Hive text: whatever the reader accepts is written out, and that text must read back into the same
// tree, so a hive never changes by being loaded and saved.
#include "fuzz_check.h"

#include "platform/registry/hive.h"
#include "platform/registry/hivetext.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace registry::detail;

// The tree that the text holds below the three roots a hive file may hold, or null.
std::unique_ptr<Key> Load(std::string_view text)
{
    ParseError error;
    const auto sections = ParseRegText(text, &error);
    if (!sections)
        return nullptr;
    auto top = std::make_unique<Key>();
    for (const char* root : {kClassesRoot, kCurrentUser, kLocalMachine})
        top->ensureSubkey(root);
    for (const ScriptSection& section : *sections)
        if (section.path.empty() || !top->findSubkey(section.path.front()))
            return nullptr;
    std::string why;
    if (!ApplySections(*sections, *top, &why))
        return nullptr;
    return top;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::unique_ptr<Key> top = Load(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!top)
        return 0;
    const std::string written = HiveText(*top);
    const std::unique_ptr<Key> again = Load(written);
    FUZZ_CHECK(again != nullptr);
    FUZZ_CHECK(HiveText(*again) == written);
    return 0;
}
