/*
 * Keeps values of several kinds under string keys, each entry tagged with the kind it was written
 * as, and converts them on reading. Integer reads accept another width or signedness if the number
 * fits, while bool and string reads need the exact type. Read explains a failure in a CZuError;
 * TryRead only answers false. A shared mutex guards the map, and since it is not recursive, no
 * method here calls another locking method while holding it.
 */
#include "Base/CBag.h"

#include <limits>
#include <mutex>
#include <type_traits>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

namespace
{
const uint32_t kNotFound = FXWin32::kNotFound;
const uint32_t kWrongKind = FXWin32::kInvalidData;

const char* KindName(CBag::EKind kind)
{
    switch (kind)
    {
    case CBag::eBool: return "bool";
    case CBag::eInt32: return "int32";
    case CBag::eUInt32: return "uint32";
    case CBag::eInt64: return "int64";
    case CBag::eUInt64: return "uint64";
    case CBag::eString: return "string";
    case CBag::eAny: return "any";
    }
    return "?";
}

// An any-typed value seen as an integer, when it holds one.
bool AnyAsInteger(const boost::any& a, bool& isSigned, int64_t& i, uint64_t& u)
{
// The pointer form of any_cast gives null unless the held type is exactly T, so each integer type
// needs its own try. Only i or u is set, as isSigned tells.
#define SKERRO_TRY_SIGNED(T)                                                                                          \
    if (const T* p = boost::any_cast<T>(&a))                                                                          \
    {                                                                                                                 \
        isSigned = true;                                                                                              \
        i = int64_t(*p);                                                                                              \
        return true;                                                                                                  \
    }
#define SKERRO_TRY_UNSIGNED(T)                                                                                        \
    if (const T* p = boost::any_cast<T>(&a))                                                                          \
    {                                                                                                                 \
        isSigned = false;                                                                                             \
        u = uint64_t(*p);                                                                                             \
        return true;                                                                                                  \
    }
    // long and long long are distinct types even where both have 64 bits. A held bool or char
    // matches none of these and is no integer here.
    SKERRO_TRY_SIGNED(int)
    SKERRO_TRY_SIGNED(long)
    SKERRO_TRY_SIGNED(long long)
    SKERRO_TRY_SIGNED(short)
    SKERRO_TRY_UNSIGNED(unsigned)
    SKERRO_TRY_UNSIGNED(unsigned long)
    SKERRO_TRY_UNSIGNED(unsigned long long)
    SKERRO_TRY_UNSIGNED(unsigned short)
#undef SKERRO_TRY_SIGNED
#undef SKERRO_TRY_UNSIGNED
    return false;
}
} // namespace

CBag::CBag(const CBag& other)
{
    // Locked in the body because the source must stay unchanged during the whole copy; this
    // object's own lock is not needed, as no other thread can know it yet.
    std::shared_lock<std::shared_mutex> guard(other.m_lock);
    m_values = other.m_values;
}

CBag& CBag::operator=(const CBag& other)
{
    if (this == &other)
        return *this;
    // Copied aside first so that the two locks are never held together: a = b in one thread and b
    // = a in another cannot deadlock. Declared before the guard below, copy outlives it, so the
    // old values are destroyed after unlocking.
    std::map<std::string, Value, std::less<>> copy;
    {
        std::shared_lock<std::shared_mutex> guard(other.m_lock);
        copy = other.m_values;
    }
    std::unique_lock<std::shared_mutex> guard(m_lock);
    m_values.swap(copy);
    return *this;
}

bool CBag::Find(const std::string& key, Value& out) const
{
    std::shared_lock<std::shared_mutex> guard(m_lock);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return false;
    out = it->second;
    return true;
}

void CBag::Store(const std::string& key, Value value)
{
    std::unique_lock<std::shared_mutex> guard(m_lock);
    // Replaces value and kind together: a key written as int32 and then as string holds only the
    // string.
    m_values[key] = std::move(value);
}

