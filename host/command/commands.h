// The command classes, one a command of the protocol; the factory
// (command_factory.h) makes them by name. Grouped by what they act on:
// window_commands.cc, connection_commands.cc, path_commands.cc,
// overlay_commands.cc and fixed_commands.cc.
#pragma once

#include "host/command/command_handler.h"

#define LUMO_COMMAND(Name)                                                 \
    class Name final : public ICommandHandler {                            \
    public:                                                                \
        int Execute(VELDRA::CVXml* document, std::string* reply) override; \
    }

// Items and browser windows.
LUMO_COMMAND(CreateCommand);
LUMO_COMMAND(DestoryCommand);
LUMO_COMMAND(ShowCommand);
LUMO_COMMAND(HideCommand);
LUMO_COMMAND(ResizePreviewCommand);
LUMO_COMMAND(CatchWebHandleCommand);
LUMO_COMMAND(GetWebHandleStatusCommand);
LUMO_COMMAND(GetPlayerVersionCommand);
LUMO_COMMAND(SetOsdCallBackCommand);

// Connection, preview and control.
LUMO_COMMAND(LoginCommand);
LUMO_COMMAND(LogoutCommand);
LUMO_COMMAND(StartPreviewCommand);
LUMO_COMMAND(StopPreviewCommand);
LUMO_COMMAND(SwitchStreamCommand);
LUMO_COMMAND(IdentityCommand);
LUMO_COMMAND(EnableAudioCommand);
LUMO_COMMAND(EnableTalkCommand);
LUMO_COMMAND(EnableRecordCommand);
LUMO_COMMAND(EnablePTZ3DCommand);
LUMO_COMMAND(PTZControlCommand);
LUMO_COMMAND(SnapshotCommand);
LUMO_COMMAND(OsdAreaChangeCommand);
LUMO_COMMAND(RemoteRecordPlayCommand);

// Paths, formats and upgrade.
LUMO_COMMAND(GetRecPathCommand);
LUMO_COMMAND(SetRecPathCommand);
LUMO_COMMAND(GetSnapshotPathCommand);
LUMO_COMMAND(SetSnapshotPathCommand);
LUMO_COMMAND(GetSelectPathCommand);
LUMO_COMMAND(GetSelectFileCommand);
LUMO_COMMAND(GetPictureFormatCommand);
LUMO_COMMAND(SetPictureFormatCommand);
LUMO_COMMAND(SetStreamModeCommand);
LUMO_COMMAND(UpdateSysCommand);
LUMO_COMMAND(UpdateFileCommand);

// Motion detection, areas and rules.
LUMO_COMMAND(SetMDRegionCommand);
LUMO_COMMAND(GetMDRegionCommand);
LUMO_COMMAND(SetMDInfoCommand);
LUMO_COMMAND(ClearMDRegionCommand);
LUMO_COMMAND(BeginDrawCommand);
LUMO_COMMAND(GetDrawCommand);
LUMO_COMMAND(ClearDrawCommand);
LUMO_COMMAND(SetAreaCommand);
LUMO_COMMAND(GetAreaCommand);
LUMO_COMMAND(ClearAreaCommand);

// Fixed answers and input checks only.
LUMO_COMMAND(SnapshotRectCommand);
LUMO_COMMAND(SetSnapRectCommand);
LUMO_COMMAND(SetAspectRatioCommand);
LUMO_COMMAND(GetRecordFormatCommand);
LUMO_COMMAND(SetRecordFormatCommand);
LUMO_COMMAND(GetVAVersionCommand);
LUMO_COMMAND(GetCustomCommand);
LUMO_COMMAND(BeginCustomCommand);
LUMO_COMMAND(ClearCustomCommand);
LUMO_COMMAND(GetAllowRBCleanCommand);
LUMO_COMMAND(SetAllowRBCleanCommand);
LUMO_COMMAND(GetCustomLevelCommand);
LUMO_COMMAND(SetCustomLevelCommand);

#undef LUMO_COMMAND
