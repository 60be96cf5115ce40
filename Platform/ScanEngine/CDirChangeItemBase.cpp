// The record plug-in bases of the dir-change index.
#include "Platform/ScanEngine/CDirChangeItemBaseFormatter.h"
#include "Platform/ScanEngine/CDirChangeItemBaseInfo.h"
#include "Platform/ScanEngine/CDirChangeItemBaseParser.h"
#include "Platform/ScanEngine/CFlatFileIndexItemInfoFactory.h"

CFlatFileIndexFormatter::~CFlatFileIndexFormatter() {}

CFlatFileIndexParser::~CFlatFileIndexParser() {}

bool CFlatFileIndexParser::CheckInfo(std::string_view /*info*/, std::string& /*strWhy*/) const
{
    return true;
}

CFlatFileIndexItemInfoFactory::~CFlatFileIndexItemInfoFactory() {}

CDirChangeItemBaseInfo::~CDirChangeItemBaseInfo() {}

CZuError CDirChangeItemBaseInfo::ParseFields(const std::vector<std::string>& /*fields*/)
{
    return CZuError::Success();
}

CDirChangeItemBaseFormatter::~CDirChangeItemBaseFormatter() {}

std::string CDirChangeItemBaseFormatter::GetFormattedData(const FVBasePtr& /*ptrInfo*/) const
{
    return std::string();
}

CDirChangeItemBaseParser::~CDirChangeItemBaseParser() {}
