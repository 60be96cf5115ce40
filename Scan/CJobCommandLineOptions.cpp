#include "Scan/CJobCommandLineOptions.h"

#include "Platform/Config/CCommandLineArguments.h"

const std::vector<CJobCommandLineOptions::Option>& CJobCommandLineOptions::All()
{
    static const std::vector<Option> options = {
        // The agent's options of every job (the entry and the job base).
        {"vm", "<instance>", eAgent, "agent instance"},
        {"j", "<job id>", eAgent, "job id"},
        {"jt", "<token>", eAgent, "job token (never printed or logged)"},
        {"cn", "<client>", eAgent, "client name: a defined client that owns the subclient"},
        {"a", "<realmset>:<number>", eAgent, "application id of the subclient"},
        {"f", "<level>", eAgent, "backup level: 1 full, 2 incremental, 4 differential"},
        {"t", "<level>", eAgent, "the same as -f (read when -f is absent)"},
        {"pkg", "<type>", eAgent, "package type (Hadoop, Solr)"},
        {"pcs", "<status>", eAgent, "status of the previous job (0 = valid)"},
        {"pbs", "<status>", eAgent, "status of the previous job when -pcs is absent"},
        {"POC", nullptr, eAgent, "proof-of-concept mode of the archiving scan"},
        {"clb", nullptr, eAgent, "cloud laptop backup"},
        {"amr", nullptr, eAgent, "automatic share mount required"},
        // The file-system job.
        {"r", "<seconds>", eFileSystem, "reference time: what changed since then is collected (not for a full)"},
        {"ref", "<seconds>", eFileSystem, "the same as -r"},
        {"lf", "<job id>", eFileSystem, "the last full job"},
        {"li", "<job id>", eFileSystem, "the last incremental job"},
        {"ls", "<job id>", eFileSystem, "the last synthetic full job"},
        {"incimage", nullptr, eFileSystem, "incremental image mode: compare with the previous dir-change image"},
        {"adhoc", nullptr, eFileSystem, "ad-hoc backup of paths named for this job"},
        {"seb", nullptr, eFileSystem, "skip the backup of an empty incremental"},
        {"aftersynth", nullptr, eFileSystem, "the job runs after a synthetic full"},
        {"ab", "<0|1>", eFileSystem, "use the archive bit"},
        {"cat", "<type>", eFileSystem, "client application type"},
        {"jilf", "<job id>", eFileSystem, "the last job with incomplete large files"},
        {"CommitJobID", "<job id>", eFileSystem, "job whose commit files are merged"},
        {"CommitJobBkupLevel", "<level>", eFileSystem, "backup level of that job"},
        {"diDAFS", nullptr, eFileSystem, "distributed file-system backup"},
        {"TrueUp", nullptr, eFileSystem, "true-up asked for by the job"},
        {"et", "<seconds>", eFileSystem, "time already spent in the phase"},
        {"skipMountPath", nullptr, eFileSystem, "file systems mounted inside the content are not scanned"},
        // Switches of the job-type identification.
        {"snap", nullptr, eJobKind, nullptr},
        {"snaptape", nullptr, eJobKind, nullptr},
        {"dc", nullptr, eJobKind, nullptr},
        {"dcs", nullptr, eJobKind, nullptr},
        {"BlockLevel", nullptr, eJobKind, nullptr},
        {"attrEx", "<flags>", eJobKind, nullptr},
        {"BlkOfflineCat", nullptr, eJobKind, nullptr},
        {"stub", nullptr, eJobKind, nullptr},
        {"synthFull", nullptr, eJobKind, nullptr},
        {"fla", nullptr, eJobKind, nullptr},
        {"vmCI", nullptr, eJobKind, nullptr},
        {"vmCatalog", nullptr, eJobKind, nullptr},
        {"SolrC", nullptr, eJobKind, nullptr},
        {"emg", nullptr, eJobKind, nullptr},
        {"rpId", "<id>", eJobKind, nullptr},
        {"rpJId", "<id>", eJobKind, nullptr},
        {"amsd", nullptr, eJobKind, nullptr},
        // Snapshot catalogs ("-snap"; the two options with a double dash are written so).
        {"-snapRefTime", "<seconds>", eSnapCatalog, "the snapshot's time: the catalog's reference time and scan start"},
        {"iRef", "<seconds>", eSnapCatalog, "the snapshot's time where --snapRefTime may be left out (-snap -dc)"},
        {"-dcfreezed", nullptr, eSnapCatalog, "the dir-change state was frozen with the snapshot"},
        {"dm", "<host>", eSnapCatalog, "the data mover (Stowkeep) that serves the snapshot job"},
        {"pcr", "<seconds>", eSnapCatalog, "reference time: the previous catalog's time"},
        {"pcj", "<job id>", eSnapCatalog, "the previously cataloged snapshot job (-snap -dc; 0: none)"},
        {"pcb", "<level>", eSnapCatalog, "that job's backup level: 1 full, other incremental"},
        {"ltr", "<time>", eSnapCatalog, "time of the last true-up job"},
        {"sjid", "<job id>", eSnapCatalog, "the snapshot job whose snapshots are cataloged (-snap -dc)"},
        // Other job kinds: snapshot backup copies, block level, SnapDiff and virtual-machine
        // content indexing; "fat" is read by file analytics.
        {"snapRef", "<time>", eOtherKinds, nullptr},
        {"pbr", "<time>", eOtherKinds, nullptr},
        {"pbj", "<job id>", eOtherKinds, nullptr},
        {"d", "<host>", eOtherKinds, nullptr},
        {"srcJob", "<job id>", eOtherKinds, nullptr},
        {"fat", "<type>", eOtherKinds, nullptr},
        {"vmMountXML", "<path>", eOtherKinds, nullptr},
        {"CatType", "<type>", eOtherKinds, nullptr},
        {"bGuid", "<guid>", eOtherKinds, nullptr},
        {"afid", "<id>", eOtherKinds, nullptr},
        {"lcjid", "<job id>", eOtherKinds, nullptr},
        {"blkMetaData", "<0|1>", eOtherKinds, nullptr},
    };
    return options;
}

bool CJobCommandLineOptions::IsKnown(const std::string& name)
{
    for (const Option& option : All())
        if (name == option.name)
            return true;
    return false;
}

std::vector<std::string> CJobCommandLineOptions::Unknown(const std::vector<std::string>& arguments)
{
    std::vector<std::string> unknown;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& token = arguments[i];
        if (!CCommandLineArguments::IsOptionName(token))
        {
            // A value follows an option name (CCommandLineArguments reads it so); anything else
            // stands alone.
            if (i == 0 || !CCommandLineArguments::IsOptionName(arguments[i - 1]))
                unknown.push_back(token);
            continue;
        }
        if (!IsKnown(token.substr(1)))
            unknown.push_back(token);
    }
    return unknown;
}
