#pragma once
#include <list>

#include "Platform/Config/ApplProperty.h"

// The application properties of a subclient, in the order the server lists them. Readers walk
// them with begin and end (read-only); the configuration client fills the list.
class PropertiesList
{
public:
    typedef std::list<ApplProperty>::const_iterator const_iterator;

    PropertiesList() {}

    const_iterator begin() const { return m_properties.begin(); }
    const_iterator end() const { return m_properties.end(); }

    void addProperty(const ApplProperty& property) { m_properties.push_back(property); }

private:
    std::list<ApplProperty> m_properties;
};
