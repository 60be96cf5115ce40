#pragma once
#include "Platform/ScanEngine/CFlatFileIndexParser.h"

// Base of the parsers of dir-change records; each record kind builds its own item information.
class CDirChangeItemBaseParser : public CFlatFileIndexParser
{
public:
    CDirChangeItemBaseParser() {}
    ~CDirChangeItemBaseParser() override;
};
