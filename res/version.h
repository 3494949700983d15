// The bootstrapper's product name and version, shown in the file's version block.
#pragma once

#define SFX_PRODUCT_NAME "Setup Bootstrapper"
#define SFX_FILE_DESCRIPTION "Self-extracting setup"
#define SFX_VERSION_MAJOR 1
#define SFX_VERSION_MINOR 0
#define SFX_VERSION_PATCH 0
#define SFX_VERSION_BUILD 0
#define SFX_VERSION_TEXT "1.0.0.0"
