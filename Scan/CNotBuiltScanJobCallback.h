#pragma once
#include <string>

#include "Scan/CScanJobCallback.h"

// Base of the callback classes whose subsystem is not built yet. Such a callback is created
// like any other, but it hands out no scanner options (Win32 error 120 "<class> not built yet
// (subsystem <n>)"), no file-name factory, no output handler and no scan engines, so a job that
// uses it fails clearly instead of running.
class CNotBuiltScanJobCallback : public CScanJobCallback
{
public:
    CNotBuiltScanJobCallback(const char* className, int subsystem);
    ~CNotBuiltScanJobCallback() override;

    std::string AsString() const override;
    CZuError GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions) override;
    CZuError GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler) override;
    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines) override;
    using CScanJobCallback::GetFileNameFactory;
    std::shared_ptr<CFileNameFactory> GetFileNameFactory(unsigned int uBackupLevel, const std::string& strResultsPath) override;

    int GetSubsystem() const { return m_subsystem; }

private:
    CZuError NotBuilt(const FXCodeLocation& location) const;

    const char* m_className;
    int m_subsystem;
};

// Declares a callback class of a subsystem that is not built yet (header part).
#define SKERRO_NOT_BUILT_SCAN_JOB_CALLBACK(ClassName)                                               \
    class ClassName : public CNotBuiltScanJobCallback                                               \
    {                                                                                               \
    public:                                                                                         \
        ClassName();                                                                                \
        ~ClassName() override;                                                                      \
    };                                                                                              \
    typedef std::shared_ptr<ClassName> ClassName##Ptr

// Defines the constructor and destructor of such a class (source part).
#define SKERRO_NOT_BUILT_SCAN_JOB_CALLBACK_BODY(ClassName, subsystem)                               \
    ClassName::ClassName() : CNotBuiltScanJobCallback(#ClassName, subsystem) {}                     \
    ClassName::~ClassName() {}
