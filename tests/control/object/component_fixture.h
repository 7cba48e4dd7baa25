// Tests of the player control as a host uses it: the component library
// libOlvPlayerV4.so registered and created through the component layer,
// driven through its dispatch interface and heard through its events, with a
// device simulator per test as the device.
//
// Every test has a private home: the settings folder under its local
// application-data folder and the class registry under its configuration
// folder. The module folder, holding the library, is the program's
// (FreshControlModuleFolder), emptied for each test, so that "language.ini"
// is the test's own. The test thread owns the host window and the controls'
// windows and pumps their messages while it waits.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/object/olv_player_ids.h"
#include "platform/com/dispatch.h"
#include "platform/com/ole_control.h"
#include "platform/com/unknown.h"
#include "platform/ui/types.h"
#include "tests/control/base/control_test_env.h"
#include "tests/netsdk/support/devicesim_fixture.h"
#include "tests/support/scoped_env.h"

namespace control_test {

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "123456";
constexpr int kGuardMs = 30000;  // bound of every wait: generous for a loaded machine

// RFC 4648 Base64 of bytes, as a page encodes the Auth property.
std::string Base64(const std::string& bytes);

struct FiredEvent {
    platform::com::DispId id = 0;
    std::vector<platform::com::Variant> args;
};

// An event sink that records what it receives.
class EventLog final : public platform::com::Dispatch {
public:
    platform::com::HResult Invoke(platform::com::DispId id, platform::com::InvokeKind kind,
                                  std::span<const platform::com::Variant> args,
                                  platform::com::Variant* result) override;
    platform::com::HResult GetIdOfName(std::string_view name, platform::com::DispId* id) override;

    std::vector<FiredEvent> Of(platform::com::DispId id) const;
    size_t Count(platform::com::DispId id) const { return Of(id).size(); }
    size_t Total() const;

private:
    mutable std::mutex lock_;
    std::vector<FiredEvent> fired_;  // lock_
};

// One control created by ProgID, its window in the host window, its events
// recorded.
class Control {
public:
    Control(std::shared_ptr<platform::com::Unknown> object, platform::ui::WindowHandle host,
            const platform::Rect& rect);
    ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    platform::com::HResult Invoke(platform::com::DispId id, platform::com::InvokeKind kind,
                                  std::vector<platform::com::Variant> args,
                                  platform::com::Variant* result = nullptr);
    // A method call that must succeed; its result.
    platform::com::Variant Call(platform::com::DispId id,
                                std::vector<platform::com::Variant> args = {});
    int32_t CallI4(platform::com::DispId id, std::vector<platform::com::Variant> args = {});
    void Put(platform::com::DispId id, platform::com::Variant value);
    platform::com::Variant Get(platform::com::DispId id);
    std::u16string GetText(platform::com::DispId id);

    // Address, port and Auth of the simulator's default account.
    void Connect(const std::string& address, uint16_t port, const std::string& user = kUser,
                 const std::string& password = kPassword);

    // Closes the window as a host does (kWmClose).
    void CloseWindow();

    platform::com::Unknown& object() { return *object_; }
    platform::ui::WindowHandle window() const { return window_; }
    EventLog& events() { return *events_; }
    // A window of the control's tree by its dialog control id (depth first).
    platform::ui::WindowHandle Child(uint32_t id) const;
    // The status bar's left text and the operation text on its right.
    std::string MediaText() const;
    std::string OperationText() const;

private:
    std::shared_ptr<platform::com::Unknown> object_;
    platform::com::Dispatch* dispatch_ = nullptr;
    platform::ui::WindowHandle window_ = platform::ui::kNoWindow;
    std::shared_ptr<EventLog> events_ = std::make_shared<EventLog>();
    uint32_t cookie_ = 0;
};

class ComponentTest : public devicesim::DeviceSimTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Installs the display backend (headless unless a test set up X).
    virtual void InstallDisplay();
    // Makes the library's classes creatable (registration) and makes one
    // control object: through the component layer by ProgID here.
    virtual void PrepareClasses();
    virtual std::shared_ptr<platform::com::Unknown> CreateControlObject();
    // Where the host window lies on the screen.
    virtual platform::Rect HostRect() const { return {0, 0, 704, 616}; }

    // A control made by ProgID with its window at rect in the host window.
    std::unique_ptr<Control> NewControl(const platform::Rect& rect = {0, 0, 352, 308});
    // A control logged in to the simulator, live view (play type 0).
    std::unique_ptr<Control> LoggedInControl(const platform::Rect& rect = {0, 0, 352, 308});

    // Pumps the test thread's messages until done() or the guard ends.
    bool PumpUntil(const std::function<bool()>& done, int timeout_ms = kGuardMs);
    // Records of the client's messages of a command, once count of them exist.
    std::vector<devicesim::Json> FromClient(uint16_t command, int count = 1,
                                            devicesim::Json extra = devicesim::Json::Object());
    std::vector<devicesim::Json> Logged(uint16_t command,
                                        devicesim::Json extra = devicesim::Json::Object());
    // Live connections of a role.
    int OpenConnections(const std::string& role);
    // The preview of every channel and stream: the CIF H.264 fixture in a loop.
    void StreamFixture(const std::string& name = "h264_cif");

    // The folder of the library and of its "language.ini".
    const std::string& module_folder() const { return module_folder_; }
    std::string library_path() const { return module_folder_ + "/libOlvPlayerV4.so"; }
    const TempHome& home() const { return home_; }
    platform::ui::WindowHandle host() const { return host_; }

private:
    TempHome home_;
    test_support::ScopedEnv config_home_{"XDG_CONFIG_HOME", nullptr};
    std::string module_folder_;
    platform::ui::WindowHandle host_ = platform::ui::kNoWindow;
};

}  // namespace control_test
