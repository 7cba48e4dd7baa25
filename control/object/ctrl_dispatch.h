// The control's scripting interface as a dispatch table: every property and
// method with its DISPID, name, argument kinds and result kind, bound to the
// control. Arguments are converted to the declared kinds before a member
// runs (a signed byte for a BOOL switch becomes a BOOL).
#pragma once

#include "platform/com/dispatch_table.h"

class COlvPlayerV4Ctrl;

void BuildDispatchTable(COlvPlayerV4Ctrl& control, platform::com::DispatchTable& table);
