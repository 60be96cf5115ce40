/*
 * Gives the abstract path enumerator its virtual destructor out of line.
 */
#include "Platform/ScanEngine/CPathEnumerator.h"

CPathEnumerator::~CPathEnumerator() {}
