#pragma once
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Base/CZuLibrary.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/PluginHost/CPluginHost.h"

// Makes an object through a factory entry of a plug-in: loads the library, hands it the host table
// (CPluginHost::Attach), looks the entry up, calls it (no arguments) and hands out the agent's
// object TAdapter made over the plug-in's TPlugin (TAdapter owns it), as a pointer to T. The library
// stays loaded while the object lives (the pointer's deleter holds it). The pointer is emptied first.
//
// Errors: the library's load, attach or look-up error (CZuLibrary: Win32 126 / 127; a library of
// another interface version Win32 11); an entry whose address is null: Win32 nNullEntry with
// strNullEntryText; a factory that makes nothing: Win32 8 with strNoObjectText.
template <typename TPlugin, typename TAdapter, typename T>
CZuError MakeFromPluginFactory(const std::string& strLibraryFile, const std::string& strEntry, uint32_t nNullEntry,
                               const std::string& strNullEntryText, const std::string& strNoObjectText,
                               std::shared_ptr<T>& ptrObject)
{
    ptrObject.reset();
    std::shared_ptr<CZuLibrary> ptrLibrary = std::make_shared<CZuLibrary>(false);
    CZuError error = ptrLibrary->Load(strLibraryFile, true);
    if (error.IsError())
        return error.Push(FXLOC);
    if ((error = CPluginHost::Attach(*ptrLibrary)).IsError())
        return error.Push(FXLOC);
    void* pAddress = nullptr;
    error = ptrLibrary->GetAddress(strEntry, pAddress);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!pAddress)
        return FXErrorUtil::ErrorWin32(FXLOC, nNullEntry, "%s", strNullEntryText.c_str());
    typedef TPlugin* (*PFN_Factory)();
    TPlugin* pPlugin = reinterpret_cast<PFN_Factory>(pAddress)();
    if (!pPlugin)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotEnoughMemory, "%s", strNoObjectText.c_str());
    ptrObject.reset(new TAdapter(pPlugin), [ptrLibrary](T* p) { delete p; });
    return CZuError::Success();
}
