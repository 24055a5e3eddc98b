#pragma once

// Registers the embedded pictures (":/pictures/..."). A program that links `resources` has them
// registered before main() already; calling this again is harmless.
void InitResources();
