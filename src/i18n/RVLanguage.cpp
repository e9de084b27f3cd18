#include "i18n/RVLanguage.h"

#include "platform/core/appdir.h"
#include "settings/RVRegistry.h"

TRVLanguage* AppLanguage = nullptr;

TRVLanguage::TRVLanguage()
    : Language(AppRegistry ? AppRegistry->GetLanguage() : QStringLiteral("English")),
      IniFile(std::make_unique<TIniFile>(DataFilePath(QStringLiteral("Language.cfg"))))
{
}

TRVLanguage::TRVLanguage(const QString& fileName, const QString& language)
    : Language(language), IniFile(std::make_unique<TIniFile>(fileName))
{
}

TRVLanguage::~TRVLanguage() = default;

QString TRVLanguage::Translate(const QString& Key, const QString& Default) const noexcept
{
    try {
        return IniFile->ReadString(Language, Key, Default);
    } catch (...) {
        return Default;
    }
}

void TRVLanguage::GetLanguages(QStringList& Strings) const
{
    Strings.clear();
    for (const QString& line : IniFile->ReadSectionValues(QStringLiteral("Languages"))) {
        const QString value = line.mid(line.indexOf(QLatin1Char('=')) + 1);
        if (!value.isEmpty())
            Strings.append(value);
    }
}

QString Translate(const QString& key, const QString& defaultText)
{
    return AppLanguage ? AppLanguage->Translate(key, defaultText) : defaultText;
}
