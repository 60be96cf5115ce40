#pragma once
#include <boost/any.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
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

    CZuError Write(const std::string& key, bool value);
    CZuError Write(const std::string& key, int32_t value);
    CZuError Write(const std::string& key, uint32_t value);
    CZuError Write(const std::string& key, int64_t value);
    CZuError Write(const std::string& key, uint64_t value);
    CZuError Write(const std::string& key, long long value) { return Write(key, int64_t(value)); }
    CZuError Write(const std::string& key, unsigned long long value) { return Write(key, uint64_t(value)); }
    CZuError Write(const std::string& key, const std::string& value);
    CZuError Write(const std::string& key, const char* value) { return Write(key, std::string(value ? value : "")); }
    CZuError WriteAny(const std::string& key, const boost::any& value);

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

    bool Find(const std::string& key, Value& out) const;
    void Store(const std::string& key, Value value);
    template <typename T>
    CZuError ReadInteger(const std::string& key, T& value) const;
    // Reads a value that only its own kind (or an any-typed value holding a T) answers.
    template <typename T>
    CZuError ReadExact(const std::string& key, EKind kind, T Value::*field, const char* readerName, T& value) const;
    // Stores a value of this kind in the given field.
    template <typename T>
    CZuError WriteAs(const std::string& key, EKind kind, T Value::*field, const T& value);

    mutable std::shared_mutex m_lock;
    std::map<std::string, Value> m_values;
};

typedef std::shared_ptr<CBag> CBagPtr;
