// Start and end of the player control module, called explicitly by the code
// that loads and unloads the control (never from static constructors or at
// process exit: ending the module joins threads and logs devices out).
//
// LoadControlModule: the module object's start (settings folder, settings,
// folders; COlvPlayerV4App::InitInstance), the network event callback, and
// the network run parameters: blocking connect, 10 000 ms reply wait,
// connected events reported; the skinned scroll bars' functions installed.
// UnloadControlModule: no more network events, every session closed and
// removed, the scroll-bar functions restored, the settings saved.
//
// Threading: both on the thread that loads and unloads the control, once each.
#pragma once

#include <string>

// module_folder: where "language.ini" lies; empty for the folder of the library.
bool LoadControlModule(const std::string& module_folder = {});
void UnloadControlModule();
