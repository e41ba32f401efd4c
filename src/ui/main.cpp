// The program's entry: it takes no command line and always exits with code 0.
#include <windows.h>

#include "program_flow.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { ExitProcess(static_cast<UINT>(RunProgram())); }
