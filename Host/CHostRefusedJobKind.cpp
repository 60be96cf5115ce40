/*
 * Turns the refusal of a job kind into a person's words and a remedy. Both methods search the one
 * table below, but by different keys: the headline by the full text of the refusal, the remedy by
 * the type number carried in the error's advice. The remedy is a template whose marks are filled
 * last, and the subclient's definition is read just for a remedy that names the client.
 */
#include "Host/CHostRefusedJobKind.h"

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CServerFixtures.h"
#include "Scan/CFileScan.h"
#include "Scan/EScanJobType.h"

namespace
{
// Starts with a space because it is appended directly to the table's kind text.
const char* const kNotAvailable = " is not available on this platform";

// Each kind the scan refuses that a person can ask for. In `todo`, "<app>" is the subclient and
// "<client>" its client.
const struct
{
    // The key of both lookups: its name formatted into the refusal text for the headline, its
    // decimal number for the remedy.
    EScanJobType::ENUM type;
    const char* kind;
    const char* todo;
} kKinds[] = {
    {EScanJobType::eArchivingSynthFull, "a synthetic-full archiving scan (-stub -synthFull)",
     "Leave out -synthFull: the archive-and-delete scan runs with -stub alone (docs/jobs.md, archive-and-delete)."},
    {EScanJobType::eReplicationPair, "a replication pair's scan (-rpId with -rpJId)",
     "Leave out -rpId and -rpJId: without them the job is the subclient's own scan."},
    {EScanJobType::eBackupSetJob, "the scan of a dedicated backup set (subclient setting backupSet.dedicated)",
     "Make the subclient's backup set one that is not dedicated: skerro-admin subclient edit --app <app> --set "
     "backupSet.dedicated=false, then run the job again."},
    {EScanJobType::eFileSyncClient, "the scan of a file-sync client (client setting tidemarch)",
     "If client <client> is no file-sync client, say so: skerro-admin client set --name <client> tidemarch=no, then run "
     "the job again."},
    {EScanJobType::eSnapDiffCatalog, "a SnapDiff catalog of the version 1 scan (agent setting sEnableV1ScanForSnapDiff)",
     "Remove the agent setting, so that this scan makes the SnapDiff catalog: skerro-admin setting remove --section "
     "FileSystemAgent sEnableV1ScanForSnapDiff, then run the job again."},
};

// The client of subclient `app` as its definition names it; "<client>" when it cannot be read.
std::string ClientOf(const std::string& app)
{
    uint32_t uRealmsetId = 0;
    uint32_t uAppNumber = 0;
    // An agent home that is refused holds no definition to read (its refusal is said apart).
    if (CAgentHome::CheckRoot().IsError() || !CArguments::ParseApplicationId(app, uRealmsetId, uAppNumber))
        return "<client>";
    // Why the definition could not be read is dropped here; the mark then stays in the remedy for
    // the person to fill in.
    CZuError unread;
    const CServerFixtures::RecordPtr subclient =
        CServerFixtures::LoadShared(CServerFixtures::SubclientFile(uRealmsetId, uAppNumber), unread);
    const std::string client = subclient ? subclient->get("client", std::string()) : std::string();
    // A name that fails the check is not put into a command the person is told to run.
    return CServerFixtures::IsValidName(client) ? client : "<client>";
}

void Replace(std::string& text, const std::string& mark, const std::string& value)
{
    // The search goes on behind the inserted value, not at it. ClientOf may return "<client>"
    // itself, and searching again from the same place would then find it forever. In the file-sync
    // remedy the first mark is at 10, so the search resumes at 18.
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
}
}  // namespace

std::string CHostRefusedJobKind::Headline(const std::string& line)
{
    // The whole line must match, so a refusal with anything before or after it comes back
    // unchanged.
    for (const auto& kind : kKinds)
        if (line == FXErrorUtil::Format(CFileScan::kUnsupportedTypeFormat, EScanJobType(kind.type).AsString().c_str()))
            return kind.kind + std::string(kNotAvailable);
    return line;
}

std::string CHostRefusedJobKind::WhatToDo(const CZuError& error, const std::string& app)
{
    SAdvice refused;
    if (!FXErrorUtil::FindAdvice(error, EAdvice::eJobKindRefused, &refused) || refused.arguments.empty())
        return std::string();
    for (const auto& kind : kKinds)
    {
        // The advice holds the type as decimal text, hence the comparison of strings.
        if (refused.arguments[0] != std::to_string(int(kind.type)))
            continue;
        std::string text = kind.todo;
        Replace(text, "<app>", app);
        if (text.find("<client>") != std::string::npos)
            Replace(text, "<client>", ClientOf(app));
        return text;
    }
    // A refused kind without a table entry gets no remedy.
    return std::string();
}
