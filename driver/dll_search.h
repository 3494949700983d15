// Restricts where the process loads DLLs from to the system folder, so a DLL planted beside the
// executable (a downloads folder) or in the current folder is never picked up. Called first at
// entry. A library loaded by full path still loads. Does nothing where the system lacks
// SetDefaultDllDirectories (looked up at run time).
#pragma once

void RestrictDllSearchToSystemFolder();
