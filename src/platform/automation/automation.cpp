#include "platform/automation/automation.h"

#include <QHash>
#include <QMutex>

#include <cmath>

QString OleErrorMessage(HRESULT code)
{
    switch (static_cast<std::uint32_t>(code)) {
    case 0x00000000u: return QStringLiteral("The operation completed successfully.");
    case 0x80004005u: return QStringLiteral("Unspecified error");
    case 0x80004002u: return QStringLiteral("No such interface supported");
    case 0x80070057u: return QStringLiteral("The parameter is incorrect.");
    case 0x80020003u: return QStringLiteral("Member not found.");
    case 0x80020004u: return QStringLiteral("Parameter not found.");
    case 0x80020005u: return QStringLiteral("Type mismatch.");
    case 0x80020006u: return QStringLiteral("Unknown name.");
    case 0x80020009u: return QStringLiteral("Exception occurred.");
    case 0x8002000Eu: return QStringLiteral("Invalid number of parameters.");
    case 0x800401F3u: return QStringLiteral("Invalid class string");
    case 0x80040154u: return QStringLiteral("Class not registered");
    case 0x80040111u: return QStringLiteral("ClassFactory cannot supply requested class");
    case 0x8007007Eu: return QStringLiteral("The specified module could not be found.");
    default:
        return QStringLiteral("Unknown error 0x%1").arg(static_cast<std::uint32_t>(code), 8, 16, QLatin1Char('0'));
    }
}

EOleException::EOleException(HRESULT code, const QString& message, const QString& source)
    : std::runtime_error(message.toStdString()), m_code(code), m_message(message), m_source(source)
{
}

EOleException::EOleException(HRESULT code) : EOleException(code, OleErrorMessage(code)) {}

// ---- Variant -------------------------------------------------------------------------------

Variant::Variant(bool value) : m_type(VarType::Bool), m_bool(value) {}
Variant::Variant(int value) : m_type(VarType::Int), m_int(value) {}
Variant::Variant(double value) : m_type(VarType::Double), m_double(value) {}
Variant::Variant(const QString& value) : m_type(VarType::String), m_string(value) {}
Variant::Variant(const char* value) : m_type(VarType::String), m_string(QString::fromUtf8(value)) {}
Variant::Variant(DispatchPtr value) : m_type(VarType::Dispatch), m_dispatch(std::move(value)) {}

Variant Variant::Null()
{
    Variant v;
    v.m_type = VarType::Null;
    return v;
}

Variant Variant::Date(double value)
{
    Variant v;
    v.m_type = VarType::Date;
    v.m_double = value;
    return v;
}

Variant Variant::Error(HRESULT code)
{
    Variant v;
    v.m_type = VarType::Error;
    v.m_error = code;
    return v;
}

Variant EmptyParam() { return Variant::Error(DISP_E_PARAMNOTFOUND); }

namespace {
[[noreturn]] void typeMismatch() { throw EOleException(DISP_E_TYPEMISMATCH); }
} // namespace

bool Variant::toBool() const
{
    switch (m_type) {
    case VarType::Empty: return false;
    case VarType::Bool: return m_bool;
    case VarType::Int: return m_int != 0;
    case VarType::Double:
    case VarType::Date: return m_double != 0;
    case VarType::String: {
        const QString s = m_string.trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
        bool ok = false;
        const double d = s.toDouble(&ok);
        if (!ok) typeMismatch();
        return d != 0;
    }
    default: typeMismatch();
    }
}

int Variant::toInt() const
{
    switch (m_type) {
    case VarType::Empty: return 0;
    case VarType::Bool: return m_bool ? -1 : 0; // automation's True is -1
    case VarType::Int: return m_int;
    case VarType::Double:
    case VarType::Date: {
        if (!std::isfinite(m_double) || std::fabs(m_double) > 2147483647.0) typeMismatch();
        return static_cast<int>(std::nearbyint(m_double));
    }
    case VarType::String: {
        bool ok = false;
        const int i = m_string.trimmed().toInt(&ok);
        if (ok) return i;
        const double d = m_string.trimmed().toDouble(&ok);
        if (!ok || std::fabs(d) > 2147483647.0) typeMismatch();
        return static_cast<int>(std::nearbyint(d));
    }
    default: typeMismatch();
    }
}

double Variant::toDouble() const
{
    switch (m_type) {
    case VarType::Empty: return 0;
    case VarType::Bool: return m_bool ? -1 : 0;
    case VarType::Int: return m_int;
    case VarType::Double:
    case VarType::Date: return m_double;
    case VarType::String: {
        bool ok = false;
        const double d = m_string.trimmed().toDouble(&ok);
        if (!ok) typeMismatch();
        return d;
    }
    default: typeMismatch();
    }
}

double Variant::toDate() const
{
    if (m_type == VarType::String) typeMismatch(); // dates travel as dates, not as texts
    return toDouble();
}

QString Variant::toString() const
{
    switch (m_type) {
    case VarType::Empty: return QString();
    case VarType::Bool: return m_bool ? QStringLiteral("True") : QStringLiteral("False");
    case VarType::Int: return QString::number(m_int);
    case VarType::Double:
    case VarType::Date: return QString::number(m_double, 'g', 15);
    case VarType::String: return m_string;
    default: typeMismatch();
    }
}

HRESULT Variant::toError() const
{
    if (m_type != VarType::Error) typeMismatch();
    return m_error;
}

