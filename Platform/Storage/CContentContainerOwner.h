#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"

namespace KJ
{
// Whose content-container store a job may take as its previous store: the store must have been
// written for the job's subclient ("<realmset>:<application number>") by one of the jobs the job
// manager names (from llFirstJobId to llLastJobId; none when the first is above the last), which
// strWhich names for the person reading the cause ("the last full job 12").
class CContentContainerOwner
{
public:
    // Names no one: Check refuses every store.
    CContentContainerOwner();
    CContentContainerOwner(const std::string& strSubclient, int64_t llFirstJobId, int64_t llLastJobId,
                           const std::string& strWhich);

    // Success when the store, closed whole, records this subclient and one of the jobs as its
    // writer. Otherwise Win32 13 "The SQLite change store [<path>] ..." naming what it records
    // (another subclient, another job, no writer at all) and what was expected.
    CZuError Check(const std::string& strPath) const;

    const std::string& GetSubclient() const { return m_strSubclient; }
    const std::string& GetWhich() const { return m_strWhich; }

private:
    std::string m_strSubclient;
    int64_t m_llFirstJobId;
    int64_t m_llLastJobId;
    std::string m_strWhich;
};
}  // namespace KJ
