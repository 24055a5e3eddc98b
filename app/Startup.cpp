#include "app/Startup.h"

#include "app/Layout.h"
#include "app/Unit1.h"
#include "app/Version.h"
#include "engine/Matching.h"
#include "engine/WholeFile.h"
#include "toolkit/Application.h"

#include <clocale>

void StartWandelwerk(int& argc, char** argv) {
    std::setlocale(LC_ALL, "");
    SetUpDoubleByteMode();
    Application->Initialize(argc, argv);
    Application->SetTitle("Wandelwerk");
    Application->SetVersion(WandelwerkVersion);
    SetMessagePump([] { Application->PumpMessages(); });
    Application->CreateForm(Form1, Form1Layout(), Form1Class());
    // Up to 250 names of 255 bytes do not fit the file list line: let it scroll then.
    Form1->Memo3->SetScrollWhenFull(true);
}

int RunWandelwerk(int argc, char** argv) {
    StartWandelwerk(argc, argv);
    Application->Run();
    return 0;
}