DispatchPtr Variant::toDispatch() const
{
    if (m_type != VarType::Dispatch || !m_dispatch)
        throw EOleException(DISP_E_TYPEMISMATCH, QStringLiteral("Variant does not reference an automation object"));
    return m_dispatch;
}

Variant Variant::Call(const QString& name, std::vector<Variant> args) const
{
    const DispatchPtr d = toDispatch();
    return d->Invoke(name, IDispatch::Method | IDispatch::PropertyGet, args);
}

Variant Variant::Get(const QString& name, std::vector<Variant> args) const
{
    const DispatchPtr d = toDispatch();
    return d->Invoke(name, IDispatch::PropertyGet | IDispatch::Method, args);
}

void Variant::Put(const QString& name, const Variant& value) const
{
    const DispatchPtr d = toDispatch();
    d->Invoke(name, IDispatch::PropertyPut, {value});
}

// ---- DispatchObject -------------------------------------------------------------------------

int DispatchObject::GetIDOfName(const QString& name) const
{
    for (const Member& m : m_members)
        if (m.name.compare(name, Qt::CaseInsensitive) == 0)
            return m.dispId;
    throw EOleException(DISP_E_UNKNOWNNAME, OleErrorMessage(DISP_E_UNKNOWNNAME) + QLatin1Char(' ') + name);
}

const DispatchObject::Member* DispatchObject::find(int dispId) const
{
    for (const Member& m : m_members)
        if (m.dispId == dispId)
            return &m;
    return nullptr;
}

Variant DispatchObject::Invoke(int dispId, int kind, const DispatchArgs& args)
{
    const Member* m = find(dispId);
    if (!m)
        throw EOleException(DISP_E_MEMBERNOTFOUND);
    if (kind & PropertyPut) {
        if (!m->put)
            throw EOleException(DISP_E_MEMBERNOTFOUND, m->name + QStringLiteral(": property is read-only"));
        if (args.size() != 1)
            throw EOleException(DISP_E_BADPARAMCOUNT);
        m->put(args.front());
        return Variant();
    }
    if (m->isProperty && !(kind & PropertyGet))
        throw EOleException(DISP_E_MEMBERNOTFOUND, m->name + QStringLiteral(" is a property"));
    if (!m->isProperty && !(kind & Method))
        throw EOleException(DISP_E_MEMBERNOTFOUND, m->name + QStringLiteral(" is a method"));
    return m->call(args);
}

void DispatchObject::method(const QString& name, Handler handler, int dispId)
{
    m_members.push_back({name, dispId ? dispId : m_nextId++, std::move(handler), {}, false});
}

void DispatchObject::property(const QString& name, Handler getter, Setter setter, int dispId)
{
    m_members.push_back({name, dispId ? dispId : m_nextId++, std::move(getter), std::move(setter), true});
}

Variant DispatchObject::arg(const DispatchArgs& args, std::size_t index)
{
    return index < args.size() ? args[index] : EmptyParam();
}

bool DispatchObject::hasArg(const DispatchArgs& args, std::size_t index)
{
    return index < args.size() && !args[index].isMissing();
}

// ---- Creation ---------------------------------------------------------------------------------

namespace {

QMutex& serversMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<QString, ClassFactory>& servers()
{
    static QHash<QString, ClassFactory> table;
    return table;
}

// The default value of a key under HKEY_CLASSES_ROOT, or an empty text when key or value is missing.
bool readClassesRootDefault(const QString& path, QString& value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.toUtf8().constData(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD size = 0;
    bool found = false;
    if (RegQueryValueExA(key, "", nullptr, &type, nullptr, &size) == ERROR_SUCCESS
        && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::string data(size, '\0');
        if (RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS) {
            data.resize(size);
            const auto nul = data.find('\0');
            if (nul != std::string::npos)
                data.resize(nul);
            value = QString::fromUtf8(data.c_str());
            found = true;
        }
    }
    RegCloseKey(key);
    return found;
}

// A ProgID or CLSID text must not walk elsewhere in the hive.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('\\')) && name.size() < 256;
}

} // namespace

void RegisterInprocServer(const QString& module, ClassFactory factory)
{
    QMutexLocker lock(&serversMutex());
    servers().insert(module.toLower(), std::move(factory));
}

void UnregisterInprocServer(const QString& module)
{
    QMutexLocker lock(&serversMutex());
    servers().remove(module.toLower());
}

DispatchPtr CreateComObject(const QString& clsid)
{
    QString module;
    if (!isPlainName(clsid)
        || !readClassesRootDefault(QStringLiteral("CLSID\\") + clsid + QStringLiteral("\\InprocServer32"), module)
        || module.isEmpty())
        throw EOleException(REGDB_E_CLASSNOTREG);
    ClassFactory factory;
    {
        QMutexLocker lock(&serversMutex());
        factory = servers().value(module.toLower());
    }
    if (!factory)
        throw EOleException(HRESULT_MOD_NOT_FOUND);
    DispatchPtr object = factory(clsid);
    if (!object)
        throw EOleException(CLASS_E_CLASSNOTAVAILABLE);
    return object;
}

DispatchPtr CreateOleObject(const QString& progId)
{
    QString clsid;
    if (!isPlainName(progId) || !readClassesRootDefault(progId + QStringLiteral("\\CLSID"), clsid) || clsid.isEmpty())
        throw EOleException(CO_E_CLASSSTRING);
    return CreateComObject(clsid);
}
