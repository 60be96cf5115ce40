/*
 * Writes the root line and passes one document on to the base class; later documents are dropped
 * with success.
 */
#include "Scan/Lorestack/CLorestackDirChangeConsumer.h"

CLorestackDirChangeConsumer::CLorestackDirChangeConsumer(int64_t llJobId, const std::string& strTempName,
                                                         const std::string& strFinalName, const std::string& strMode)
    : CFlatDirChangeFile(llJobId, strTempName, strFinalName, strMode)
{
}

CLorestackDirChangeConsumer::~CLorestackDirChangeConsumer() {}

CZuError CLorestackDirChangeConsumer::Process(const CItemPtr& ptrItem)
{
    // Held across both writes, or two threads could each find the flag unset and write a root
    // line.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bWritten)
        return CZuError();
    CZuError error = WriteRawLine("/");
    if (error.IsError())
        return error.Push(FXLOC);
    m_bWritten = true;
    return CFlatDirChangeFile::Process(ptrItem);
}
