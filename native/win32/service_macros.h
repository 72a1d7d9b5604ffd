#pragma once

// Included after windows.h wherever the service interface is called: its
// method names, not windows.h's A/W choosers of the same names. The wide
// calls are named as such.
#undef ChangeServiceConfig
#undef CreateService
#undef QueryServiceConfig
#undef StartService
#undef RegisterServiceCtrlHandler
