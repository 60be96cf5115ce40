/*
 * Walks the StubCollect files of the listed components in list order and hands each decoded path
 * to a visitor, together with the component it came from.
 */
#include "Platform/Index/CClientInputFiles.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

CClientInputFiles::CClientInputFiles(const std::list<CComponentCollectMap>& listComponents,
                                     const std::shared_ptr<CClientInputReaderFactoryUnixFS>& ptrFactory)
    : m_listComponents(listComponents), m_ptrFactory(ptrFactory)
{
}

CClientInputFiles::~CClientInputFiles() {}

CZuError CClientInputFiles::ForEachPath(
    const std::function<CZuError(const CComponentCollectMap&, const std::string&)>& visitor) const
{
    if (!m_ptrFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No input reader");
    for (const CComponentCollectMap& component : m_listComponents)
    {
        // The factory's reader knows paths but not components, so the lambda adds the component.
        // It captures by reference, which works because ReadPaths calls it before returning.
        CZuError error = m_ptrFactory->ReadPaths(component.GetStubCollectFile(),
                                                 [&](const std::string& strPath) { return visitor(component, strPath); });
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}
