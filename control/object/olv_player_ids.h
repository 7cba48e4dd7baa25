// The public identity of the player control: its classes, its scripting
// interface's DISPIDs and its events' DISPIDs. This is what the type library
// describes; a host includes it and creates the control by class id or
// ProgID through the component layer, never linking the control.
#pragma once

#include <cstdint>

#include "platform/com/dispatch.h"
#include "platform/com/guid.h"

namespace olv {

// Classes.
inline constexpr platform::com::Guid kClsidOlvPlayerV4{
    0xED552725, 0x4E0A, 0x4477, {0x99, 0x4F, 0xD3, 0xDC, 0xE4, 0x8A, 0xDB, 0x52}};
// A host looks the class up by the whole string, the trailing number included, so a change here
// breaks hosts that create the control by name.
inline constexpr char kProgIdOlvPlayerV4[] = "OLVPLAYERV4.OlvPlayerV4Ctrl.307";
// COlvPlayerV4Ctrl::GetPages returns this id and DoVerb hands it to the property frame, so the
// page is reached by class id, without a direct link from the control.
inline constexpr platform::com::Guid kClsidOlvPlayerV4PropPage{
    0x2B66CB6F, 0xB6EC, 0x49DE, {0xA9, 0x27, 0x7E, 0x35, 0xD4, 0xDD, 0x9F, 0x32}};
inline constexpr char kProgIdOlvPlayerV4PropPage[] = "OLVPLAYERV4.OlvPlayerV4PropPage.1";
// The classes' names for people (type-name strings 1 and 2).
inline constexpr char kTypeNameOlvPlayerV4[] = "OlvPlayerV4 Control";
inline constexpr char kTypeNameOlvPlayerV4PropPage[] = "OlvPlayerV4 Property Page";
// The dispatch interface _DOlvPlayerV4 (also reached as the plain dispatch
// interface) and the event interface _DOlvPlayerV4Events.
inline constexpr platform::com::Guid kIidDOlvPlayerV4{
    0x4F38B001, 0xDB67, 0x4F6D, {0x8F, 0xDA, 0x97, 0xC3, 0xA4, 0xE6, 0xA1, 0x12}};
// The control calls out through this interface and the host implements it. QueryInterface
// therefore has no branch for it; hosts subscribe at the connection point.
inline constexpr platform::com::Guid kIidDOlvPlayerV4Events{
    0x56B7E1F9, 0x99C3, 0x4F76, {0xA2, 0x4A, 0xB0, 0xFE, 0x1F, 0x64, 0x44, 0x4A}};

using platform::com::DispId;

// Properties.
inline constexpr DispId kDispServerIP = 1;
inline constexpr DispId kDispServerPort = 2;
inline constexpr DispId kDispAuth = 3;
// COlvPlayerV4Ctrl has a getter for this one but no setter.
inline constexpr DispId kDispStreamNo = 4;
// The ids 5 to 8 reach settings shared by the controls of the process, while address, port, auth
// and language belong to one control.
inline constexpr DispId kDispStreamMode = 5;
inline constexpr DispId kDispPictureFormat = 6;
inline constexpr DispId kDispSnapshotPath = 7;
inline constexpr DispId kDispRecPath = 8;
inline constexpr DispId kDispTransProtocol = 9;
inline constexpr DispId kDispLanguage = 10;

// Methods.
inline constexpr DispId kDispAboutBox = -552;
// Methods share one number range with the properties and go on after 10. The About box stands
// apart with -552, the id that OLE reserves for it.
inline constexpr DispId kDispLogin = 11;
inline constexpr DispId kDispStartPreview = 12;
inline constexpr DispId kDispStopPreview = 13;
inline constexpr DispId kDispEnableAudio = 14;
inline constexpr DispId kDispSnapshot = 15;
inline constexpr DispId kDispSwitchStream = 16;
inline constexpr DispId kDispEnableRecord = 17;
inline constexpr DispId kDispEnableTalk = 18;
inline constexpr DispId kDispSetMDRegion = 19;
inline constexpr DispId kDispGetMDRegion = 20;
inline constexpr DispId kDispSetMDInfo = 21;
// Hosts should call this before mode-dependent methods such as kDispSnapshot, which act on the
// mode current at that moment.
inline constexpr DispId kDispSetPlayType = 22;
inline constexpr DispId kDispPTZControl = 23;
inline constexpr DispId kDispUpdateSys = 24;
inline constexpr DispId kDispSetArea = 25;
inline constexpr DispId kDispGetArea = 26;
inline constexpr DispId kDispClearArea = 27;
// Takes the same type and index as kDispGetArea, but answers with text instead of a rectangle.
inline constexpr DispId kDispGetAreaEx = 28;
inline constexpr DispId kDispSetPtz3D = 29;
inline constexpr DispId kDispSetPtzSpeed = 30;
inline constexpr DispId kDispLogout = 31;
inline constexpr DispId kDispRefreshMeter = 32;
inline constexpr DispId kDispSetMeterWeight = 33;
inline constexpr DispId kDispClearMeter = 34;
inline constexpr DispId kDispSaveMeter = 35;
inline constexpr DispId kDispSelectFilePath = 36;
inline constexpr DispId kDispSetAIRule = 37;
inline constexpr DispId kDispGetAIRule = 38;
inline constexpr DispId kDispSetCurrentRuleInfo = 39;
inline constexpr DispId kDispUpdateFile = 40;
inline constexpr DispId kDispSelectPath = 41;
inline constexpr DispId kDispSetRecPlayType = 42;
inline constexpr DispId kDispSearchRecordFile = 43;
inline constexpr DispId kDispRemoteRecordPlay = 44;
inline constexpr DispId kDispLocalRecordPlay = 45;
inline constexpr DispId kDispSetCalibrate = 46;
inline constexpr DispId kDispSetPanoLinkage = 47;
inline constexpr DispId kDispGetCalibrateValue = 48;
inline constexpr DispId kDispOsdAreaChange = 49;
inline constexpr DispId kDispSetAuthId = 50;
// The highest id of the dispatch interface; a new member would take 52.
inline constexpr DispId kDispGetAuthId = 51;

// Events.
inline constexpr DispId kEventOnAlarm = 1;
// Events are numbered separately from the members: 2 is this event here and kDispServerPort on the
// dispatch interface.
inline constexpr DispId kEventOnMDInfo = 2;
inline constexpr DispId kEventOnUpdateSend = 3;
inline constexpr DispId kEventOnUpdateFinish = 4;
inline constexpr DispId kEventOnUpdatePercent = 5;
inline constexpr DispId kEventOnAreaInfo = 6;
inline constexpr DispId kEventOnMDInfoEx = 7;
inline constexpr DispId kEventOnSearchRecFile = 8;
inline constexpr DispId kEventOnOsdParamChange = 9;
// A new event would take 11. The existing numbers must stay, since the handlers of hosts are bound
// to them.
inline constexpr DispId kEventOnWindowMinimize = 10;

}  // namespace olv
