#include "resources/Resources.h"

// The program's resources are compiled into its file; there is nothing to register.
void InitResources() {}
