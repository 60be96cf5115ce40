#pragma once
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "Base/CZuError.h"
#include "Base/FXCodeLocation.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CServerFixtures.h"

// Base of the configuration entities (subclient, client, instance, ...): the answers of one
// entity come from a fixture record. Values live under a path prefix of the record (for example
// "backupSet" inside a subclient fixture); scripted failures live in the record's "fail" object,
// keyed by query name.
//
// Every query returns a status: 0 on success, otherwise the scripted status (or 13 for a stored
// value that cannot be read as the asked kind). Outputs are written only on success. A value
// that the fixture does not hold answers the documented default, which is 0, false or empty.
class CConfigEntity
{
public:
    CConfigEntity(CServerFixtures::RecordPtr record, const std::string& prefix);
    virtual ~CConfigEntity();

    const CServerFixtures::Record& GetRecord() const { return *m_record; }
    CServerFixtures::RecordPtr GetRecordPtr() const { return m_record; }

    // Yes/no texts of the fixtures: true/yes/y/on/1 and false/no/n/off/0, any case.
    static bool ParseBoolText(const std::string& text, bool& value);
    // True only for a yes text.
    static bool IsYesText(const std::string& text);

    // Status scripted for this query, 0 when none.
    int FailStatus(const char* query) const;

    // A query's status as an error value: success for 0, otherwise a Win32 error with the status
    // as its number (a negative status, which no Win32 number is, as a platform-query status)
    // that names the query.
    static CZuError StatusError(const FXCodeLocation& location, int status, const char* query);

    // Any stored value of the entity as text (a generic accessor for options without a query of
    // their own). Status 1168 when the value is absent.
    int getProperty(const std::string& name, std::string& value) const;

protected:
    int QueryText(const char* query, const char* key, std::string& out, const std::string& def = "") const;
    int QueryBool(const char* query, const char* key, bool& out, bool def = false) const;
    int QuerySigned(const char* query, const char* key, int64_t& out, int64_t def = 0) const;
    int QueryUnsigned(const char* query, const char* key, uint64_t& out, uint64_t def = 0) const;
    int QueryList(const char* query, const char* key, std::vector<std::string>& out) const;

    // Integer query into any integer type; 13 when the stored value does not fit it.
    template <typename T>
    int QueryInteger(const char* query, const char* key, T& out, T def = 0) const
    {
        static_assert(std::is_integral<T>::value, "integer output expected");
        if (std::is_signed<T>::value)
        {
            int64_t v = 0;
            int s = QuerySigned(query, key, v, int64_t(def));
            if (s != 0)
                return s;
            if (v < int64_t(std::numeric_limits<T>::min()) || v > int64_t(std::numeric_limits<T>::max()))
                return FXWin32::kInvalidData;
            out = T(v);
            return 0;
        }
        uint64_t v = 0;
        int s = QueryUnsigned(query, key, v, uint64_t(def));
        if (s != 0)
            return s;
        if (v > uint64_t(std::numeric_limits<T>::max()))
            return FXWin32::kInvalidData;
        out = T(v);
        return 0;
    }

    // The value's full path in the record.
    std::string Path(const char* key) const;
    bool Has(const char* key) const;

private:
    // A query whose text the parser turns into a value: the default when the value is absent or
    // empty, 13 (logged as "is no <what>") when the parser refuses the text.
    template <typename T>
    int QueryParsed(const char* query, const char* key, T& out, const T& def, bool (*parse)(const std::string&, T&),
                    const char* what) const;

    CServerFixtures::RecordPtr m_record;
    std::string m_prefix;
};
