// The window system's constants with the values the system's code uses:
// message numbers, styles, show and position flags, hit-test codes, key and
// mouse flags, scroll-bar codes. Private messages of the system's code (2258,
// 5136, ...) never collide with these.
#pragma once

#include <cstdint>

namespace platform::ui {

// Window messages.
inline constexpr uint32_t kWmNull = 0x0000;
// Numeric order is not delivery order: in Win32 a window gets kWmNcCreate before kWmCreate, and
// kWmDestroy before kWmNcDestroy.
inline constexpr uint32_t kWmCreate = 0x0001;
inline constexpr uint32_t kWmDestroy = 0x0002;
inline constexpr uint32_t kWmMove = 0x0003;
inline constexpr uint32_t kWmSize = 0x0005;
inline constexpr uint32_t kWmActivate = 0x0006;
inline constexpr uint32_t kWmSetFocus = 0x0007;
inline constexpr uint32_t kWmKillFocus = 0x0008;
inline constexpr uint32_t kWmEnable = 0x000A;
inline constexpr uint32_t kWmSetText = 0x000C;
inline constexpr uint32_t kWmGetText = 0x000D;
inline constexpr uint32_t kWmPaint = 0x000F;
inline constexpr uint32_t kWmClose = 0x0010;
// In Win32 this ends a thread's message loop and is not dispatched to a window procedure.
inline constexpr uint32_t kWmQuit = 0x0012;
inline constexpr uint32_t kWmEraseBkgnd = 0x0014;
inline constexpr uint32_t kWmShowWindow = 0x0018;
inline constexpr uint32_t kWmSetCursor = 0x0020;
inline constexpr uint32_t kWmMouseActivate = 0x0021;
inline constexpr uint32_t kWmDrawItem = 0x002B;
inline constexpr uint32_t kWmSetFont = 0x0030;
inline constexpr uint32_t kWmGetFont = 0x0031;
inline constexpr uint32_t kWmQueryDragIcon = 0x0037;
inline constexpr uint32_t kWmWindowPosChanged = 0x0047;
inline constexpr uint32_t kWmNotify = 0x004E;
// The pair brackets a style change: this one comes before the new style is applied,
// kWmStyleChanged after.
inline constexpr uint32_t kWmStyleChanging = 0x007C;
inline constexpr uint32_t kWmStyleChanged = 0x007D;
inline constexpr uint32_t kWmSetIcon = 0x0080;
inline constexpr uint32_t kWmNcCreate = 0x0081;
inline constexpr uint32_t kWmNcDestroy = 0x0082;
inline constexpr uint32_t kWmNcCalcSize = 0x0083;
inline constexpr uint32_t kWmNcHitTest = 0x0084;
inline constexpr uint32_t kWmNcPaint = 0x0085;
inline constexpr uint32_t kWmGetDlgCode = 0x0087;
// The seven non-client mouse messages from here run parallel to the client ones starting at
// kWmMouseMove, 0x160 lower: 0x00A1 + 0x160 = 0x0201, the left button going down.
inline constexpr uint32_t kWmNcMouseMove = 0x00A0;
inline constexpr uint32_t kWmNcLButtonDown = 0x00A1;
inline constexpr uint32_t kWmNcLButtonUp = 0x00A2;
inline constexpr uint32_t kWmNcLButtonDblClk = 0x00A3;
inline constexpr uint32_t kWmNcRButtonDown = 0x00A4;
inline constexpr uint32_t kWmNcRButtonUp = 0x00A5;
inline constexpr uint32_t kWmNcRButtonDblClk = 0x00A6;
inline constexpr uint32_t kWmKeyDown = 0x0100;
inline constexpr uint32_t kWmKeyUp = 0x0101;
inline constexpr uint32_t kWmInitDialog = 0x0110;
inline constexpr uint32_t kWmCommand = 0x0111;
inline constexpr uint32_t kWmSysCommand = 0x0112;
inline constexpr uint32_t kWmTimer = 0x0113;
inline constexpr uint32_t kWmHScroll = 0x0114;
inline constexpr uint32_t kWmVScroll = 0x0115;
// The seven colour messages are consecutive, 0x0132 to 0x0138, so a range test can cover them;
// inserting or renumbering one would break such a test.
inline constexpr uint32_t kWmCtlColorMsgBox = 0x0132;
inline constexpr uint32_t kWmCtlColorEdit = 0x0133;
inline constexpr uint32_t kWmCtlColorListBox = 0x0134;
inline constexpr uint32_t kWmCtlColorBtn = 0x0135;
inline constexpr uint32_t kWmCtlColorDlg = 0x0136;
inline constexpr uint32_t kWmCtlColorScrollBar = 0x0137;
inline constexpr uint32_t kWmCtlColorStatic = 0x0138;
inline constexpr uint32_t kWmMouseMove = 0x0200;
inline constexpr uint32_t kWmLButtonDown = 0x0201;
inline constexpr uint32_t kWmLButtonUp = 0x0202;
// Down, up and double click follow one another for each button, three numbers apart: 0x0203 + 3 =
// 0x0206 is the right button's double click.
inline constexpr uint32_t kWmLButtonDblClk = 0x0203;
inline constexpr uint32_t kWmRButtonDown = 0x0204;
inline constexpr uint32_t kWmRButtonUp = 0x0205;
inline constexpr uint32_t kWmRButtonDblClk = 0x0206;
inline constexpr uint32_t kWmMButtonDown = 0x0207;
inline constexpr uint32_t kWmMButtonUp = 0x0208;
inline constexpr uint32_t kWmMButtonDblClk = 0x0209;
inline constexpr uint32_t kWmMouseWheel = 0x020A;
inline constexpr uint32_t kWmCaptureChanged = 0x0215;
// Here client and non-client forms alternate, so the 0x160 distance of the button messages does
// not apply: the client form is one higher.
inline constexpr uint32_t kWmNcMouseHover = 0x02A0;
inline constexpr uint32_t kWmMouseHover = 0x02A1;
inline constexpr uint32_t kWmNcMouseLeave = 0x02A2;
inline constexpr uint32_t kWmMouseLeave = 0x02A3;
// Private window messages start here. The examples 2258 (0x08D2) and 5136 (0x1410) both lie
// between this value and kWmApp.
inline constexpr uint32_t kWmUser = 0x0400;
inline constexpr uint32_t kWmApp = 0x8000;

// Window styles.
inline constexpr uint32_t kWsOverlapped = 0x00000000;
// The top bit is set, so styles must stay unsigned; held in a signed 32-bit integer this value
// would be negative.
inline constexpr uint32_t kWsPopup = 0x80000000;
inline constexpr uint32_t kWsChild = 0x40000000;
inline constexpr uint32_t kWsMinimize = 0x20000000;
inline constexpr uint32_t kWsVisible = 0x10000000;
inline constexpr uint32_t kWsDisabled = 0x08000000;
inline constexpr uint32_t kWsClipSiblings = 0x04000000;
inline constexpr uint32_t kWsClipChildren = 0x02000000;
inline constexpr uint32_t kWsMaximize = 0x01000000;
// Two bits, kWsBorder | kWsDlgFrame: 0x00800000 + 0x00400000. Test with (style & kWsCaption) ==
// kWsCaption, because a plain non-zero test also accepts a window that has just a border.
inline constexpr uint32_t kWsCaption = 0x00C00000;
inline constexpr uint32_t kWsBorder = 0x00800000;
inline constexpr uint32_t kWsDlgFrame = 0x00400000;
inline constexpr uint32_t kWsVScroll = 0x00200000;
inline constexpr uint32_t kWsHScroll = 0x00100000;
inline constexpr uint32_t kWsSysMenu = 0x00080000;
inline constexpr uint32_t kWsThickFrame = 0x00040000;
// The lowest bit used by the general styles; the 16 bits below it are left for styles that belong
// to a window class.
inline constexpr uint32_t kWsTabStop = 0x00010000;

// Extended window styles.
inline constexpr uint32_t kWsExDlgModalFrame = 0x00000001;
inline constexpr uint32_t kWsExTopmost = 0x00000008;
inline constexpr uint32_t kWsExAcceptFiles = 0x00000010;
inline constexpr uint32_t kWsExTransparent = 0x00000020;
inline constexpr uint32_t kWsExToolWindow = 0x00000080;
inline constexpr uint32_t kWsExClientEdge = 0x00000200;
inline constexpr uint32_t kWsExLeftScrollBar = 0x00004000;
// Extended styles live in a word of their own and reuse the same bits: 0x00040000 is kWsThickFrame
// in the ordinary style, so the two words must not be mixed.
inline constexpr uint32_t kWsExAppWindow = 0x00040000;
inline constexpr uint32_t kWsExLayered = 0x00080000;

// Class styles.
inline constexpr uint32_t kCsVRedraw = 0x0001;
// Class styles combine as bits; redrawing on both width and height changes is 0x0001 | 0x0002 =
// 0x0003.
inline constexpr uint32_t kCsHRedraw = 0x0002;
// In Win32 a window gets double-click messages only if its class has this style; otherwise the
// second press arrives as another button-down.
inline constexpr uint32_t kCsDblClks = 0x0008;

// Window long indexes.
inline constexpr int32_t kGwlpWndProc = -4;
// Built-in fields have negative indexes, which keeps them apart from the non-negative byte offsets
// into a window's extra storage. The type has to stay signed.
inline constexpr int32_t kGwlpHwndParent = -8;
inline constexpr int32_t kGwlId = -12;
inline constexpr int32_t kGwlStyle = -16;
inline constexpr int32_t kGwlExStyle = -20;
inline constexpr int32_t kGwlpUserData = -21;

// ShowWindow commands.
inline constexpr int32_t kSwHide = 0;
// These commands are plain numbers to compare for equality, not bits: kSwShow is 5, yet it is not
// kSwShowNormal with kSwShowNoActivate.
inline constexpr int32_t kSwShowNormal = 1;
inline constexpr int32_t kSwShowMinimized = 2;
inline constexpr int32_t kSwShowMaximized = 3;
inline constexpr int32_t kSwShowNoActivate = 4;
inline constexpr int32_t kSwShow = 5;
inline constexpr int32_t kSwMinimize = 6;
inline constexpr int32_t kSwShowNa = 8;
inline constexpr int32_t kSwRestore = 9;

// WM_SIZE kinds.
inline constexpr uintptr_t kSizeRestored = 0;
// Unsigned and pointer-sized because the kind travels in the message's first parameter.
inline constexpr uintptr_t kSizeMinimized = 1;
inline constexpr uintptr_t kSizeMaximized = 2;

// SetWindowPos flags.
inline constexpr uint32_t kSwpNoSize = 0x0001;
// The "No" flags switch parts of the call off, so 0 asks for move, size and reorder together. A
// pure frame refresh combines no size, no move, no z-order and frame changed: 0x0001 + 0x0002 +
// 0x0004 + 0x0020 = 0x0027.
inline constexpr uint32_t kSwpNoMove = 0x0002;
inline constexpr uint32_t kSwpNoZOrder = 0x0004;
inline constexpr uint32_t kSwpNoRedraw = 0x0008;
inline constexpr uint32_t kSwpNoActivate = 0x0010;
inline constexpr uint32_t kSwpFrameChanged = 0x0020;
inline constexpr uint32_t kSwpShowWindow = 0x0040;
inline constexpr uint32_t kSwpHideWindow = 0x0080;

// RedrawWindow flags.
inline constexpr uint32_t kRdwInvalidate = 0x0001;
inline constexpr uint32_t kRdwErase = 0x0004;
// The opposite request to kRdwInvalidate, although both are separate bits and can be set together
// by mistake.
inline constexpr uint32_t kRdwValidate = 0x0008;
inline constexpr uint32_t kRdwAllChildren = 0x0080;
inline constexpr uint32_t kRdwUpdateNow = 0x0100;
inline constexpr uint32_t kRdwFrame = 0x0400;

// Hit-test codes.
inline constexpr intptr_t kHtTransparent = -1;
// Negative, so hit-test results need a signed type; zero is a real answer too, and a truth test
// would treat kHtTransparent as a hit.
inline constexpr intptr_t kHtNowhere = 0;
inline constexpr intptr_t kHtClient = 1;
inline constexpr intptr_t kHtCaption = 2;
inline constexpr intptr_t kHtGrowBox = 4;
inline constexpr intptr_t kHtHScroll = 6;
inline constexpr intptr_t kHtVScroll = 7;
inline constexpr intptr_t kHtBorder = 18;

// Mouse key flags of mouse messages.
inline constexpr uintptr_t kMkLButton = 0x0001;
// A set of held keys and buttons, to be tested by mask: a left drag with Shift carries 0x0001 |
// 0x0004 = 0x0005, which equals neither flag.
inline constexpr uintptr_t kMkRButton = 0x0002;
inline constexpr uintptr_t kMkShift = 0x0004;
inline constexpr uintptr_t kMkControl = 0x0008;
inline constexpr uintptr_t kMkMButton = 0x0010;

// One wheel notch. Finer wheels can report less, so partial amounts need adding up before
// dividing: three reports of 40 make one step.
inline constexpr int32_t kWheelDelta = 120;

// TrackMouseEvent flags.
inline constexpr uint32_t kTmeHover = 0x00000001;
inline constexpr uint32_t kTmeLeave = 0x00000002;
inline constexpr uint32_t kTmeNonClient = 0x00000010;
// Combined with the kinds to stop: cancelling leave tracking is 0x80000000 | 0x00000002 =
// 0x80000002.
inline constexpr uint32_t kTmeCancel = 0x80000000;

// Virtual keys.
inline constexpr uint32_t kVkReturn = 0x0D;
inline constexpr uint32_t kVkShift = 0x10;
inline constexpr uint32_t kVkControl = 0x11;
inline constexpr uint32_t kVkEscape = 0x1B;

// Keyboard hook codes.
inline constexpr int32_t kHcAction = 0;
// In Win32 this code marks a key message that was peeked at and left in the queue, so a hook may
// see the same key again with kHcAction.
inline constexpr int32_t kHcNoRemove = 3;

// Dialog command ids.
inline constexpr uint32_t kIdOk = 1;
inline constexpr uint32_t kIdCancel = 2;
inline constexpr uint32_t kIdYes = 6;
inline constexpr uint32_t kIdNo = 7;

// WM_GETDLGCODE answers.
inline constexpr intptr_t kDlgcStatic = 0x0100;

// Owner-draw states and kinds.
inline constexpr uint32_t kOdtButton = 4;
inline constexpr uint32_t kOdaDrawEntire = 0x0001;
inline constexpr uint32_t kOdsSelected = 0x0001;
// Item states are bits and may occur together, such as selected with focus: 0x0001 | 0x0010 =
// 0x0011.
inline constexpr uint32_t kOdsGrayed = 0x0002;
inline constexpr uint32_t kOdsDisabled = 0x0004;
inline constexpr uint32_t kOdsChecked = 0x0008;
inline constexpr uint32_t kOdsFocus = 0x0010;

// Scroll bars.
inline constexpr int32_t kSbHorz = 0;
inline constexpr int32_t kSbVert = 1;
inline constexpr int32_t kSbCtl = 2;
// Bar selectors are numbers, not a mask: 3 means horizontal and vertical, although those two are 0
// and 1.
inline constexpr int32_t kSbBoth = 3;
inline constexpr uint32_t kSbLineUp = 0;
// Horizontal and vertical codes share values on purpose; the message, kWmHScroll or kWmVScroll,
// tells which direction is meant.
inline constexpr uint32_t kSbLineLeft = 0;
inline constexpr uint32_t kSbLineDown = 1;
inline constexpr uint32_t kSbLineRight = 1;
inline constexpr uint32_t kSbPageUp = 2;
inline constexpr uint32_t kSbPageLeft = 2;
inline constexpr uint32_t kSbPageDown = 3;
inline constexpr uint32_t kSbPageRight = 3;
inline constexpr uint32_t kSbThumbPosition = 4;
// Sent repeatedly while the thumb is dragged, whereas kSbThumbPosition reports where it was
// released.
inline constexpr uint32_t kSbThumbTrack = 5;
inline constexpr uint32_t kSbEndScroll = 8;
inline constexpr uint32_t kSifRange = 0x0001;
inline constexpr uint32_t kSifPage = 0x0002;
inline constexpr uint32_t kSifPos = 0x0004;
inline constexpr uint32_t kSifDisableNoScroll = 0x0008;
inline constexpr uint32_t kSifTrackPos = 0x0010;
// Adds up to 0x0017. kSifDisableNoScroll (0x0008) is left out because it changes behaviour and
// names no field to transfer.
inline constexpr uint32_t kSifAll = kSifRange | kSifPage | kSifPos | kSifTrackPos;
inline constexpr uint32_t kEsbEnableBoth = 0;
inline constexpr uint32_t kEsbDisableLtUp = 1;
inline constexpr uint32_t kEsbDisableRtDn = 2;
// The union of the two single-arrow values, 1 | 2 = 3, so 0 leaves both arrows enabled.
inline constexpr uint32_t kEsbDisableBoth = 3;

// Width of a system scroll bar and the side of its arrows.
inline constexpr int32_t kScrollBarWidth = 16;

// Cursor resources of the system.
inline constexpr uint32_t kIdcArrow = 32512;
// Cursor ids are integer resource numbers, not bits or indexes from zero, and have gaps between
// them.
inline constexpr uint32_t kIdcWait = 32514;
inline constexpr uint32_t kIdcCross = 32515;
inline constexpr uint32_t kIdcSizeAll = 32646;
inline constexpr uint32_t kIdcHand = 32649;

}  // namespace platform::ui
