/*
 * Works out a subclient's stream count from its configured limit or, without one, from the node
 * count. The count is written only when the status is 0.
 */
#include "Platform/Config/AutoStreamHandler.h"

#include <cstdlib>
#include <string>

#include "Base/FXWin32Error.h"
#include "Platform/Config/Subclient.h"

AutoStreamHandler::AutoStreamHandler() {}
AutoStreamHandler::~AutoStreamHandler() {}

int AutoStreamHandler::GetMaxNumberOfStreams(Subclient* subclient, int& streams, bool distributed, uint32_t nodeCount,
                                             unsigned long, AutoStreamHandler*)
{
    if (!subclient)
        return FXWin32::kInvalidParameter;
    if (int s = subclient->FailStatus("GetMaxNumberOfStreams"))
        return s;
    std::string text;
    // A missing or empty option, or a failed property query, falls through to the computed count.
    if (subclient->getProperty("options.maxStreams", text) == 0 && !text.empty())
    {
        char* end = nullptr;
        long v = strtol(text.c_str(), &end, 10);
        // A bad value is an error, not a reason to use the computed count: "8x", "-1" and "1001"
        // are refused, while "0" is accepted.
        if (*end != '\0' || v < 0 || v > 1000)
            return FXWin32::kInvalidData;
        streams = int(v);
        return 0;
    }
    streams = (distributed && nodeCount > 0) ? int(nodeCount) : 1;
    return 0;
}
