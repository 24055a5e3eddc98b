; The Windows installer: puts wandelwerk.exe into Program Files\Wandelwerk, adds a Start-menu
; entry and an uninstaller with its entry under Apps & Features. Runs silently with /S.
; Built by makensis from the build (packaging/windows/CMakeLists.txt), which defines
; VERSION (four numbers), PROGRAM (the program file), ICON and OUTFILE.

; 64 bits: the program is, and Wine here runs 64-bit programs only.
Target amd64-unicode

!macro Require name
    !ifndef ${name}
        !error "makensis needs -D${name}=..."
    !endif
!macroend
!insertmacro Require VERSION
!insertmacro Require PROGRAM
!insertmacro Require ICON
!insertmacro Require OUTFILE

!include MUI2.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Wandelwerk"

Name "Wandelwerk"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Wandelwerk"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "German"

; The installer's own version record.
VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_GERMAN} "ProductName" "Wandelwerk"
VIAddVersionKey /LANG=${LANG_GERMAN} "CompanyName" "Velmora"
VIAddVersionKey /LANG=${LANG_GERMAN} "LegalCopyright" "Copyright (C) 2025 Velmora"
VIAddVersionKey /LANG=${LANG_GERMAN} "FileDescription" "Wandelwerk ${VERSION} installieren"
VIAddVersionKey /LANG=${LANG_GERMAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_GERMAN} "ProductVersion" "${VERSION}"

; A running Wandelwerk keeps its program file and may be rewriting the user's files: before
; anything is touched, the user is asked to close it and the check is made again, as often as
; they like. Cancelling, or running silently (/S) while it runs, ends with exit code 2 and
; nothing changed. The program is found by its window's class.
!macro RequireClosedProgram what
    check_again:
        FindWindow $0 "WandelwerkForm"
        StrCmp $0 0 closed
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Wandelwerk läuft noch. Bitte schließen Sie das Programm und wählen Sie dann „Wiederholen“.$\n$\n„Abbrechen“ beendet die ${what}, ohne etwas zu ändern." /SD IDCANCEL IDRETRY check_again
        SetErrorLevel 2
        Abort
    closed:
!macroend

; For every user of the machine: the Start-menu entry and the registry entry are machine-wide.
Function .onInit
    !insertmacro RequireClosedProgram "Installation"
    SetShellVarContext all
    SetRegView 64
FunctionEnd

Function un.onInit
    !insertmacro RequireClosedProgram "Deinstallation"
    SetShellVarContext all
    SetRegView 64
FunctionEnd

Section "Wandelwerk"
    SetOutPath "$INSTDIR"
    File "/oname=wandelwerk.exe" "${PROGRAM}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Wandelwerk.lnk" "$INSTDIR\wandelwerk.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Wandelwerk"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Velmora"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\wandelwerk.exe$\",0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    ; Run in place (_?=, last and unquoted), so that whoever starts it waits for the uninstaller
    ; itself and sees its exit code; otherwise it hands over to a copy of itself and ends with 0
    ; at once, even when it then refuses to touch a running program.
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\" _?=$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" \
        "$\"$INSTDIR\uninstall.exe$\" /S _?=$INSTDIR"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Removes only what the installer put there, by name: the folder may have been chosen by the
; user and hold other files. The journal under %LOCALAPPDATA%\Wandelwerk stays, since it may
; still hold the originals of files that a crash left half-written.
Section "Uninstall"
    Delete "$SMPROGRAMS\Wandelwerk.lnk"
    Delete "$INSTDIR\wandelwerk.exe"
    ; Run in place, the uninstaller is a running program file, which Windows removes only at
    ; the next start.
    Delete /REBOOTOK "$INSTDIR\uninstall.exe"
    RMDir /REBOOTOK "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
