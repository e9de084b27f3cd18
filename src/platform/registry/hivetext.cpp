/*
 * Converts between REGEDIT4 text and the key tree in memory. Reading takes two steps: ParseRegText
 * turns the whole text into a list of sections without touching a tree, and ApplySections replays
 * that list onto one, so malformed text is refused before anything changes. Writing goes from
 * HiveText through the recursive AppendKeyText down to ValueText, which picks for a value a form
 * that the parser turns back into the same type and bytes. The functions share no state, and parse
 * errors travel in a ParseError that carries the line.
 */
#include "platform/registry/hivetext.h"

#include <algorithm>
#include <cstdio>

namespace registry::detail {

namespace {

// Written by HiveText and demanded by ParseRegText, which compares it case-sensitively and
// forgives nothing but trailing blanks.
constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::size_t kHexLineLimit = 77; // regedit keeps continued hex lines within 80 columns

// Strips blanks and tabs only; the '\r' of a CRLF file is taken off where ParseRegText splits the
// lines.
std::string_view TrimLeft(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

std::string_view TrimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Only `s` is folded, so `prefix` must be given in lower case. The folding is plain ASCII and does
// not depend on the locale.
bool StartsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (a != prefix[i])
            return false;
    }
    return true;
}

// Gives -1 for anything but a hex digit, so callers test the sign before they compute with the
// result.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a quoted string starting at s[0] == '"'; `rest` gets what follows the closing quote.
bool ParseQuoted(std::string_view s, std::string& out, std::string_view& rest, std::string& why)
{
    // On failure `out` may hold part of the string and `rest` is left as it was; neither is meant
    // to be used then.
    out.clear();
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            rest = s.substr(i + 1);
            return true;
        }
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string. A backslash at the very end leaves the loop and counts as an unterminated
        // string.
        if (c == '\\') {
            if (i + 1 >= s.size())
                break;
            const char e = s[++i];
            // These are the two escapes AppendQuoted writes. A \n, for instance, is an error and
            // not a line break.
            if (e != '\\' && e != '"') {
                why = "unknown escape \\";
                why += e;
                return false;
            }
            out += e;
            continue;
        }
        out += c;
    }
    why = "unterminated string";
    return false;
}

// Decodes comma-separated pairs such as "01, 0a", which gives the bytes 1 and 10. Blanks around a
// pair are allowed, but a pair needs exactly two digits.
bool ParseHexBytes(std::string_view s, std::string& out, std::string& why)
{
    out.clear();
    s = TrimRight(TrimLeft(s));
    // No bytes at all is valid: ValueText writes an empty value as a bare "hex:" or "hex(N):".
    if (s.empty())
        return true;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t comma = s.find(',', pos);
        const std::string_view item = TrimRight(TrimLeft(s.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos)));
        // A trailing or doubled comma leaves an empty item, which fails the size test here.
        if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0) {
            why = "malformed hex data";
            return false;
        }
        out += static_cast<char>(HexDigit(item[0]) * 16 + HexDigit(item[1]));
        if (comma == std::string_view::npos)
            return true;
        pos = comma + 1;
    }
}

// Byte `offset` of `text` lies on which 1-based line.
int LineOf(std::string_view text, std::size_t offset)
{
    int line = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i)
        if (text[i] == '\n')
            ++line;
    return line;
}

// Text files only: no NUL, no control characters other than tab and line breaks, UTF-8 throughout.
bool CheckCharacters(std::string_view text, ParseError& err)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Without the cast, bytes from 0x80 up are negative where char is signed and would pass
        // for control characters.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            err = {LineOf(text, i), c == 0 ? "NUL byte: not a text file" : "control character in the text"};
            return false;
        }
    }
    if (!IsValidUtf8(text)) {
        std::size_t good = 0;
        // Find the first bad line for the message.
        std::size_t lineStart = 0;
        // A line break byte cannot occur inside a multi-byte UTF-8 sequence, so lines can be
        // tested one by one and the first that fails holds the fault.
        while (lineStart < text.size()) {
            std::size_t end = text.find('\n', lineStart);
            if (end == std::string_view::npos)
                end = text.size();
            if (!IsValidUtf8(text.substr(lineStart, end - lineStart))) {
                good = lineStart;
                break;
            }
            lineStart = end + 1;
        }
        err = {LineOf(text, good), "the text is not UTF-8"};
        return false;
    }
    return true;
}

