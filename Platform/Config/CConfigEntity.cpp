/*
 * Answers typed queries from a property tree. A query first looks for a scripted failure under its
 * query name, then reads the value at prefix plus key, and parses it into a local before the
 * output is touched. The two names are separate: the query name selects the failure, the key
 * selects the value. Failures are looked up at the top of the record, without the prefix, so
 * entities that share a record share its scripted failures too.
 */
#include "Platform/Config/CConfigEntity.h"

#include <cerrno>
#include <cstdlib>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"

namespace
{
// Base 0 lets the text choose its base: "16", "0x10" and "020" all give 16. errno is cleared first
// because strtoll sets it on overflow but does not reset it on success. Text left after the
// number, as in "12abc", is refused.
bool ParseSigned(const std::string& text, int64_t& value)
{
    std::string t = text;
    FXString::TrimWhiteSpace(t);
    if (t.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(t.c_str(), &end, 0);
    if (errno != 0 || !end || *end != '\0')
        return false;
    value = v;
    return true;
}

bool ParseUnsigned(const std::string& text, uint64_t& value)
{
    std::string t = text;
    FXString::TrimWhiteSpace(t);
    // strtoull accepts a minus sign and wraps, so "-1" would come back as 18446744073709551615;
    // the sign is refused here instead.
    if (t.empty() || t[0] == '-')
        return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = strtoull(t.c_str(), &end, 0);
    if (errno != 0 || !end || *end != '\0')
        return false;
    value = v;
    return true;
}

} // namespace

bool CConfigEntity::ParseBoolText(const std::string& text, bool& value)
{
    std::string t = FXString::ToLower(text);
    FXString::TrimWhiteSpace(t);
    if (t == "true" || t == "yes" || t == "y" || t == "on" || t == "1")
        value = true;
    else if (t == "false" || t == "no" || t == "n" || t == "off" || t == "0")
        value = false;
    else
        return false;
    return true;
}

bool CConfigEntity::IsYesText(const std::string& text)
{
    bool v = false;
    return ParseBoolText(text, v) && v;
}

// A null record is replaced by an empty one, so the other methods use m_record without a check and
// queries answer their defaults.
CConfigEntity::CConfigEntity(CServerFixtures::RecordPtr record, const std::string& prefix)
    : m_record(record ? record : std::make_shared<CServerFixtures::Record>()), m_prefix(prefix)
{
}

CConfigEntity::~CConfigEntity() {}

std::string CConfigEntity::Path(const char* key) const
{
    return m_prefix.empty() ? std::string(key) : m_prefix + "." + key;
}

bool CConfigEntity::Has(const char* key) const { return bool(m_record->get_child_optional(Path(key))); }

int CConfigEntity::FailStatus(const char* query) const
{
    if (!query || !*query)
        return 0;
    auto fail = m_record->get_child_optional("fail");
    if (!fail)
        return 0;
    // The '\0' separator makes the query name a single key; with the usual '.', a name containing
    // a dot would be taken as a path.
    auto value = fail->get_child_optional(boost::property_tree::ptree::path_type(query, '\0'));
    if (!value)
        return 0;
    int64_t status = 0;
    // An entry that is zero or no number still fails the query, with status 1: its presence alone
    // scripts a failure.
    if (!ParseSigned(value->data(), status) || status == 0)
        return 1;
    return int(status);
}

CZuError CConfigEntity::StatusError(const FXCodeLocation& location, int status, const char* query)
{
    if (status == 0)
        return CZuError::Success();
    if (status < 0)
        return FXErrorUtil::ErrorQDResult(location, status, "%s failed, status %d", query, status);
    return FXErrorUtil::ErrorWin32(location, uint32_t(status), "%s failed, status %d", query, status);
}

// Does not consult the scripted failures, unlike the Query methods.
int CConfigEntity::getProperty(const std::string& name, std::string& value) const
{
    auto child = m_record->get_child_optional(Path(name.c_str()));
    if (!child)
        return FXWin32::kNotFound;
    value = child->data();
    return 0;
}

int CConfigEntity::QueryText(const char* query, const char* key, std::string& out, const std::string& def) const
{
    if (int s = FailStatus(query))
        return s;
    auto child = m_record->get_child_optional(Path(key));
    // Only an absent value gives the default; a stored empty text is returned as empty, whereas
    // QueryParsed treats it as absent.
    out = child ? child->data() : def;
    return 0;
}

template <typename T>
int CConfigEntity::QueryParsed(const char* query, const char* key, T& out, const T& def,
                               bool (*parse)(const std::string&, T&), const char* what) const
{
    if (int s = FailStatus(query))
        return s;
    auto child = m_record->get_child_optional(Path(key));
    if (!child || child->data().empty())
    {
        out = def;
        return 0;
    }
    T v = T();
    if (!parse(child->data(), v))
    {
        LOG(-1, "Value [%s] of [%s] is no %s", child->data().c_str(), Path(key).c_str(), what);
        return FXWin32::kInvalidData;
    }
    out = v;
    return 0;
}

int CConfigEntity::QueryBool(const char* query, const char* key, bool& out, bool def) const
{
    return QueryParsed(query, key, out, def, &ParseBoolText, "yes/no value");
}

int CConfigEntity::QuerySigned(const char* query, const char* key, int64_t& out, int64_t def) const
{
    return QueryParsed(query, key, out, def, &ParseSigned, "number");
}

int CConfigEntity::QueryUnsigned(const char* query, const char* key, uint64_t& out, uint64_t def) const
{
    return QueryParsed(query, key, out, def, &ParseUnsigned, "unsigned number");
}

int CConfigEntity::QueryList(const char* query, const char* key, std::vector<std::string>& out) const
{
    if (int s = FailStatus(query))
        return s;
    std::vector<std::string> items;
    auto child = m_record->get_child_optional(Path(key));
    if (child)
    {
        // A node with text and no children counts as a list of one; an absent or empty node gives
        // an empty list.
        if (child->empty() && !child->data().empty())
            items.push_back(child->data());   // a single text instead of a list
        for (const auto& item : *child)
            items.push_back(item.second.data());
    }
    out.swap(items);
    return 0;
}
