/*
 * Turns a command name from a request into a fresh handler object by way of one constant table.
 * Each row pairs a name with a function that makes the handler and with the properties the caller
 * needs to know about the command: its effect on the session, whether it may wait, and which
 * attributes carry names. The lookup copies these onto the handler, so they can be read before
 * Execute runs. An unmatched name still gives a handler, never null.
 */
#include "host/command/command_factory.h"

#include <iterator>
#include <string>

#include "host/command/commands.h"

namespace {

using Maker = std::shared_ptr<ICommandHandler> (*)();

// Gives each command class a plain function of the same signature, whose address a constexpr table
// can hold. Every call makes a new object, so no state passes from one request to the next.
template <class Command>
std::shared_ptr<ICommandHandler> Make() {
    return std::make_shared<Command>();
}

// Columns are filled by position and those left out take the defaults here: no effect, no waiting,
// no name attributes. A row that needs a later column must therefore spell out the ones before it,
// as "Login" gives kNoEffect to reach its waiting and its attributes.
struct CommandRow {
    // The protocol's spelling, which alone decides the match. It may differ from the class name:
    // "GetPlayVersion" is served by GetPlayerVersionCommand.
    const char* name;
    Maker make;
    SessionEffect effect = SessionEffect::kNone;
    Waiting waiting = Waiting::kNo;
    // At most two attributes; unused places are null, so a reader must check before using one.
    NameAttributes names{};
};

constexpr SessionEffect kNoEffect = SessionEffect::kNone;
// The control waits for the device's answer or for a person.
constexpr Waiting kMayWait = Waiting::kMay;
constexpr Waiting kNoWait = Waiting::kNo;
// One attribute only; the second place stays null.
constexpr NameAttributes kPageIdentity = {kAuthIdAttribute};

// In the order of comparison.
constexpr CommandRow kCommands[] = {
    {"show", &Make<ShowCommand>},
    {"GetPlayVersion", &Make<GetPlayerVersionCommand>},
    {"ResizePreview", &Make<ResizePreviewCommand>},
    {"hide", &Make<HideCommand>},
    {"SetIdentity", &Make<IdentityCommand>, kNoEffect, kNoWait, {kIdentityAttribute}},
    {"GetSelectPath", &Make<GetSelectPathCommand>, kNoEffect, kMayWait},
    {"Login", &Make<LoginCommand>, kNoEffect, kMayWait, {kAuthIdAttribute, kServerIpAttribute}},
    {"StartPreview", &Make<StartPreviewCommand>, kNoEffect, kMayWait},
    {"StopPreview", &Make<StopPreviewCommand>, kNoEffect, kMayWait},
    {"SwitchStream", &Make<SwitchStreamCommand>, kNoEffect, kMayWait},
    {"Logout", &Make<LogoutCommand>, kNoEffect, kMayWait},
    {"GetSelectFile", &Make<GetSelectFileCommand>, kNoEffect, kMayWait},
    {"PTZControl", &Make<PTZControlCommand>, kNoEffect, kMayWait},
    {"UpdateSys", &Make<UpdateSysCommand>, SessionEffect::kRegistersPushes, kMayWait},
    {"UpdateFile", &Make<UpdateFileCommand>, kNoEffect, kMayWait},
    {"EnablePtz3D", &Make<EnablePTZ3DCommand>},
    {"EnableRecord", &Make<EnableRecordCommand>},
    {"EnableTalk", &Make<EnableTalkCommand>, kNoEffect, kMayWait},
    {"SetMDRegion", &Make<SetMDRegionCommand>},
    {"GetMDRegion", &Make<GetMDRegionCommand>},
    {"SetMDInfo", &Make<SetMDInfoCommand>},
    {"GetDraw", &Make<GetDrawCommand>},
    {"ClearDraw", &Make<ClearDrawCommand>},
    {"BeginDraw", &Make<BeginDrawCommand>},
    {"GetArea", &Make<GetAreaCommand>},
    {"ClearArea", &Make<ClearAreaCommand>},
    {"SetArea", &Make<SetAreaCommand>},
    {"EnableAudio", &Make<EnableAudioCommand>},
    {"Snapshot", &Make<SnapshotCommand>},
    {"SnapshotRect", &Make<SnapshotRectCommand>},
    {"SetSnapRect", &Make<SetSnapRectCommand>},
    {"SetAspectRatio", &Make<SetAspectRatioCommand>},
    {"BeginCustom", &Make<BeginCustomCommand>},
    {"ClearCustom", &Make<ClearCustomCommand>},
    {"GetCustom", &Make<GetCustomCommand>},
    {"RemoteRecordPlay", &Make<RemoteRecordPlayCommand>, kNoEffect, kMayWait},
    {"ClearMDRegion", &Make<ClearMDRegionCommand>},
    {"GetVAVersion", &Make<GetVAVersionCommand>},
    {"GetRecPath", &Make<GetRecPathCommand>},
    {"SetRecPath", &Make<SetRecPathCommand>},
    {"GetSnapshotPath", &Make<GetSnapshotPathCommand>},
    {"SetSnapshotPath", &Make<SetSnapshotPathCommand>},
    {"GetPictureFormat", &Make<GetPictureFormatCommand>},
    {"SetPictureFormat", &Make<SetPictureFormatCommand>},
    {"SetStreamMode", &Make<SetStreamModeCommand>},
    {"GetRecordFormat", &Make<GetRecordFormatCommand>},
    {"SetRecordFormat", &Make<SetRecordFormatCommand>},
    {"GetAllowRBClean", &Make<GetAllowRBCleanCommand>},
    {"SetAllowRBClean", &Make<SetAllowRBCleanCommand>},
    {"GetCustomLevel", &Make<GetCustomLevelCommand>},
    {"SetCustomLevel", &Make<SetCustomLevelCommand>},
    {"Create", &Make<CreateCommand>, SessionEffect::kTakesItem, kNoWait, kPageIdentity},
    {"Destroy", &Make<DestoryCommand>, SessionEffect::kDropsItem},
    {"CatchWebHandle", &Make<CatchWebHandleCommand>, kNoEffect, kNoWait, {kWebHandleIdAttribute}},
    {"GetWebHandleStatus", &Make<GetWebHandleStatusCommand>, kNoEffect, kNoWait, kPageIdentity},
    {"SetOsdCallBack", &Make<SetOsdCallBackCommand>, SessionEffect::kRegistersPushes},
    {"OsdAreaChange", &Make<OsdAreaChangeCommand>, kNoEffect, kMayWait},
};
// Adding or removing a row stops the build until this number is changed too, so no row is lost or
// gained unnoticed.
static_assert(std::size(kCommands) == 57);

}  // namespace

// Scans from the top and takes the first equal name, so a second row with the same name would
// never be reached. The item and the main dialog are not set here: both are null in the returned
// handler until the caller sets them.
std::shared_ptr<ICommandHandler> CreateCommandHandler(std::string_view name) {
    for (const CommandRow& row : kCommands) {
        if (name == row.name) {
            std::shared_ptr<ICommandHandler> handler = row.make();
            handler->SetName(std::string(name));
            handler->SetSessionEffect(row.effect);
            handler->SetWaiting(row.waiting);
            handler->SetNameAttributes(row.names);
            return handler;
        }
    }
    // The handler is named by the fixed word, not by the name asked for, and keeps the default
    // properties, so an unknown command neither touches the session nor counts as one that may
    // wait.
    auto handler = std::make_shared<NULLCommand>();
    handler->SetName(kUnknownCommand);
    return handler;
}
