#include "Platform/ScanEngine/CCollectLineFormatter.h"

CCollectLineFormatter::~CCollectLineFormatter() {}
