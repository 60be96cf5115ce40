#include "Scan/CScanContentConfiguration.h"

#include "Base/CLogWriter.h"
#include "Base/QDDebugFunction.h"

namespace
{
bool LogEnabled(int level)
{
    CLogWriter* writer = g_ptrLogWriter.get();
    return writer && writer->IsEnabled(level);
}
} // namespace

CScanContentConfiguration::CScanContentConfiguration()
    : MigrationAssistantInContent(false),
      MigrationAssistantInFilters(false),
      MigrationAssistantInFilterExceptions(false),
      ContentBag(std::make_shared<CBag>())
{
}

CScanContentConfiguration::~CScanContentConfiguration()
{
}

void CScanContentConfiguration::BuildFilterSetsFromPathLists()
{
    for (const std::string& entry : ScanContent)
        ScanContentSet.AddFilterItem(BFilterNodeState::FILTER_NODE_INCLUDE, entry);
    for (const std::string& entry : ScanContentExceptions)
        ScanContentSet.AddFilterItem(BFilterNodeState::FILTER_NODE_EXCLUDE, entry);
    for (const std::string& entry : Filters)
        FiltersSet.AddFilterItem(BFilterNodeState::FILTER_NODE_INCLUDE, entry);
    for (const std::string& entry : FilterExceptions)
        FiltersSet.AddFilterItem(BFilterNodeState::FILTER_NODE_EXCLUDE, entry);
    for (const std::string& entry : SystemFilters)
        SystemFiltersSet.AddFilterItem(BFilterNodeState::FILTER_NODE_INCLUDE, entry);
    for (const std::string& entry : SystemFiltersExceptions)
        SystemFiltersSet.AddFilterItem(BFilterNodeState::FILTER_NODE_EXCLUDE, entry);
}

void CScanContentConfiguration::DumpToLog(uint32_t enable, int level)
{
    if (enable == 0 || !LogEnabled(level))
        return;
    QDDebugFunction trace(level, __PRETTY_FUNCTION__);
    DumpToLog(enable, level, "ScanContent", ScanContent);
    DumpToLog(enable, level, "ScanContentExceptions", ScanContentExceptions);
    DumpToLog(enable, level, "NewContent", NewContent);
    DumpToLog(enable, level, "Filters", Filters);
    DumpToLog(enable, level, "FilterExceptions", FilterExceptions);
    DumpToLog(enable, level, "SystemFilters", SystemFilters);
    DumpToLog(enable, level, "SystemFiltersExceptions", SystemFiltersExceptions);
    DumpToLog(enable, level, "BlackListContent", BlackListContent);
}

void CScanContentConfiguration::DumpToLog(uint32_t enable, int level, const std::string& name,
                                          const std::list<std::string>& list)
{
    if (enable == 0 || !LogEnabled(level))
        return;
    LOG(level, "List=%s, size=%llu", name.c_str(), static_cast<unsigned long long>(list.size()));
    int counter = 1;
    for (const std::string& entry : list)
        LOG(level, " %4d [%s]", counter++, entry.c_str());
}
