#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Platform/ScanEngine/CFilterSet.h"

// What a subclient protects, once loaded: ordered lists of path strings (duplicates kept), the
// filter sets built from them, the migration-assistant flags and a bag of job parameters and
// results. The content object fills it on the configuring thread; afterwards it is read-only
// and read by the scan threads without locks.
class CScanContentConfiguration
{
public:
    CScanContentConfiguration();
    ~CScanContentConfiguration();

    // Adds the lists to the three sets (content and its exceptions, filters and their
    // exceptions, system filters and their exceptions). Entries a set refuses stay in the list.
    // The sets are not cleared first.
    void BuildFilterSetsFromPathLists();

    // Writes the eight lists ("ScanContent" ... "BlackListContent") to the log at the level,
    // when enable is not 0 and the log writer's level reaches it.
    void DumpToLog(uint32_t enable, int level);
    // Writes one list: "List=%s, size=%llu", then " %4d [%s]" per entry.
    void DumpToLog(uint32_t enable, int level, const std::string& name, const std::list<std::string>& list);

    std::list<std::string> ScanContent;
    std::list<std::string> ScanContentExceptions;
    std::list<std::string> NewContent;
    std::list<std::string> Filters;
    std::list<std::string> FilterExceptions;
    std::list<std::string> SpecialContentFilters;
    std::list<std::string> SpecialContentFilterExceptions;
    std::list<std::string> SystemFilters;
    std::list<std::string> SystemFiltersExceptions;
    std::list<std::string> BlackListContent;

    CFilterSet ScanContentSet;
    CFilterSet FiltersSet;
    CFilterSet SystemFiltersSet;

    bool MigrationAssistantInContent;
    bool MigrationAssistantInFilters;
    bool MigrationAssistantInFilterExceptions;

    std::shared_ptr<CBag> ContentBag;

private:
    CScanContentConfiguration(const CScanContentConfiguration&) = delete;
    CScanContentConfiguration& operator=(const CScanContentConfiguration&) = delete;
};

typedef std::shared_ptr<CScanContentConfiguration> CScanContentConfigurationPtr;
