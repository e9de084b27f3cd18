#pragma once
// OLE automation as the program uses it: variants, dispatch interfaces called by name or by dispatch
// id, property get and put, exceptions that carry an HRESULT, and creation of objects by ProgID or
// CLSID looked up in HKEY_CLASSES_ROOT the way COM does it. In-process servers register a factory
// under the module name that their InprocServer32 key names.
#include "platform/registry/registry.h"

#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT HRESULT_MOD_NOT_FOUND = static_cast<HRESULT>(0x8007007Eu);

// Windows' text for the HRESULTs above ("Invalid class string", "Class not registered", ...).
QString OleErrorMessage(HRESULT code);

class EOleException : public std::runtime_error {
public:
    EOleException(HRESULT code, const QString& message, const QString& source = QString());
    // An exception with Windows' own text for the code.
    explicit EOleException(HRESULT code);
    HRESULT ErrorCode() const { return m_code; }
    QString Message() const { return m_message; }
    QString Source() const { return m_source; }

private:
    HRESULT m_code;
    QString m_message;
    QString m_source;
};

class IDispatch;
using DispatchPtr = std::shared_ptr<IDispatch>;

enum class VarType { Empty, Null, Bool, Int, Double, Date, String, Dispatch, Error };

class Variant {
public:
    Variant() = default;                   // empty
    Variant(bool value);
    Variant(int value);
    Variant(double value);
    Variant(const QString& value);
    Variant(const char* value);
    Variant(DispatchPtr value);            // a null pointer gives a null dispatch (Nothing)
    static Variant Null();
    static Variant Date(double value);
    static Variant Error(HRESULT code);

    VarType type() const { return m_type; }
    bool isEmpty() const { return m_type == VarType::Empty; }
    bool isNull() const { return m_type == VarType::Null; }
    // A dispatch variant whose object is Nothing.
    bool isNothing() const { return m_type == VarType::Dispatch && !m_dispatch; }
    // The missing-argument marker: an error variant carrying DISP_E_PARAMNOTFOUND.
    bool isMissing() const { return m_type == VarType::Error && m_error == DISP_E_PARAMNOTFOUND; }

    // Conversions as automation coerces values; a value that cannot be converted throws
    // EOleException(DISP_E_TYPEMISMATCH).
    bool toBool() const;
    int toInt() const;
    double toDouble() const;
    double toDate() const;
    QString toString() const;
    HRESULT toError() const;
    // The object of a dispatch variant; throws when the variant holds none.
    DispatchPtr toDispatch() const;

    // Late-bound calls, as on an OleVariant: by name, arguments in their natural order.
    Variant Call(const QString& name, std::vector<Variant> args = {}) const;
    Variant Get(const QString& name, std::vector<Variant> args = {}) const;
    void Put(const QString& name, const Variant& value) const;

private:
    VarType m_type = VarType::Empty;
    bool m_bool = false;
    int m_int = 0;
    double m_double = 0;
    HRESULT m_error = 0;
    QString m_string;
    DispatchPtr m_dispatch;
};

// The missing-argument marker for a left-out optional argument.
Variant EmptyParam();

using DispatchArgs = std::vector<Variant>;

class IDispatch : public std::enable_shared_from_this<IDispatch> {
public:
    enum InvokeKind { Method = 1, PropertyGet = 2, PropertyPut = 4 };
    virtual ~IDispatch() = default;
    // The dispatch id of a member, names compared without regard to case; throws DISP_E_UNKNOWNNAME.
    virtual int GetIDOfName(const QString& name) const = 0;
    // Calls a member. `kind` may combine Method and PropertyGet, as late-bound callers do.
    virtual Variant Invoke(int dispId, int kind, const DispatchArgs& args) = 0;

    Variant Invoke(const QString& name, int kind, const DispatchArgs& args)
    {
        return Invoke(GetIDOfName(name), kind, args);
    }
};

// A base for automation servers: members are declared with a name, a dispatch id and handlers.
class DispatchObject : public IDispatch {
public:
    int GetIDOfName(const QString& name) const override;
    Variant Invoke(int dispId, int kind, const DispatchArgs& args) override;

protected:
    using Handler = std::function<Variant(const DispatchArgs&)>;
    using Setter = std::function<void(const Variant&)>;
    // Declares a method; dispId 0 picks the next free id.
    void method(const QString& name, Handler handler, int dispId = 0);
    // Declares a property; without a setter it is read-only.
    void property(const QString& name, Handler getter, Setter setter = {}, int dispId = 0);

    // Helpers for handlers: the argument at index, or the missing marker when absent.
    static Variant arg(const DispatchArgs& args, std::size_t index);
    static bool hasArg(const DispatchArgs& args, std::size_t index);

private:
    struct Member {
        QString name;
        int dispId;
        Handler call;   // method or property get
        Setter put;
        bool isProperty;
    };
    std::vector<Member> m_members;
    int m_nextId = 1000;
    const Member* find(int dispId) const;
};

using ClassFactory = std::function<DispatchPtr(const QString& clsid)>;
// Makes an in-process server's classes creatable; `module` is the name an InprocServer32 key holds.
void RegisterInprocServer(const QString& module, ClassFactory factory);
void UnregisterInprocServer(const QString& module);

// COM creation: ProgID → HKEY_CLASSES_ROOT\<ProgID>\CLSID → HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32
// → the registered module's factory. Fails as COM fails: "Invalid class string" for an unknown ProgID,
// "Class not registered" for a CLSID without a server.
DispatchPtr CreateOleObject(const QString& progId);
DispatchPtr CreateComObject(const QString& clsid);