namespace
{
// The integer a held value stands for: false when it holds none.
template <typename TValue>
bool HeldInteger(const TValue& v, bool& isSigned, int64_t& i, uint64_t& u)
{
    isSigned = false;
    i = 0;
    u = 0;
    switch (v.kind)
    {
    case CBag::eInt32:
    case CBag::eInt64:
        isSigned = true;
        i = v.i;
        return true;
    case CBag::eUInt32:
    case CBag::eUInt64:
        u = v.u;
        return true;
    case CBag::eAny:
        return AnyAsInteger(v.a, isSigned, i, u);
    // bool and string are never turned into numbers, so a stored "5" does not read as 5.
    default:
        return false;
    }
}

// For an any, the name is the compiler's own for the contained type, which may be mangled, such as
// "i" for int with GCC.
template <typename TValue>
const char* HeldKindName(const TValue& v)
{
    return v.kind == CBag::eAny ? v.a.type().name() : KindName(v.kind);
}
} // namespace

// Takes no lock: the caller holds it for as long as held refers into the map. value is written
// only on eConverted, so a default the caller put there survives a failure.
template <typename T>
CBag::EConversion CBag::ConvertInteger(const Value& held, T& value)
{
    bool isSigned = false;
    int64_t i = 0;
    uint64_t u = 0;
    if (!HeldInteger(held, isSigned, i, u))
        return eWrongKind;
    typedef std::numeric_limits<T> L;
    if (isSigned)
    {
        // For an unsigned T the i < 0 test must come first, as -1 cast to uint64_t becomes
        // 18446744073709551615 and would pass as a fit for uint64_t. Example: 3000000000 held as
        // int64 exceeds 2147483647 and does not fit int32_t, but fits uint32_t.
        if (std::is_signed<T>::value ? (i < int64_t(L::min()) || i > int64_t(L::max()))
                                     : (i < 0 || uint64_t(i) > uint64_t(L::max())))
            return eDoesNotFit;
        value = T(i);
        return eConverted;
    }
    if (u > uint64_t(L::max()))
        return eDoesNotFit;
    value = T(u);
    return eConverted;
}

template <typename T>
CZuError CBag::ReadInteger(const std::string& key, T& value) const
{
    // Held to the end of the method, as v refers to the entry in the map and the error texts below
    // still read from it.
    std::shared_lock<std::shared_mutex> guard(m_lock);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return FXErrorUtil::ErrorWin32(FXLOC, kNotFound, "Key [%s] not found", key.c_str());
    const Value& v = it->second;
    switch (ConvertInteger(v, value))
    {
    case eConverted:
        return CZuError::Success();
    case eWrongKind:
        return FXErrorUtil::ErrorWin32(FXLOC, kWrongKind, "Key [%s]: bad any cast, holds %s, read as integer",
                                       key.c_str(), HeldKindName(v));
    case eDoesNotFit:
        break;
    }
    bool isSigned = false;
    int64_t i = 0;
    uint64_t u = 0;
    HeldInteger(v, isSigned, i, u);
    if (isSigned)
        return FXErrorUtil::ErrorWin32(FXLOC, kWrongKind, "Key [%s]: value %lld does not fit the reader's kind",
                                       key.c_str(), (long long)i);
    return FXErrorUtil::ErrorWin32(FXLOC, kWrongKind, "Key [%s]: value %llu does not fit the reader's kind",
                                   key.c_str(), (unsigned long long)u);
}

CZuError CBag::Read(const std::string& key, int32_t& value) const { return ReadInteger(key, value); }
CZuError CBag::Read(const std::string& key, uint32_t& value) const { return ReadInteger(key, value); }
CZuError CBag::Read(const std::string& key, int64_t& value) const { return ReadInteger(key, value); }
CZuError CBag::Read(const std::string& key, uint64_t& value) const { return ReadInteger(key, value); }
// Needed next to the int64_t and uint64_t overloads where those are long and unsigned long, as on
// 64-bit Linux: a long long variable cannot bind to a long&.
CZuError CBag::Read(const std::string& key, long long& value) const { return ReadInteger(key, value); }
CZuError CBag::Read(const std::string& key, unsigned long long& value) const { return ReadInteger(key, value); }

