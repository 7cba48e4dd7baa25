// The class registry: one small record per class under the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config, then
// "lumo/com-classes"), naming the class id, its ProgID and the shared library
// that creates it, and the component categories the class implements.
//
// A record is a text file "<CLSID>.class" of "key=value" lines:
//   clsid={...}  progid=...  library=/absolute/path  category={...} (repeated)
// It is replaced as a whole (written beside and renamed), so a reader never
// sees half a record.
//
// Thread-safe. Changes are serialised within the process; registration is an
// installation step and is not guarded against other processes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/result.h"

namespace platform::com {

inline constexpr Guid kCatidSafeForScripting{
    0x7DD95801, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};
inline constexpr Guid kCatidSafeForInitializing{
    0x7DD95802, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};

struct ClassRecord {
    Guid clsid;
    std::string prog_id;  // empty when the class has none
    std::string library;  // absolute path
    std::vector<Guid> categories;

    friend bool operator==(const ClassRecord&, const ClassRecord&) = default;
};

std::string ClassRegistryFolder();

// Writes the record, replacing the class's earlier one. A ProgID names one
// class: another class that held it keeps its record without it. A ProgID is
// up to 39 letters, digits, dots and underscores, not starting with a digit.
// kOk, kInvalidArgument (bad ProgID, library path not absolute or holding a
// line break) or kRegisterClassFailed (the record could not be written).
HResult RegisterClass(const ClassRecord& record);
// kOk also when the class was not registered; kRegisterClassFailed when the
// record could not be removed.
HResult UnregisterClass(const Guid& clsid);

// Nothing when the class is not registered or its record is unreadable.
std::optional<ClassRecord> FindClass(const Guid& clsid);
// ProgIDs compare ignoring ASCII case.
std::optional<ClassRecord> FindClass(std::string_view prog_id);

// Marks a registered class as implementing a category (kClassNotRegistered
// otherwise), or removes the mark (kOk also when there was none).
HResult ImplementCategory(const Guid& clsid, const Guid& catid);
HResult RemoveCategory(const Guid& clsid, const Guid& catid);

}  // namespace platform::com
