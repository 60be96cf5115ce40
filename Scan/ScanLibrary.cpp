// Anchor of the scan-engine library.
namespace skerro { int scan_library_anchor = 0; }
