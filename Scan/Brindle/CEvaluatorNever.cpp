/*
 * Answers false without looking at the item, so it needs no setup.
 */
#include "Scan/Brindle/CEvaluatorNever.h"

CEvaluatorNever::~CEvaluatorNever() {}

bool CEvaluatorNever::IsSelected(const CItemPtr&) { return false; }
