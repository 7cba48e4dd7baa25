// The class registry: one small record per class under the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config, then
// "lumo/com-classes"), naming the class id, its ProgID and the shared library
// that creates it, and the component categories the class implements.
//
// A record is a text file "<CLSID>.class" of "key=value" lines:
//   clsid={...}  progid=...  library=/absolute/path  category={...} (repeated)
// and, for a class that has them, its attributes:
//   typename=...  toolboxbitmap=N  threadingmodel=...  miscstatus=N
// It is replaced as a whole (written beside and renamed, again for some five
// seconds while the file system says it is busy, as a network share does
// while another program has the record open), so a reader never sees half a
// record. Where a share took the record away and then refused the rename
// throughout, the new record stays beside it
// ("<CLSID>.class.tmp<process id>-<n>"). A record that cannot be written says
// so in the debug output.
//
// Thread-safe. Changes are serialised within the process; registration is an
// installation step and is not guarded against other processes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"
#include "platform/com/guid.h"
#include "platform/com/result.h"

namespace platform::com {

inline constexpr Guid kCatidSafeForScripting{
    0x7DD95801, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};
inline constexpr Guid kCatidSafeForInitializing{
    0x7DD95802, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};

// What a host may show or check before creating the class.
struct ClassAttributes {
    std::string type_name = {};        // the class's name for people; empty when none
    uint32_t toolbox_bitmap = 0;       // resource id of its toolbox picture in the library; 0 none
    std::string threading_model = {};  // "Apartment", "Free" or "Both"; empty when none
    uint32_t misc_status = 0;          // kOleMisc* bits of a control

    friend bool operator==(const ClassAttributes&, const ClassAttributes&) = default;
};

// Bits of a control's misc_status.
inline constexpr uint32_t kOleMiscRecomposeOnResize = 0x1;
inline constexpr uint32_t kOleMiscCantLinkInside = 0x10;
inline constexpr uint32_t kOleMiscInsideOut = 0x80;
inline constexpr uint32_t kOleMiscActivateWhenVisible = 0x100;
inline constexpr uint32_t kOleMiscSetClientSiteFirst = 0x20000;

struct ClassRecord {
    Guid clsid;
    std::string prog_id;  // empty when the class has none
    std::string library;  // absolute path
    std::vector<Guid> categories;
    ClassAttributes attributes = {};

    friend bool operator==(const ClassRecord&, const ClassRecord&) = default;
};

PLATFORM_EXPORT std::string ClassRegistryFolder();

// Writes the record, replacing the class's earlier one. A ProgID names one
// class: another class that held it keeps its record without it. A ProgID is
// up to 39 letters, digits, dots and underscores, not starting with a digit.
// kOk, kInvalidArgument (bad ProgID, library path not absolute, a path or
// text attribute holding a line break, a threading model not named above)
// or kRegisterClassFailed (the record could not be written).
PLATFORM_EXPORT HResult RegisterClass(const ClassRecord& record);
// kOk also when the class was not registered; kRegisterClassFailed when the
// record could not be removed.
PLATFORM_EXPORT HResult UnregisterClass(const Guid& clsid);

// Nothing when the class is not registered or its record is unreadable.
PLATFORM_EXPORT std::optional<ClassRecord> FindClass(const Guid& clsid);
// ProgIDs compare ignoring ASCII case.
PLATFORM_EXPORT std::optional<ClassRecord> FindClass(std::string_view prog_id);

// Marks a registered class as implementing a category (kClassNotRegistered
// otherwise), or removes the mark (kOk also when there was none).
PLATFORM_EXPORT HResult ImplementCategory(const Guid& clsid, const Guid& catid);
PLATFORM_EXPORT HResult RemoveCategory(const Guid& clsid, const Guid& catid);

}  // namespace platform::com
