/*
 * Turns the answer to an index query into a criteria file. FetchItems journals the call, looks for
 * the first fixture entry that fits the query and subclient, builds the whole text in memory and
 * then replaces the file in one write. Errors before that write leave an earlier criteria file as
 * it was; the no-items answer comes after it, with an empty file in place.
 */
#include "Platform/IndexServer/CFetchItemsFromSolr.h"

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/JobManager/CJobJournal.h"

std::string CFetchItemsFromSolr::FixtureFile()
{
    return CAgentHome::ServerDirectory() + "/adhocqueries.json";
}

CFetchItemsFromSolr::CFetchItemsFromSolr(uint64_t ullSubclientId, uint64_t ullClientId, const std::string& strQuery)
    : m_ullSubclientId(ullSubclientId), m_ullClientId(ullClientId), m_strQuery(strQuery)
{
}

// Plain fields pass unchanged; a name such as a,"b" becomes "a,""b""", so the commas and quotes
// inside it cannot be taken for field ends.
std::string CFetchItemsFromSolr::QuoteField(const std::string& strField)
{
    if (strField.find_first_of(",\"\r\n") == std::string::npos)
        return strField;
    std::string quoted = "\"";
    for (char c : strField)
    {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

CZuError CFetchItemsFromSolr::FetchItems(const std::string& strItemFile, bool, bool)
{
    const int64_t llJobId = CJobJournal::GetCurrentJobId();
    uint32_t number = 0;
    std::string text;
    // Without a current job nothing is journaled and the query goes on. A refusal that carries no
    // number is reported as 1, so that the error code is not 0.
    if (llJobId > 0 && !CJobJournal::RecordCall(llJobId, "CFetchItemsFromSolr::FetchItems",
                                                std::to_string(m_ullSubclientId) + " " + CJobJournal::Quote(m_strQuery),
                                                &number, &text))
        return FXErrorUtil::ErrorWin32(FXLOC, number ? number : 1, "Index query failed: %s", text.c_str());

    std::string content;
    size_t count = 0;
    CServerFixtures::Record record;
    CZuError loaded = CServerFixtures::Load(FixtureFile(), record);
    // A missing file means that no entry matches, which ends in the empty file and the no-items
    // answer; other load errors stop here, before anything is written.
    if (loaded.IsError() && !FXErrorUtil::IsWin32(loaded, FXWin32::kFileNotFound))
        return loaded.Push(FXLOC, "The index-query file cannot be read");
    if (!loaded.IsError())
        if (auto queries = record.get_child_optional("queries"))
            for (const auto& entry : *queries)
            {
                const CServerFixtures::Record& query = entry.second;
                if (query.get<std::string>("query", "") != m_strQuery)
                    continue;
                // An entry without a subclient serves any subclient; one for another subclient is
                // passed over and the search goes on.
                auto subclient = query.get_optional<uint64_t>("subclient");
                if (subclient && *subclient != m_ullSubclientId)
                    continue;
                if (auto fail = query.get_optional<uint32_t>("fail"))
                    return FXErrorUtil::ErrorWin32(FXLOC, *fail, "Index query [%s] failed", m_strQuery.c_str());
                if (auto items = query.get_child_optional("items"))
                    for (const auto& item : *items)
                    {
                        content += QuoteField(item.second.get<std::string>("path", "")) + "," +
                                   item.second.get<std::string>("type", "1") + "," +
                                   item.second.get<std::string>("sizeKB", "0") + "\n";
                        ++count;
                    }
                // Raw lines follow the items and each adds one to the count, so an entry with
                // lines alone is not taken as empty.
                if (auto lines = query.get_child_optional("lines"))
                    for (const auto& line : *lines)
                    {
                        content += line.second.data() + "\n";
                        ++count;
                    }
                break;
            }

    CZuError written = CAtomicFileWriter::WriteWholeFile(strItemFile, content);
    if (written.IsError())
        return written.Push(FXLOC, "Cannot write the criteria file [%s]", strItemFile.c_str());
    LOG(0, "Index query [%s] of subclient [%llu] (client %llu): [%zu] items in [%s]", m_strQuery.c_str(),
        (unsigned long long)m_ullSubclientId, (unsigned long long)m_ullClientId, count, strItemFile.c_str());
    if (count == 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kEmpty, "No items match the index query [%s]", m_strQuery.c_str());
    return CZuError::Success();
}
