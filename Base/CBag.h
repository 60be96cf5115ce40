#pragma once
#include <boost/any.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Base/CZuError.h"

// The job's typed key/value configuration bag. Thread-safe: scan threads read while consumers
// write. Integer kinds convert between widths and signs when the value fits the reader's kind;
// other kind mismatches are Win32 error 13, a missing key Win32 error 1168. A failed read leaves
// the output untouched. Values written with WriteAny are read back by the typed reads when the
// held value is of that kind (or of an integer kind that fits).
class CBag
{
public:
    enum EKind
    {
        eBool,
        eInt32,
        eUInt32,
        eInt64,
        eUInt64,
        eString,
        eAny
    };

    CBag() {}
    CBag(const CBag& other);
    CBag& operator=(const CBag& other);

    CZuError Read(const std::string& key, bool& value) const;
    CZuError Read(const std::string& key, int32_t& value) const;
    CZuError Read(const std::string& key, uint32_t& value) const;
    CZuError Read(const std::string& key, int64_t& value) const;
    CZuError Read(const std::string& key, uint64_t& value) const;
    CZuError Read(const std::string& key, long long& value) const;
    CZuError Read(const std::string& key, unsigned long long& value) const;
    CZuError Read(const std::string& key, std::string& value) const;
    CZuError ReadAny(const std::string& key, boost::any& value) const;

    // Reads a key that is often missing, for reads made per scanned item: true (value set) when
    // the typed Read of the same kind would succeed; false (value untouched) when the key is
    // missing or holds a value that Read would refuse. Builds no error and copies no key.
    bool TryRead(std::string_view key, bool& value) const;
    bool TryRead(std::string_view key, int32_t& value) const;
    bool TryRead(std::string_view key, uint32_t& value) const;
    bool TryRead(std::string_view key, int64_t& value) const;
    bool TryRead(std::string_view key, uint64_t& value) const;
    bool TryRead(std::string_view key, long long& value) const;
    bool TryRead(std::string_view key, unsigned long long& value) const;
    bool TryRead(std::string_view key, std::string& value) const;

    // A write stores the value under the key, replacing what was there; it cannot fail (only
    // running out of memory, which throws), so it returns nothing.
    void Write(const std::string& key, bool value);
    void Write(const std::string& key, int32_t value);
    void Write(const std::string& key, uint32_t value);
    void Write(const std::string& key, int64_t value);
    void Write(const std::string& key, uint64_t value);
    void Write(const std::string& key, long long value) { Write(key, int64_t(value)); }
    void Write(const std::string& key, unsigned long long value) { Write(key, uint64_t(value)); }
    void Write(const std::string& key, const std::string& value);
    void Write(const std::string& key, const char* value) { Write(key, std::string(value ? value : "")); }
    void WriteAny(const std::string& key, const boost::any& value);

    bool Exists(const std::string& key) const;
    bool GetKind(const std::string& key, EKind& kind) const;
    CZuError Remove(const std::string& key);
    std::vector<std::string> allKeys() const;
    size_t Size() const;

    // One line per key, "key=<kind>:value" (any-typed values print their type name; the values of
    // keys naming a password print as "<hidden>").
    std::string Dump() const;

private:
    struct Value
    {
        EKind kind = eBool;
        bool b = false;
        int64_t i = 0;     // signed kinds
        uint64_t u = 0;    // unsigned kinds
        std::string s;
        boost::any a;
    };

    // Outcome of reading a held value as a kind.
    enum EConversion
    {
        eConverted,
        eWrongKind,
        eDoesNotFit
    };

    bool Find(const std::string& key, Value& out) const;
    void Store(const std::string& key, Value value);
    template <typename T>
    static EConversion ConvertInteger(const Value& held, T& value);
    template <typename T>
    CZuError ReadInteger(const std::string& key, T& value) const;
    // A value that only its own kind (or an any-typed value holding a T) answers.
    template <typename T>
    static EConversion ConvertExact(const Value& held, EKind kind, T Value::*field, T& value);
    template <typename T>
    CZuError ReadExact(const std::string& key, EKind kind, T Value::*field, const char* readerName, T& value) const;
    // The read of TryRead: under the read lock, no copy of the held value beyond the result.
    template <typename T, typename TConvert>
    bool TryReadWith(std::string_view key, T& value, const TConvert& convert) const;
    // Stores a value of this kind in the given field.
    template <typename T>
    void WriteAs(const std::string& key, EKind kind, T Value::*field, const T& value);

    mutable std::shared_mutex m_lock;
    std::map<std::string, Value, std::less<>> m_values; // std::less<>: looked up by string_view too
};

typedef std::shared_ptr<CBag> CBagPtr;
