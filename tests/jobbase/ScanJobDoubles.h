/*
 * Lets a scan job run its real configuration against collaborators that record what is asked of
 * them. The callback creates the scanner options at once and the post-processing options on
 * request, and hands both the same journal, so calls to all three land in one ordered list. A test
 * puts names into the journal's failing set beforehand; the matching call then answers an error,
 * or nothing where it can return no error. Afterwards the test compares the list and looks into
 * the bag that the options hold.
 */
#pragma once
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CPostProcessingOptions.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScannerOptions.h"

namespace jobbase
{
// What the job asked of its collaborators, in order, and which calls are to fail.
struct Journal
{
    // An entry is the call's name, followed by its arguments if they matter. It is added before
    // the failure check, so a failing call is still recorded.
    std::vector<std::string> calls;
    std::set<std::string> failing;  // call names that answer an error (or nothing)

    bool Fails(const std::string& call) const { return failing.count(call) != 0; }
    // The text is built from the name, for example "initJobControl broke", which the tests expect
    // as the innermost text of the job's error.
    CZuError Failure(const std::string& call) const
    {
        return FXErrorUtil::ErrorWin32(FXLOC, 31, "%s broke", call.c_str());
    }
};
// Shared ownership, since the test and every double keep a hold on the same record.
typedef std::shared_ptr<Journal> JournalPtr;

// Scanner options whose loading is recorded, may fail, and may drop the bag.
class TestScannerOptions : public CScannerOptions
{
public:
    explicit TestScannerOptions(JournalPtr journal) : m_journal(journal) {}

    CZuError LoadConfiguration(const std::string& appIdText) override
    {
        m_journal->calls.push_back("LoadConfiguration " + appIdText);
        // Taken before this method writes anything, so it shows what the job had put into the bag
        // ahead of the loading.
        keysAtLoad = m_bag->allKeys();
        if (m_journal->Fails("LoadConfiguration"))
            return m_journal->Failure("LoadConfiguration");
        // Loading writes some keys that the job writes again afterwards.
        m_bag->Write("instance", std::string("from-loading"));
        // The job must replace this value: a bag that still holds -5 after Configure would mean
        // the job wrote its id too early.
        m_bag->Write("jobid", int64_t(-5));
        // Not a call name but a switch: the loading reports success and yet leaves no bag, which
        // the job has to notice by itself. It must follow the writes above, which need the bag.
        if (m_journal->Fails("DropBag"))
            m_bag.reset();
        return CZuError::Success();
    }

    std::vector<std::string> keysAtLoad;

private:
    JournalPtr m_journal;
};

class TestPostProcessingOptions : public CPostProcessingOptions
{
public:
    explicit TestPostProcessingOptions(JournalPtr journal) : m_journal(journal) {}

    CZuError LoadConfiguration(const std::string& strInstance, const std::string& strApplicationId) override
    {
        m_journal->calls.push_back("PostProcessing.LoadConfiguration " + strInstance + " " + strApplicationId);
        if (m_journal->Fails("PostProcessing.LoadConfiguration"))
            return m_journal->Failure("PostProcessing.LoadConfiguration");
        return CZuError::Success();
    }

private:
    JournalPtr m_journal;
};

// A callback that records the operations the job's Configure step calls.
class TestCallback : public CScanJobCallback
{
public:
    // The options exist from the start, so a test can fill or read their bag before the job has
    // asked for them.
    explicit TestCallback(JournalPtr journal)
        : m_journal(journal), options(std::make_shared<TestScannerOptions>(journal))
    {
    }

    std::string AsString() const override { return "TestCallback"; }
    CZuError GetOutputHandler(const std::string&, std::shared_ptr<COutputHandler>&) override
    {
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported);
    }
    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>&) override { return CZuError::Success(); }

    CZuError GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions) override
    {
        m_journal->calls.push_back("GetScannerOptionsInstance");
        if (m_journal->Fails("GetScannerOptionsInstance"))
            return m_journal->Failure("GetScannerOptionsInstance");
        ptrOptions = options;
        return CZuError::Success();
    }

    // There is no error to return here, so failure is an empty pointer and the job must make its
    // own error from it.
    std::shared_ptr<CFileNameFactory> GetFileNameFactory(unsigned int uBackupLevel,
                                                         const std::string& strResultsPath) override
    {
        m_journal->calls.push_back("GetFileNameFactory " + std::to_string(uBackupLevel) + " " + strResultsPath);
        if (m_journal->Fails("GetFileNameFactory"))
            return std::shared_ptr<CFileNameFactory>();
        // A real factory, which lets the tests check the file names built from the level and
        // folder the job passed in.
        return std::make_shared<CFileNameFactory>(uBackupLevel, strResultsPath);
    }

    CZuError CreateStatusFile(const std::string& strResultsPath) override
    {
        m_journal->calls.push_back("CreateStatusFile " + strResultsPath);
        if (m_journal->Fails("CreateStatusFile"))
            return m_journal->Failure("CreateStatusFile");
        return CZuError::Success();
    }

    CZuError initJobControl(const std::string& strJobToken) override
    {
        // Adding the callback's job id shows whether the job set it before starting job control.
        m_journal->calls.push_back("initJobControl " + strJobToken + " job " + std::to_string(GetJobId()));
        if (m_journal->Fails("initJobControl"))
            return m_journal->Failure("initJobControl");
        return CZuError::Success();
    }

    CZuError GetPostProcessingOptionsInstance(std::shared_ptr<CPostProcessingOptions>& ptrOptions) override
    {
        // The bag must have been handed over before the post-processing options are asked for.
        m_journal->calls.push_back(std::string("GetPostProcessingOptionsInstance") +
                                   (GetScannerConfigurationBag() ? " with bag" : " without bag"));
        if (m_journal->Fails("GetPostProcessingOptionsInstance"))
            return m_journal->Failure("GetPostProcessingOptionsInstance");
        // With the switch EmptyPostProcessingOptions the call succeeds but leaves the pointer as
        // it came in, a different case from the failing call above.
        if (!m_journal->Fails("EmptyPostProcessingOptions"))
            ptrOptions = std::make_shared<TestPostProcessingOptions>(m_journal);
        return CZuError::Success();
    }

private:
    JournalPtr m_journal;

public:
    // Each request hands out this same object, so the bag a test reads here is the one the job
    // worked on.
    std::shared_ptr<TestScannerOptions> options;
};
}  // namespace jobbase
