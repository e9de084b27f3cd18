#pragma once
// The language catalogue: texts by key from the shipped Language.cfg, one section per
// language. Every lookup passes an English default, so the program runs without the file.
#include "platform/core/inifile.h"

#include <QString>
#include <QStringList>

#include <memory>

class TRVLanguage {
public:
    // Takes the language name from the settings and opens the shipped Language.cfg (DataFilePath).
    TRVLanguage();
    // For tests and tools: a catalogue over the given file in the given language.
    TRVLanguage(const QString& fileName, const QString& language);
    virtual ~TRVLanguage();

    // The text of Key in the current language's section, or Default when the file, the section or the
    // key is missing. A key present with an empty value gives the empty text. Never throws.
    QString Translate(const QString& Key, const QString& Default) const noexcept;
    // The non-empty values of the section "Languages", in file order.
    void GetLanguages(QStringList& Strings) const;

    QString Language; // name of the section that lookups read

private:
    std::unique_ptr<TIniFile> IniFile;
};

// The process-wide catalogue; created after AppRegistry, before any window.
extern TRVLanguage* AppLanguage;

// Translate through AppLanguage, or the default when no catalogue exists (as in widget tests).
QString Translate(const QString& key, const QString& defaultText);
