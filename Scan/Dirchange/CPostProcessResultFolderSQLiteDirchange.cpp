/*
 * Adds nothing to the base step but an empty constructor and destructor.
 */
#include "Scan/Dirchange/CPostProcessResultFolderSQLiteDirchange.h"

CPostProcessResultFolderSQLiteDirchange::CPostProcessResultFolderSQLiteDirchange() {}

CPostProcessResultFolderSQLiteDirchange::~CPostProcessResultFolderSQLiteDirchange() {}
