#pragma once
#include <string>

#include "Scan/CScanJob.h"

// Base of the job kinds whose subsystem is not built yet. Such a job is created like any other,
// but its Configure fails with Win32 error 120 "<class> not built yet (subsystem <n>)", so the
// phase fails clearly instead of running.
class CNotBuiltScanJob : public CScanJob
{
public:
    CNotBuiltScanJob(const char* className, int subsystem);
    ~CNotBuiltScanJob() override;

    std::string AsString() const override;
    CZuError Configure() override;

    int GetSubsystem() const { return m_subsystem; }

private:
    const char* m_className;
    int m_subsystem;
};

// Declares a job class of a subsystem that is not built yet (header part).
#define SKERRO_NOT_BUILT_SCAN_JOB(ClassName)                                                        \
    class ClassName : public CNotBuiltScanJob                                                       \
    {                                                                                               \
    public:                                                                                         \
        ClassName();                                                                                \
        ~ClassName() override;                                                                      \
    };                                                                                              \
    typedef std::shared_ptr<ClassName> ClassName##Ptr

// Defines the constructor and destructor of such a class (source part).
#define SKERRO_NOT_BUILT_SCAN_JOB_BODY(ClassName, subsystem)                                        \
    ClassName::ClassName() : CNotBuiltScanJob(#ClassName, subsystem) {}                             \
    ClassName::~ClassName() {}
