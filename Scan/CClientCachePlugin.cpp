/*
 * Passes each read and write of a numbered value straight to the plug-in's cache and converts the
 * plug-in's error into a CZuError.
 */
#include "Scan/CClientCachePlugin.h"

#include "Platform/PluginHost/CPluginHost.h"

CZuError CClientCachePlugin::GetValue(uint32_t uItem, uint64_t& ullValue)
{
    return CPluginHost::FromPluginError(m_ptrCache->GetValue(uItem, ullValue), FXLOC);
}

CZuError CClientCachePlugin::SetValue(uint32_t uItem, uint64_t ullValue)
{
    return CPluginHost::FromPluginError(m_ptrCache->SetValue(uItem, ullValue), FXLOC);
}
