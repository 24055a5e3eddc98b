// The version record, carried in the program file itself so that it can be read without
// running the program: `readelf -p .wandelwerk.version wandelwerk`.
#include "app/Version.h"

namespace {

[[gnu::used, gnu::section(".wandelwerk.version")]] const char VersionRecord[] =
    "FileVersion=" WANDELWERK_VERSION "\0"
    "ProductVersion=" WANDELWERK_VERSION "\0"
    "Language=Deutsch (Deutschland) 0407\0"
    "InternalName=Wandelwerk\0"
    "ProductName=Velmora\0"
    "FileDescription=Programm zum Ersetzen von Fragmenten in beliebigen Dateien\0"
    "OriginalFilename=wandelwerk\0";

} // namespace