// Splits at backslashes and replaces the root by its canonical spelling; the parts below keep the
// spelling of the text. A leading, trailing or doubled backslash yields an empty part and is
// refused.
bool SplitKeyPath(std::string_view path, std::vector<std::string>& parts, std::string& why)
{
    parts.clear();
    std::size_t pos = 0;
    for (;;) {
        const std::size_t slash = path.find('\\', pos);
        const std::string_view part = path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        if (part.empty()) {
            why = "empty key name in the path";
            return false;
        }
        parts.emplace_back(part);
        if (slash == std::string_view::npos)
            break;
        pos = slash + 1;
    }
    // parts.front() exists here, since the loop either stores a part or returns.
    const std::string root = CanonicalRootName(parts.front());
    if (root.empty()) {
        why = "unknown root key " + parts.front();
        return false;
    }
    parts.front() = root;
    return true;
}

// Tells whether a REG_SZ survives the quoted form, to which the parser adds exactly one NUL. The
// bytes "ab\0" qualify; "ab" without its NUL and "a\0b\0" do not and are written as hex.
bool IsPlainString(const std::string& data)
{
    if (data.empty() || data.back() != '\0')
        return false;
    const std::string_view text(data.data(), data.size() - 1);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Catches an inner NUL as well as line breaks, which would cut the value's line in two.
        if (c < 0x20 && c != '\t')
            return false;
    }
    return IsValidUtf8(text);
}

// The inverse of ParseQuoted: a"b becomes "a\"b".
void AppendQuoted(std::string& out, std::string_view s)
{
    out += '"';
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
}

} // namespace

std::string CanonicalRootName(std::string_view name)
{
    // The match relies on the three constants being spelled in the folded form that FoldName
    // yields.
    for (const char* root : {kClassesRoot, kCurrentUser, kLocalMachine})
        if (FoldName(name) == root)
            return root;
    return {};
}

