#pragma once
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Base/CZuLibrary.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

// Makes an object through a factory entry of a library loaded at run time: loads the library,
// looks the entry up, calls it (no arguments) and hands out the object it made, owned by the
// pointer and deleted through its virtual destructor. The library stays loaded while the object
// lives (the pointer's deleter holds it). The pointer is emptied first.
//
// Errors: the library's load or look-up error (CZuLibrary: Win32 126 / 127); an entry whose
// address is null: Win32 nNullEntry with strNullEntryText; a factory that makes nothing: Win32 8
// with strNoObjectText.
template <typename T>
CZuError MakeFromLoadedFactory(const std::string& strLibraryFile, const std::string& strEntry, uint32_t nNullEntry,
                               const std::string& strNullEntryText, const std::string& strNoObjectText,
                               std::shared_ptr<T>& ptrObject)
{
    ptrObject.reset();
    std::shared_ptr<CZuLibrary> ptrLibrary = std::make_shared<CZuLibrary>(false);
    CZuError error = ptrLibrary->Load(strLibraryFile, true);
    if (error.IsError())
        return error.Push(FXLOC);
    void* pAddress = nullptr;
    error = ptrLibrary->GetAddress(strEntry, pAddress);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!pAddress)
        return FXErrorUtil::ErrorWin32(FXLOC, nNullEntry, "%s", strNullEntryText.c_str());
    typedef T* (*PFN_Factory)();
    T* pObject = reinterpret_cast<PFN_Factory>(pAddress)();
    if (!pObject)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotEnoughMemory, "%s", strNoObjectText.c_str());
    ptrObject.reset(pObject, [ptrLibrary](T* p) { delete p; });
    return CZuError::Success();
}
