#include "app/Startup.h"

#include "app/Layout.h"
#include "app/Unit1.h"
#include "app/Version.h"
#include "engine/Matching.h"
#include "engine/SearchReader.h"
#include "engine/WholeFile.h"
#include "toolkit/Application.h"

#include <clocale>

void StartWandelwerk(int& argc, char** argv) {
    std::setlocale(LC_ALL, "");
    SetUpDoubleByteMode();
    Application->Initialize(argc, argv);
    Application->SetTitle("Wandelwerk");
    Application->SetVersion(WandelwerkVersion);
    Application->SetIcon(":/pictures/wandelwerk.png");
    SetMessagePump([] { Application->PumpMessages(); });
    SetPaintPump([] { Application->PaintPending(); });
    Application->CreateForm(Form1, Form1Layout(), Form1Class());
}

int RunWandelwerk(int argc, char** argv) {
    // The command line is ignored: Qt would otherwise take options from it, among them
    // one that loads plugins from any folder.
    int programOnly = argc > 0 ? 1 : 0;
    StartWandelwerk(programOnly, argv);
    Application->Run();
    return 0;
}
