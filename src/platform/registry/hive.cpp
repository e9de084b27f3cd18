#include "platform/registry/hive.h"

#include <QChar>

#include <algorithm>

namespace registry::detail {

namespace {

// Decodes one UTF-8 sequence at `i`; returns false on a malformed one.
bool DecodeUtf8(std::string_view s, std::size_t& i, char32_t& cp)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    int extra;
    if (b0 < 0x80) {
        cp = b0;
        ++i;
        return true;
    }
    if ((b0 & 0xE0) == 0xC0) {
        cp = b0 & 0x1F;
        extra = 1;
    } else if ((b0 & 0xF0) == 0xE0) {
        cp = b0 & 0x0F;
        extra = 2;
    } else if ((b0 & 0xF8) == 0xF0) {
        cp = b0 & 0x07;
        extra = 3;
    } else {
        return false;
    }
    if (i + extra >= s.size())
        return false;
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    i += extra + 1;
    return true;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

bool IsValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    char32_t cp;
    while (i < s.size())
        if (!DecodeUtf8(s, i, cp))
            return false;
    return true;
}

std::string FoldName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    std::size_t i = 0;
    while (i < name.size()) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            ++i;
            continue;
        }
        char32_t cp;
        const std::size_t start = i;
        if (!DecodeUtf8(name, i, cp)) {
            // Not UTF-8: compare this byte as it is.
            out += name[start];
            i = start + 1;
            continue;
        }
        AppendUtf8(out, QChar::toUpper(cp));
    }
    return out;
}

std::size_t NameLength(std::string_view name)
{
    return static_cast<std::size_t>(std::count_if(name.begin(), name.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

bool IsValidName(std::string_view name, std::size_t maxChars, bool isKeyName)
{
    if (!IsValidUtf8(name) || NameLength(name) > maxChars)
        return false;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F)
            return false;
        if (isKeyName && c == '\\')
            return false;
    }
    return true;
}

Key* Key::findSubkey(std::string_view name) const
{
    return findFolded(FoldName(name));
}

Key* Key::findFolded(const std::string& folded) const
{
    const auto it = m_subkeys.find(folded);
    return it == m_subkeys.end() ? nullptr : it->second.get();
}

Key& Key::ensureSubkey(std::string_view name, bool* created)
{
    auto folded = FoldName(name);
    auto it = m_subkeys.find(folded);
    if (created)
        *created = it == m_subkeys.end();
    if (it == m_subkeys.end())
        it = m_subkeys.emplace(std::move(folded), std::make_unique<Key>(std::string(name))).first;
    return *it->second;
}

bool Key::removeSubkey(std::string_view name)
{
    return m_subkeys.erase(FoldName(name)) > 0;
}

const Value* Key::findValue(std::string_view name) const
{
    const auto folded = FoldName(name);
    for (const auto& v : m_values)
        if (v.folded == folded)
            return &v;
    return nullptr;
}

bool Key::setValue(std::string_view name, DWORD type, std::string data)
{
    auto folded = FoldName(name);
    for (auto& v : m_values) {
        if (v.folded != folded)
            continue;
        if (v.type == type && v.data == data)
            return false;
        v.type = type;
        v.data = std::move(data);
        return true;
    }
    m_values.push_back(Value{std::string(name), std::move(folded), type, std::move(data)});
    return true;
}

bool Key::removeValue(std::string_view name)
{
    const auto folded = FoldName(name);
    const auto it = std::find_if(m_values.begin(), m_values.end(), [&](const Value& v) { return v.folded == folded; });
    if (it == m_values.end())
        return false;
    m_values.erase(it);
    return true;
}

bool Key::clear()
{
    const bool any = !m_values.empty() || !m_subkeys.empty();
    m_values.clear();
    m_subkeys.clear();
    return any;
}

Key* FindPath(const Key& from, const std::vector<std::string>& foldedPath)
{
    const Key* key = &from;
    for (const auto& part : foldedPath) {
        key = key->findFolded(part);
        if (!key)
            return nullptr;
    }
    return const_cast<Key*>(key);
}

} // namespace registry::detail
