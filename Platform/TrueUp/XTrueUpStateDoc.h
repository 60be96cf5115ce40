#pragma once
#include "Base/CZuXDocument.h"

// The XML document of the true-up state file ("TrueupState.qdf").
class XTrueUpStateDoc : public CZuXDocument
{
public:
    XTrueUpStateDoc() {}
    virtual ~XTrueUpStateDoc();
};