// Succeeds in two cases: the entry has the wanted kind, and field names the member holding it, or
// it is an any containing exactly a T. An any holding int 1 is therefore no bool.
template <typename T>
CBag::EConversion CBag::ConvertExact(const Value& held, EKind kind, T Value::*field, T& value)
{
    if (held.kind == kind)
    {
        value = held.*field;
        return eConverted;
    }
    if (held.kind == eAny)
        if (const T* p = boost::any_cast<T>(&held.a))
        {
            value = *p;
            return eConverted;
        }
    return eWrongKind;
}

template <typename T>
CZuError CBag::ReadExact(const std::string& key, EKind kind, T Value::*field, const char* readerName, T& value) const
{
    std::shared_lock<std::shared_mutex> guard(m_lock);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return FXErrorUtil::ErrorWin32(FXLOC, kNotFound, "Key [%s] not found", key.c_str());
    if (ConvertExact(it->second, kind, field, value) == eConverted)
        return CZuError::Success();
    return FXErrorUtil::ErrorWin32(FXLOC, kWrongKind, "Key [%s]: bad any cast, holds %s, read as %s", key.c_str(),
                                   HeldKindName(it->second), readerName);
}

CZuError CBag::Read(const std::string& key, bool& value) const
{
    return ReadExact(key, eBool, &Value::b, "bool", value);
}

CZuError CBag::Read(const std::string& key, std::string& value) const
{
    return ReadExact(key, eString, &Value::s, "string", value);
}

// Absent key, wrong kind and number out of range all give false with value untouched, and no error
// text is built. The map's std::less<> comparator lets find take the string_view directly, without
// a temporary std::string.
template <typename T, typename TConvert>
bool CBag::TryReadWith(std::string_view key, T& value, const TConvert& convert) const
{
    std::shared_lock<std::shared_mutex> guard(m_lock);
    if (m_values.empty())
        return false;
    auto it = m_values.find(key);
    return it != m_values.end() && convert(it->second, value) == eConverted;
}

bool CBag::TryRead(std::string_view key, bool& value) const
{
    return TryReadWith(key, value, [](const Value& v, bool& out) { return ConvertExact(v, eBool, &Value::b, out); });
}

bool CBag::TryRead(std::string_view key, std::string& value) const
{
    return TryReadWith(key, value,
                       [](const Value& v, std::string& out) { return ConvertExact(v, eString, &Value::s, out); });
}

bool CBag::TryRead(std::string_view key, int32_t& value) const { return TryReadWith(key, value, ConvertInteger<int32_t>); }
bool CBag::TryRead(std::string_view key, uint32_t& value) const { return TryReadWith(key, value, ConvertInteger<uint32_t>); }
bool CBag::TryRead(std::string_view key, int64_t& value) const { return TryReadWith(key, value, ConvertInteger<int64_t>); }
bool CBag::TryRead(std::string_view key, uint64_t& value) const { return TryReadWith(key, value, ConvertInteger<uint64_t>); }
bool CBag::TryRead(std::string_view key, long long& value) const
{
    return TryReadWith(key, value, ConvertInteger<long long>);
}
bool CBag::TryRead(std::string_view key, unsigned long long& value) const
{
    return TryReadWith(key, value, ConvertInteger<unsigned long long>);
}

CZuError CBag::ReadAny(const std::string& key, boost::any& value) const
{
    Value v;
    if (!Find(key, v))
        return FXErrorUtil::ErrorWin32(FXLOC, kNotFound, "Key [%s] not found", key.c_str());
    switch (v.kind)
    {
    case eBool: value = v.b; break;
    // Integers are stored widened to 64 bits; casting back gives the any the type that was
    // written, since any_cast<int32_t> fails on an any holding int64_t.
    case eInt32: value = int32_t(v.i); break;
    case eUInt32: value = uint32_t(v.u); break;
    case eInt64: value = int64_t(v.i); break;
    case eUInt64: value = uint64_t(v.u); break;
    case eString: value = v.s; break;
    case eAny: value = v.a; break;
    }
    return CZuError::Success();
}

