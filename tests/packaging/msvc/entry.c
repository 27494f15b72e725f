/* Entry point of the MSVC-linked C example: there is no MSVC runtime here to
   start it, so this runs its main and exits with its status. */
int consumer_main(void);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

/* The MSVC compiler's objects ask for this when they use floating point. */
int _fltused = 0;

void __stdcall mainCRTStartup(void) { ExitProcess((unsigned int)consumer_main()); }
