/*
 * Initialises Xerces on the first call and hands every caller the stored result. Callers arriving
 * meanwhile wait in call_once, so they read the result only after it is set.
 */
#include "Base/FXWin32Error.h"
#include "Base/XercesInit.h"

#include <mutex>

#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include "Base/CZuXString.h"
#include "Base/FXErrorUtil.h"

namespace
{
std::once_flag g_xercesOnce;
CZuError g_xercesResult;
} // namespace

CZuError XercesInit::Ensure()
{
    std::call_once(g_xercesOnce, []() {
        // An exception leaving the lambda would make call_once try again on the next call;
        // catching it here makes the first failure final.
        try
        {
            XERCES_CPP_NAMESPACE::XMLPlatformUtils::Initialize();
            g_xercesResult = CZuError::Success();
        }
        catch (const XERCES_CPP_NAMESPACE::XMLException& e)
        {
            std::string message;
            CZuXString::Utf16ToUtf8(e.getMessage(), message);
            g_xercesResult = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Cannot initialise the XML library: %s",
                                                     message.c_str());
        }
        catch (...)
        {
            // Also takes the Xerces OutOfMemoryException, which does not derive from XMLException.
            g_xercesResult = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Cannot initialise the XML library");
        }
    });
    return g_xercesResult;
}
