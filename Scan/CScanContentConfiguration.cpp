/*
 * Turns the loaded path lists into include and exclude filter sets, and writes lists to the log
 * for diagnosis. Building reads the lists and leaves them unchanged, so the lists must be filled
 * first. The dump reads the lists, not the sets, so entries that a set refused still show up in
 * the log.
 */
#include "Scan/CScanContentConfiguration.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/QDDebugFunction.h"

namespace
{
bool LogEnabled(int level)
{
    // Without a log writer every level counts as disabled, so callers need no null check of their
    // own.
    CLogWriter* writer = g_ptrLogWriter.get();
    return writer && writer->IsEnabled(level);
}

void AddToSet(CFilterSet& set, BFilterNodeState::FILTER_NODE_STATE state, const std::list<std::string>& entries)
{
    for (const std::string& entry : entries)
        FXErrorUtil::Ignore(set.AddFilterItem(state, entry), FXLOC,
                            "an empty or malformed entry joins no set; it stays in its list");
}
} // namespace

// The bag is created here, so it can be filled before anything else has run.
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
    // Each pair feeds one set: the list as includes, its exceptions as excludes. NewContent,
    // BlackListContent and the two SpecialContent lists go into no set.
    AddToSet(ScanContentSet, BFilterNodeState::FILTER_NODE_INCLUDE, ScanContent);
    AddToSet(ScanContentSet, BFilterNodeState::FILTER_NODE_EXCLUDE, ScanContentExceptions);
    AddToSet(FiltersSet, BFilterNodeState::FILTER_NODE_INCLUDE, Filters);
    AddToSet(FiltersSet, BFilterNodeState::FILTER_NODE_EXCLUDE, FilterExceptions);
    AddToSet(SystemFiltersSet, BFilterNodeState::FILTER_NODE_INCLUDE, SystemFilters);
    AddToSet(SystemFiltersSet, BFilterNodeState::FILTER_NODE_EXCLUDE, SystemFiltersExceptions);
}

void CScanContentConfiguration::DumpToLog(uint32_t enable, int level)
{
    // Tested before the trace object is built, so a disabled dump leaves no trace either.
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
    // Tested again because this overload is public and can be called directly for a single list.
    if (enable == 0 || !LogEnabled(level))
        return;
    LOG(level, "List=%s, size=%llu", name.c_str(), static_cast<unsigned long long>(list.size()));
    // Entries are numbered from 1; an empty list gives just the header line with size=0.
    int counter = 1;
    for (const std::string& entry : list)
        LOG(level, " %4d [%s]", counter++, entry.c_str());
}
