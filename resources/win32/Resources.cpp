#include "resources/Resources.h"

// On Windows the pictures are resources of the program file itself, there before main() runs.
void InitResources() {}