// T is deduced from both field and value, so the two must agree exactly: the 32-bit writers cast
// to 64 bits first, or the call would not compile.
template <typename T>
void CBag::WriteAs(const std::string& key, EKind kind, T Value::*field, const T& value)
{
    Value v;
    v.kind = kind;
    v.*field = value;
    Store(key, std::move(v));
}

void CBag::Write(const std::string& key, bool value) { WriteAs(key, eBool, &Value::b, value); }
void CBag::Write(const std::string& key, int32_t value) { WriteAs(key, eInt32, &Value::i, int64_t(value)); }
void CBag::Write(const std::string& key, uint32_t value)
{
    WriteAs(key, eUInt32, &Value::u, uint64_t(value));
}
void CBag::Write(const std::string& key, int64_t value) { WriteAs(key, eInt64, &Value::i, value); }
void CBag::Write(const std::string& key, uint64_t value) { WriteAs(key, eUInt64, &Value::u, value); }
void CBag::Write(const std::string& key, const std::string& value)
{
    WriteAs(key, eString, &Value::s, value);
}
// The entry keeps kind eAny even if it holds an int or a bool, so GetKind answers eAny, while the
// typed readers still look inside.
void CBag::WriteAny(const std::string& key, const boost::any& value)
{
    WriteAs(key, eAny, &Value::a, value);
}

bool CBag::Exists(const std::string& key) const
{
    std::shared_lock<std::shared_mutex> guard(m_lock);
    return m_values.count(key) != 0;
}

bool CBag::GetKind(const std::string& key, EKind& kind) const
{
    std::shared_lock<std::shared_mutex> guard(m_lock);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return false;
    kind = it->second.kind;
    return true;
}

CZuError CBag::Remove(const std::string& key)
{
    std::unique_lock<std::shared_mutex> guard(m_lock);
    if (m_values.erase(key) == 0)
        return FXErrorUtil::ErrorWin32(FXLOC, kNotFound, "Key [%s] not found", key.c_str());
    return CZuError::Success();
}

// Gives the keys in ascending order, as the map keeps them. The list is a snapshot: a later Read
// of a listed key can still answer kNotFound.
std::vector<std::string> CBag::allKeys() const
{
    std::shared_lock<std::shared_mutex> guard(m_lock);
    std::vector<std::string> keys;
    keys.reserve(m_values.size());
    for (const auto& kv : m_values)
        keys.push_back(kv.first);
    return keys;
}

size_t CBag::Size() const
{
    std::shared_lock<std::shared_mutex> guard(m_lock);
    return m_values.size();
}

// Writes one line per entry in key order, as in Count=int32:5, under a single lock so the lines
// show one moment of the bag.
std::string CBag::Dump() const
{
    std::shared_lock<std::shared_mutex> guard(m_lock);
    std::string out;
    for (const auto& kv : m_values)
    {
        const Value& v = kv.second;
        out += kv.first + "=" + KindName(v.kind) + ":";
        switch (v.kind)
        {
        case eBool: out += v.b ? "true" : "false"; break;
        case eInt32:
        case eInt64: out += std::to_string(v.i); break;
        case eUInt32:
        case eUInt64: out += std::to_string(v.u); break;
        case eString:
            // Credentials never leave the bag through a dump.
            out += (kv.first.find("Password") != std::string::npos || kv.first.find("password") != std::string::npos)
                       ? std::string("<hidden>")
                       : v.s;
            break;
        // An any has no general text form, so only its type name is shown, not the value.
        case eAny: out += v.a.type().name(); break;
        }
        out += "\n";
    }
    return out;
}
