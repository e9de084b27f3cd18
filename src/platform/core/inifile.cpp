/*
 * Answers lookups in an INI file from a parsed copy held in memory. Each lookup takes the mutex,
 * lets refresh() compare the file's stat data with that of the last parse, and then searches the
 * section hash. refresh() is const yet rebuilds the mutable cache, and takes no lock itself, so
 * its callers must hold the mutex until they have copied their result out.
 */
#include "platform/core/inifile.h"

#include "platform/core/textdecode.h"

#include <QFile>

#include <sys/stat.h>

namespace {

QString stripQuotes(const QString& value)
{
    // A lone quote character is kept, as it has no partner. Values arrive trimmed, so blanks
    // inside the quotes survive: `" a "` gives ` a `.
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

} // namespace

TIniFile::TIniFile(const QString& fileName) : m_fileName(fileName) {}

void TIniFile::refresh() const
{
    // The stat comes before the read, so a write landing between them leaves the older stamp
    // stored, and the next lookup parses again.
    struct stat st {};
    const bool exists = ::stat(QFile::encodeName(m_fileName).constData(), &st) == 0 && S_ISREG(st.st_mode);
    // Size, modification time to the nanosecond and inode tell a changed or replaced file.
    const qint64 size = exists ? qint64(st.st_size) : -1;
    const qint64 mtimeNs = exists ? qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : 0;
    const quint64 inode = exists ? quint64(st.st_ino) : 0;
    if (m_loaded && exists == m_exists && size == m_size && mtimeNs == m_mtimeNs && inode == m_inode)
        return;

    m_loaded = true;
    m_exists = exists;
    m_size = size;
    m_mtimeNs = mtimeNs;
    m_inode = inode;
    m_sections.clear();
    if (!exists)
        return;

    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // The next stat then finds a file where none is recorded, so the open is tried again
        // instead of the empty result being kept.
        m_exists = false;
        return;
    }
    QByteArray data = file.readAll();
    ++m_parseCount;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);

    Section* current = nullptr;
    bool skipping = false; // a repeated section: its keys stay hidden behind the first one
    for (QByteArray rawLine : data.split('\n')) {
        if (rawLine.endsWith('\r'))
            rawLine.chop(1);
        // A line that is not valid UTF-8 is taken as Latin-1, so stray bytes never lose the rest of the file.
        const QString line = DecodeUtf8OrLatin1(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // Without a closing bracket the length is -1 and the name runs to the end of the line.
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            const QString key = name.toLower();
            skipping = m_sections.contains(key);
            // Inserting a section may move the others in the hash, so this pointer is used only
            // until the next header.
            current = skipping ? nullptr : &m_sections[key];
            continue;
        }
        if (!current || skipping)
            continue;
        // The first equals sign splits the line: `a=b=c` gives key `a` and value `b=c`.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = line.left(eq).trimmed();
        const QString lower = name.toLower();
        if (name.isEmpty() || current->values.contains(lower))
            continue;
        current->order.append(name);
        current->values.insert(lower, stripQuotes(line.mid(eq + 1).trimmed()));
    }
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    std::lock_guard lock(m_mutex);
    refresh();
    const auto s = m_sections.constFind(section.toLower());
    if (s == m_sections.cend())
        return defaultValue;
    const auto v = s->values.constFind(key.toLower());
    // A key present with nothing after its equals sign yields an empty string, not the default.
    return v == s->values.cend() ? defaultValue : *v;
}

bool TIniFile::SectionExists(const QString& section) const
{
    std::lock_guard lock(m_mutex);
    refresh();
    return m_sections.contains(section.toLower());
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    std::lock_guard lock(m_mutex);
    refresh();
    const auto s = m_sections.constFind(section.toLower());
    return s != m_sections.cend() && s->values.contains(key.toLower());
}

QStringList TIniFile::ReadSection(const QString& section) const
{
    std::lock_guard lock(m_mutex);
    refresh();
    const auto s = m_sections.constFind(section.toLower());
    return s == m_sections.cend() ? QStringList() : s->order;
}

QStringList TIniFile::ReadSectionValues(const QString& section) const
{
    std::lock_guard lock(m_mutex);
    refresh();
    QStringList lines;
    const auto s = m_sections.constFind(section.toLower());
    if (s == m_sections.cend())
        return lines;
    for (const QString& key : s->order)
        lines.append(key + QLatin1Char('=') + s->values.value(key.toLower()));
    return lines;
}
