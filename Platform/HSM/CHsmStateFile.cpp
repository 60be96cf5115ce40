#include "Platform/HSM/CHsmStateFile.h"

#include "Base/CAgentHome.h"
#include "Base/CLockedTableFile.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Platform/Services/CServiceIdentity.h"

std::string CHsmStateFile::Folder()
{
    std::string path = CAgentHome::Root();
    FXPath::Append(path, "HSM", 0);
    return path;
}

CHsmStateFile::CHsmStateFile(const std::string& name) : m_path(Folder())
{
    FXPath::Append(m_path, name, 0);
}

CZuError CHsmStateFile::Read(std::vector<Record>& records) const
{
    CServiceIdentity identity;
    return ReadUnlocked(records);
}

CZuError CHsmStateFile::ReadUnlocked(std::vector<Record>& records) const
{
    records.clear();
    return CLockedTableFile(m_path, "HSM state file").ReadLines([&records](const std::string& line) {
        Record record;
        for (const std::string& field : FXString::Split(line, "\t"))
        {
            std::string decoded;
            CCollectLineCodec::Decode(field, decoded);
            record.push_back(decoded);
        }
        if (record.empty() || record[0].empty())
            return false;
        records.push_back(record);
        return true;
    });
}

CZuError CHsmStateFile::Update(const std::function<CZuError(std::vector<Record>&, bool&)>& change)
{
    CServiceIdentity identity;
    std::vector<Record> records;
    auto text = [&records]() {
        std::string text;
        for (const Record& record : records)
        {
            for (size_t i = 0; i < record.size(); ++i)
            {
                if (i != 0)
                    text += "\t";
                CCollectLineCodec::Escape(record[i], text);
            }
            text += "\n";
        }
        return text;
    };
    return CLockedTableFile(m_path, "HSM state file")
        .Update([&]() { return ReadUnlocked(records); }, [&](bool& bChanged) { return change(records, bChanged); }, text,
                "Cannot write the HSM state file [" + m_path + "]");
}
