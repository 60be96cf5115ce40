// CNMessageBase: members addressed by number (names from CNMessageMembers).
#include "Platform/Config/CNMessageBase.h"

#include "Platform/Config/CNMessageMembers.h"

// The lookup uses this object's own family and type, so the same number names different members in
// different messages: on 26/127 number 1 is "policyId", on 26/37 it is "vmName". Each numbered
// method in turn resolves the number through CNMessageMembers::Find and hands the name to the
// string overload. The null test comes first, so an unknown number gives false and the name is
// never read.
bool CNMessageBase::isSet(int member) const
{
    const CNMessageMembers::Member* found = CNMessageMembers::Find(m_family, m_type, member);
    return found && isSet(std::string(found->name));
}

// An unknown number writes nothing and eNotFound is the only sign of it, so a caller that ignores
// the result loses the value silently.
int CNMessageBase::setint64(int member, int64_t value)
{
    const CNMessageMembers::Member* found = CNMessageMembers::Find(m_family, m_type, member);
    return found ? setint64(std::string(found->name), value) : eNotFound;
}

// eNotFound covers both an unknown number and a known member that is absent. With an unknown
// number, value is left as the caller set it.
int CNMessageBase::getint64(int member, int64_t& value) const
{
    const CNMessageMembers::Member* found = CNMessageMembers::Find(m_family, m_type, member);
    return found ? getint64(std::string(found->name), value) : eNotFound;
}

int CNMessageBase::setstring(int member, const std::string& value)
{
    const CNMessageMembers::Member* found = CNMessageMembers::Find(m_family, m_type, member);
    return found ? setstring(std::string(found->name), value) : eNotFound;
}

int CNMessageBase::getstring(int member, std::string& value) const
{
    const CNMessageMembers::Member* found = CNMessageMembers::Find(m_family, m_type, member);
    return found ? getstring(std::string(found->name), value) : eNotFound;
}

// Chosen for const messages; a non-const one takes the overload with bSupplyEmpty, even when that
// argument is left out.
CNMessageBasePtr CNMessageBase::getobject(int member) const
{
    const CNMessageMembers::Member* found = CNMessageMembers::Find(m_family, m_type, member);
    if (!found)
        return CNMessageBasePtr();
    CNMessageBasePtr record = getobject(std::string(found->name));
    if (record)
    {
        // Without this stamp the record's own numbers could not be resolved. On a 26/127 message
        // getobject(8) yields "vm" stamped 26/37, and getstring(1) on that then finds "vmName".
        record->m_family = found->recordFamily;
        record->m_type = found->recordType;
    }
    return record;
}

CNMessageBasePtr CNMessageBase::getobject(int member, bool bSupplyEmpty)
{
    const CNMessageMembers::Member* found = CNMessageMembers::Find(m_family, m_type, member);
    if (!found)
        return CNMessageBasePtr();
    // Passing true can change the message: the created element is a child from then on, so isSet
    // answers true for it. Passing false only reads.
    CNMessageBasePtr record = bSupplyEmpty ? getObjectAccessor(found->name) : getobject(std::string(found->name));
    if (record)
    {
        record->m_family = found->recordFamily;
        record->m_type = found->recordType;
    }
    return record;
}

// The value's family and type play no part in the lookup; getobject(int) stamps the record when it
// is read back.
int CNMessageBase::setobject(int member, const CNMessageBase& value)
{
    const CNMessageMembers::Member* found = CNMessageMembers::Find(m_family, m_type, member);
    return found ? setobject(std::string(found->name), value) : eNotFound;
}

std::vector<CNMessageBasePtr> CNMessageBase::getlistobject(int member) const
{
    const CNMessageMembers::Member* found = CNMessageMembers::Find(m_family, m_type, member);
    if (!found)
        return std::vector<CNMessageBasePtr>();
    std::vector<CNMessageBasePtr> list = getlistobject(std::string(found->name));
    // Every entry needs the stamp, since each is addressed by number on its own.
    for (const CNMessageBasePtr& entry : list)
    {
        entry->m_family = found->recordFamily;
        entry->m_type = found->recordType;
    }
    return list;
}

CNMessageBasePtr CNMessageBase::addlistobject(int member)
{
    const CNMessageMembers::Member* found = CNMessageMembers::Find(m_family, m_type, member);
    if (!found)
        return CNMessageBasePtr();
    CNMessageBasePtr entry = addlistobject(std::string(found->name));
    // Stamped before it is returned, so the caller can fill the new entry by number at once.
    entry->m_family = found->recordFamily;
    entry->m_type = found->recordType;
    return entry;
}

std::list<std::string> CNMessageBase::getliststring(int member) const
{
    const CNMessageMembers::Member* found = CNMessageMembers::Find(m_family, m_type, member);
    return found ? getliststring(std::string(found->name)) : std::list<std::string>();
}

int CNMessageBase::addliststring(int member, const std::string& value)
{
    const CNMessageMembers::Member* found = CNMessageMembers::Find(m_family, m_type, member);
    return found ? addliststring(std::string(found->name), value) : eNotFound;
}

// Only the two numbers are changed here. The element name stays that of the source, and embedded
// records are not restamped.
CNMessageBase CNMessageBase::CopyAs(int family, int type) const
{
    CNMessageBase copy(*this);
    copy.m_family = family;
    copy.m_type = type;
    return copy;
}
