#include "app/application.h"

#include "i18n/RVLanguage.h"
#include "platform/vcl/messagebox.h"
#include "settings/RVRegistry.h"

#include <exception>

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv), m_registry(std::make_unique<TRVRegistry>())
{
    // The desktop matches the windows to the installed desktop entry and its icon by this name.
    setDesktopFileName(QStringLiteral(ROSTIVA_APP_ID));
    AppRegistry = m_registry.get();
    try {
        m_language = std::make_unique<TRVLanguage>();
    } catch (...) {
        AppRegistry = nullptr; // the destructor does not run for a half-built object
        throw;
    }
    AppLanguage = m_language.get();
}

TApplication::~TApplication()
{
    AppLanguage = nullptr;
    m_language.reset();
    AppRegistry = nullptr;
    m_registry.reset();
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowUnknownException();
    }
    return false;
}
