/*
 * Holds the out-of-line virtual destructor, which releases nothing of its own.
 */
#include "Platform/TrueUp/XTrueUpStateDoc.h"

XTrueUpStateDoc::~XTrueUpStateDoc() {}
