/*
 * Fetches a job's task option through EvTask into the caller's buffer, and on failure keeps the
 * error as code, text and whole error.
 */
#include "Platform/JobManager/SchedularInterfaceNet.h"

#include <cstring>

#include "Base/FXErrorUtil.h"
#include "Platform/JobManager/EvTask.h"

SchedularInterfaceNet::~SchedularInterfaceNet() {}

size_t SchedularInterfaceNet::GetTaskOptionString(int64_t llJobId, uint32_t uOption, char* pBuffer, size_t size)
{
    if (!pBuffer || size == 0)
        return 0;
    std::string text;
    EvTask task(llJobId, 0, 0, false);
    CZuError error = task.getOptionString(uOption, text, nullptr);
    if (error.IsError())
    {
        setError(int(FXErrorUtil::GetNumber(error)), error.AsString(eErrorOutputText));
        m_lastError = error;
        return 0;
    }
    // One byte is reserved for the terminator: a text of 10 characters with size 8 copies 7, and
    // the answer is 11.
    const size_t copied = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(pBuffer, text.data(), copied);
    pBuffer[copied] = '\0';
    return text.size() + 1;
}