std::optional<std::vector<ScriptSection>> ParseRegText(std::string_view text, ParseError* error)
{
    // Takes the details when the caller wants none, so the code below can fill `err` without
    // testing for null. On success `err` is not touched.
    ParseError local;
    ParseError& err = error ? *error : local;
    if (!CheckCharacters(text, err))
        return std::nullopt;
    // The byte order mark has to go before the header is compared; it holds no line break, so line
    // numbers stay right.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    // These are views into `text`, not copies; what goes into the sections is copied out of them.
    std::vector<std::string_view> lines;
    // The <= gives a text ending in a line break one last empty line, and an empty text a single
    // empty line that then fails the header test. For "a\n" pos runs 0, 2, 3 and yields "a" and
    // "".
    for (std::size_t pos = 0; pos <= text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        pos = end + 1;
    }
    if (lines.empty() || TrimRight(lines[0]) != kHeader) {
        err = {1, "missing REGEDIT4 header"};
        return std::nullopt;
    }

    std::vector<ScriptSection> sections;
    // Takes the zero-based index into `lines` and reports it 1-based. It returns nullopt so that a
    // caller can record the error and leave in one statement.
    auto fail = [&](std::size_t index, std::string message) {
        err = {static_cast<int>(index + 1), std::move(message)};
        return std::nullopt;
    };
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = TrimRight(TrimLeft(lines[i]));
        // A semicolon starts a comment only at the beginning of a line; after a value it makes the
        // value malformed.
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            // The size test refuses "[]", which would leave `inner` empty and inner.front() below
            // undefined.
            if (line.back() != ']' || line.size() < 3)
                return fail(i, "malformed key line");
            std::string_view inner = line.substr(1, line.size() - 2);
            ScriptSection section;
            section.line = static_cast<int>(i + 1);
            if (inner.front() == '-') {
                section.remove = true;
                inner.remove_prefix(1);
            }
            // Counted before the path is split, so a file of absurdly deep keys costs nothing to refuse.
            if (static_cast<std::size_t>(std::count(inner.begin(), inner.end(), '\\')) > kMaxKeyDepth) {
                // The number of backslashes is the depth below the root: HKEY_CURRENT_USER\A\B has
                // two. `fail` replaces the whole of `err`, tooDeep included, so the flag must be
                // set after it.
                fail(i, "the key lies more than " + std::to_string(kMaxKeyDepth) + " levels below its root");
                err.tooDeep = true;
                return std::nullopt;
            }
            std::string why;
            if (!SplitKeyPath(inner, section.path, why))
                return fail(i, why);
            sections.push_back(std::move(section));
            continue;
        }
        if (line.front() != '"' && line.front() != '@')
            return fail(i, "unexpected line");
        if (sections.empty())
            return fail(i, "value outside a key");
        // ApplySections ignores the values of a deleting section, so a value here is refused and
        // not silently dropped.
        if (sections.back().remove)
            return fail(i, "value under a deleted key");

        ScriptValue value;
        std::string_view rest;
        std::string why;
        if (line.front() == '@') {
            // value.name stays empty, which is how the default value is named throughout.
            rest = line.substr(1);
        } else if (!ParseQuoted(line, value.name, rest, why)) {
            return fail(i, why);
        }
        rest = TrimLeft(rest);
        if (rest.empty() || rest.front() != '=')
            return fail(i, "missing '=' after the value name");
        rest = TrimLeft(rest.substr(1));

        // Only the bare dash deletes; a quoted "-" is an ordinary string.
        if (rest == "-") {
            value.remove = true;
        } else if (!rest.empty() && rest.front() == '"') {
            std::string_view after;
            if (!ParseQuoted(rest, value.data, after, why))
                return fail(i, why);
            if (!TrimLeft(after).empty())
                return fail(i, "text after the closing quote");
            value.type = REG_SZ;
            // The stored data of a string includes its terminator, so "" becomes one NUL byte.
            // ValueText takes it off again.
            value.data += '\0';
        } else if (StartsWithNoCase(rest, "dword:")) {
            const std::string_view digits = rest.substr(6);
            // Exactly eight digits also means that `v` cannot overflow its 32 bits.
            if (digits.size() != 8)
                return fail(i, "a dword needs eight hex digits");
            DWORD v = 0;
            for (char c : digits) {
                if (HexDigit(c) < 0)
                    return fail(i, "malformed dword");
                v = v * 16 + static_cast<DWORD>(HexDigit(c));
            }
            value.type = REG_DWORD;
            // Stored low byte first whatever the machine's byte order: 00000096 becomes the bytes
            // 96 00 00 00.
            for (int b = 0; b < 4; ++b)
                value.data += static_cast<char>((v >> (8 * b)) & 0xFF);
        } else if (StartsWithNoCase(rest, "hex")) {
            rest.remove_prefix(3);
            value.type = REG_BINARY;
            if (!rest.empty() && rest.front() == '(') {
                const std::size_t close = rest.find(')');
                // `close` is one more than the number of digits: 1 means "()", and above 9 there
                // would be more than eight digits, too many for a DWORD. In "(2)" it is 2.
                if (close == std::string_view::npos || close == 1 || close > 9)
                    return fail(i, "malformed hex type");
                DWORD t = 0;
                for (char c : rest.substr(1, close - 1)) {
                    if (HexDigit(c) < 0)
                        return fail(i, "malformed hex type");
                    t = t * 16 + static_cast<DWORD>(HexDigit(c));
                }
                value.type = t;
                rest.remove_prefix(close + 1);
            }
            if (rest.empty() || rest.front() != ':')
                return fail(i, "malformed hex value");
            rest.remove_prefix(1);
            // Gather continued lines: each ends with a backslash.
            std::string bytes(TrimRight(rest));
            // The loop below moves `i` on to the last line it uses, so the outer loop resumes
            // after the value. Errors in the data are reported at the line where the value began.
            const std::size_t first = i;
            while (!bytes.empty() && bytes.back() == '\\') {
                bytes.pop_back();
                if (++i >= lines.size())
                    return fail(first, "hex data cut off after a continued line");
                bytes += TrimRight(TrimLeft(lines[i]));
            }
            if (!ParseHexBytes(bytes, value.data, why))
                return fail(first, why);
        } else {
            return fail(i, "malformed value data");
        }
        sections.back().values.push_back(std::move(value));
    }
    return sections;
}

