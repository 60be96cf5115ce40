#pragma once
#include <list>
#include <string>

#include "Base/CZuError.h"

// Base of the subclient-content loaders whose subsystem is not built yet. Process fails with
// Win32 error 120 "<class> not built yet (subsystem <n>)" and logs that line at level -1, so a
// caller that needs the content falls back to its safe answer.
class CNotBuiltSubclientContent
{
public:
    CNotBuiltSubclientContent(const char* className, int subsystem);
    virtual ~CNotBuiltSubclientContent();

    // Loads the subclient's content, exceptions and filters.
    virtual CZuError Process();

    // The content paths to scan ("ScanContent"); empty until Process succeeded.
    const std::list<std::string>& GetScanContent() const { return m_listScanContent; }

    const char* GetClassName() const { return m_className; }

protected:
    std::list<std::string> m_listScanContent;

private:
    const char* m_className;
    int m_subsystem;
};
