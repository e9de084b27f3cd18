#pragma once
// A reader for Windows profile files (INI): sections and keys without regard to case, the first of
// duplicate keys wins, ';' comment lines, spaces around names and values trimmed, one pair of
// surrounding quotes stripped, UTF-8 with or without BOM, CRLF or LF. Every lookup sees the file's
// present contents; an unchanged file is not parsed again.
#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>

class TIniFile {
public:
    explicit TIniFile(const QString& fileName);

    QString FileName() const { return m_fileName; }
    // The value, or `defaultValue` when the file, the section or the key is missing.
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    // Keys of a section in file order (first occurrences only).
    QStringList ReadSection(const QString& section) const;
    // "key=value" lines of a section in file order (first occurrences only).
    QStringList ReadSectionValues(const QString& section) const;
    // How many times the file was parsed: lets tests see that an unchanged file is not read again.
    int ParseCount() const { return m_parseCount; }

private:
    struct Section {
        QStringList order;                // keys in file order, as written
        QHash<QString, QString> values;   // lower-cased key -> value
    };
    void refresh() const;

    QString m_fileName;
    mutable std::mutex m_mutex;
    mutable bool m_loaded = false;
    mutable bool m_exists = false;
    mutable qint64 m_size = -1;
    mutable qint64 m_mtimeNs = 0;
    mutable quint64 m_inode = 0;
    mutable QHash<QString, Section> m_sections; // lower-cased section name -> section
    mutable int m_parseCount = 0;
};
