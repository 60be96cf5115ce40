#pragma once
// Memory bounds that tests assert are those of the plain build. The address sanitizer keeps
// shadow memory and quarantined blocks, so a bound is widened there; the plain build still shows
// the fault the bound is about. The thread sanitizer's one-time tables are left out where a test
// measures from a baseline taken after a first run in the same process (XmlDocumentLimitsTest);
// there the plain bound holds under it too.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kMemoryBoundFactor = 4;
#else
constexpr long kMemoryBoundFactor = 1;
#endif