bool ApplySections(const std::vector<ScriptSection>& sections, Key& top, std::string* error)
{
    // All sections are checked before the first change, since a refusal halfway would leave the
    // tree partly altered.
    for (const auto& s : sections) {
        if (s.remove && s.path.size() == 1) {
            if (error)
                *error = "line " + std::to_string(s.line) + ": a root key cannot be deleted";
            return false;
        }
    }
    // Sections take effect in file order, so a text can delete a key and then build it anew.
    for (const auto& s : sections) {
        if (s.remove) {
            // Walks to the parent and stops: for {root, A, B} it finds root, then A, and removes
            // B. A missing ancestor ends the walk, and deleting what is not there is no error.
            Key* parent = &top;
            for (std::size_t i = 0; parent && i + 1 < s.path.size(); ++i)
                parent = parent->findSubkey(s.path[i]);
            if (parent)
                parent->removeSubkey(s.path.back());
            continue;
        }
        Key* key = &top;
        // Missing keys are made on the way down, so a section without values still creates its
        // key.
        for (const auto& part : s.path)
            key = &key->ensureSubkey(part);
        for (const auto& v : s.values) {
            if (v.remove)
                key->removeValue(v.name);
            else
                key->setValue(v.name, v.type, v.data);
        }
    }
    return true;
}

// Tries the readable forms first and falls back to hex with the type's number whenever the data
// does not fit them.
std::string ValueText(const Value& value)
{
    std::string out;
    if (value.name.empty())
        out += '@';
    else
        AppendQuoted(out, value.name);
    out += '=';
    if (value.type == REG_SZ && IsPlainString(value.data)) {
        AppendQuoted(out, std::string_view(value.data.data(), value.data.size() - 1));
        return out;
    }
    // A REG_DWORD of any other length goes on to the hex form, which keeps its exact bytes.
    if (value.type == REG_DWORD && value.data.size() == 4) {
        DWORD v = 0;
        // Goes from the high byte down, undoing the parser's order: 96 00 00 00 prints as
        // 00000096.
        for (int b = 3; b >= 0; --b)
            v = (v << 8) | static_cast<unsigned char>(value.data[static_cast<std::size_t>(b)]);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", v);
        out += buf;
        return out;
    }
    if (value.type == REG_BINARY) {
        out += "hex:";
    } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", value.type);
        out += buf;
    }
    // Starts after the name and type, so a long name can force a break before the first byte.
    std::size_t column = out.size();
    static constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        const bool last = i + 1 == value.data.size();
        const std::size_t width = last ? 2 : 3;
        // The comma counts towards the limit, the backslash does not. A full continued line is two
        // blanks and 25 bytes of three characters, 77 in all, then the backslash.
        if (column + width > kHexLineLimit && column > 2) {
            out += "\\\n  ";
            column = 2;
        }
        const auto b = static_cast<unsigned char>(value.data[i]);
        out += digits[b >> 4];
        out += digits[b & 0xF];
        if (!last)
            out += ',';
        column += width;
    }
    return out;
}

void AppendKeyText(std::string& out, const Key& key, const std::string& fullName)
{
    out += '[';
    out += fullName;
    out += "]\n";
    // The heading is written even when there are no values, so an empty key is still there after
    // the next read.
    for (const auto& v : key.values()) {
        out += ValueText(v);
        out += '\n';
    }
    out += '\n';
    // `folded` serves lookups; the heading uses the key's own spelling so that it survives a
    // rewrite.
    for (const auto& [folded, sub] : key.subkeys())
        AppendKeyText(out, *sub, fullName + '\\' + sub->name());
}

// `top` is a nameless holder and gets no section; the headings start with its children, the root
// keys.
std::string HiveText(const Key& top)
{
    std::string out(kHeader);
    out += "\n\n";
    for (const auto& [folded, root] : top.subkeys())
        AppendKeyText(out, *root, root->name());
    return out;
}

} // namespace registry::detail
