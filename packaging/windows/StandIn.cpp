// A stand-in for wandelwerk.exe, so that the installer and the zip can be built and tested
// while the program itself does not build for Windows yet. It carries the program's resources.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    ::MessageBoxA(nullptr, "Wandelwerk: Platzhalter, das Programm selbst folgt.", "Wandelwerk",
                  MB_OK | MB_ICONINFORMATION);
    return 0;
}
