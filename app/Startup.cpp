#include "app/Startup.h"

#include <clocale>

#include "app/Layout.h"
#include "app/Unit1.h"
#include "app/Version.h"
#include "engine/Matching.h"
#include "engine/WholeFile.h"
#include "toolkit/Application.h"

void StartWandelwerk(int& argc, char** argv) {
    std::setlocale(LC_ALL, "");
    SetUpDoubleByteMode();
    Application->Initialize(argc, argv);
    Application->SetTitle("Wandelwerk");
    Application->SetVersion(WandelwerkVersion);
    SetMessagePump([] { Application->ProcessMessages(); });
    Application->CreateForm(Form1, Form1Layout(), Form1Class());
}

int RunWandelwerk(int argc, char** argv) {
    StartWandelwerk(argc, argv);
    Application->Run();
    return 0;
}
