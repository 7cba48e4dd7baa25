/*
 * Asks questions through message boxes, menus and file and folder choosers, and checks what the
 * asking code gets back. A test installs a responder that plays the person; it receives the prompt
 * and a reply object, and may answer at once, later from another thread, or not at all. The asking
 * call blocks in the meantime, so anything that is to happen during a prompt has to be arranged
 * before it. Later tests end the prompts of a window that goes, and the last group uses a backend
 * on which prompts appear as real forms, answered by injected clicks.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/prompts.h"
#include "tests/platform/display_test_util.h"
#include "tests/platform/ui_test_util.h"

namespace platform::ui {
namespace {

class PromptTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        MakeTop(owner_, {100, 100, 500, 400});
    }
    void TearDown() override {
        // Responders capture locals of the test body, which are gone by now, so the responder is
        // dropped before the rest is torn down.
        SetPromptResponder(nullptr);
        UiTest::TearDown();
    }
    RecordingWindow owner_;
};

// The responder answers from another thread, after that thread has sent a
// message to the prompting thread: the modal loop must serve it meanwhile.
TEST_F(PromptTest, MessageBoxIsAnsweredLaterWhileItsLoopServesSentMessages) {
    std::thread helper;
    Prompt seen;
    bool owner_disabled_meanwhile = false;
    // An empty result leaves the message to the window's usual handling; only the helper's message
    // is answered here.
    owner_.handler = [&](uint32_t m, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (m == kWmUser + 1) {
            owner_disabled_meanwhile = !IsWindowEnabled(owner_.handle());
            return 5;
        }
        return std::nullopt;
    };
    SetPromptResponder([&](const Prompt& prompt, PromptReply reply) {
        seen = prompt;
        // The responder returns without having answered, so MessageBox has to wait in its loop.
        // The reply is copied into the thread and used from there.
        helper = std::thread([this, reply] {
            // Blocks until the owner's thread has handled the message. If the modal loop did not
            // serve sent messages, the helper would wait for the box and the box for the helper.
            if (SendMessage(owner_.handle(), kWmUser + 1, 0, 0) == 5) {
                reply.Answer({kIdOk, ""});
            }
        });
    });
    int32_t result = MessageBox(owner_.handle(), "Whether to download the following video?",
                                "Download", kMbOkCancel | kMbIconQuestion);
    helper.join();
    EXPECT_EQ(result, int32_t(kIdOk));
    EXPECT_TRUE(owner_disabled_meanwhile);
    EXPECT_TRUE(IsWindowEnabled(owner_.handle()));
    EXPECT_EQ(seen.kind, PromptKind::kMessageBox);
    EXPECT_EQ(seen.caption, "Download");
    EXPECT_EQ(seen.text, "Whether to download the following video?");
    EXPECT_EQ(seen.style, kMbOkCancel | kMbIconQuestion);
    EXPECT_EQ(seen.owner, owner_.handle());
}

TEST_F(PromptTest, AnswersThatDoNotFitTheBoxAndAnswersWithoutAPersonAreHarmless) {
    SetPromptResponder([](const Prompt&, PromptReply reply) { reply.Answer({kIdYes, ""}); });
    // An OK/Cancel box has no Yes button, so the answer counts as Cancel; the Yes/No box below
    // accepts the same answer.
    EXPECT_EQ(MessageBox(owner_.handle(), "?", "", kMbOkCancel), int32_t(kIdCancel));
    EXPECT_EQ(MessageBox(owner_.handle(), "?", "", kMbYesNo), int32_t(kIdYes));
    SetPromptResponder(nullptr);  // headless and nobody asked: the safe answers
    EXPECT_EQ(MessageBox(owner_.handle(), "Done", "", kMbOk), int32_t(kIdOk));
    EXPECT_EQ(MessageBox(owner_.handle(), "?", "", kMbOkCancel), int32_t(kIdCancel));
    EXPECT_EQ(MessageBox(owner_.handle(), "?", "", kMbYesNo), int32_t(kIdNo));
    // An empty path is how both choosers report that nothing was chosen.
    EXPECT_EQ(ChooseOpenFile(owner_.handle(), "All|*.*", kOfnHideReadOnly, ""), "");
    EXPECT_EQ(ChooseFolder(owner_.handle()), "");
}

TEST_F(PromptTest, AQuitRequestEndsAnUnansweredPrompt) {
    SetPromptResponder([](const Prompt&, PromptReply) {});  // never answers
    // Posted before the box opens, so it is already waiting when the modal loop starts. The 4 is
    // carried along to show that the quit message comes back whole.
    PostMessage(owner_.handle(), kWmQuit, 4, 0);
    EXPECT_EQ(MessageBox(owner_.handle(), "?", "", kMbOkCancel), int32_t(kIdCancel));
    Message m;
    bool more = true;
    // Skips other messages up to the quit. An empty queue ends the loop as well, with more false,
    // so a lost quit fails the assertion and does not hang the test.
    while ((more = PeekMessage(&m)) && m.message != kWmQuit) {
    }
    ASSERT_TRUE(more);  // the quit is there again for the outer loop
    EXPECT_EQ(m.message, kWmQuit);
    EXPECT_EQ(m.wparam, 4u);
}

// Two grayed items, a separator and two items that can be chosen, so a test can try each kind.
PopupMenu ContextMenu() {
    PopupMenu menu;
    menu.AppendItem(kMfGrayed, 40001, "Restore panorama");
    menu.AppendItem(kMfString, 40002, "Original");
    menu.AppendItem(kMfGrayed, 40003, "Adaptive");
    menu.AppendSeparator();
    menu.AppendItem(kMfString, 40000, "Full Screen");
    return menu;
}

TEST_F(PromptTest, AChosenMenuCommandIsPostedToTheOwner) {
    Prompt seen;
    // Captured by reference: changing it between calls changes what the same responder answers.
    uint32_t choice = 40002;
    SetPromptResponder([&](const Prompt& p, PromptReply reply) {
        seen = p;
        reply.Answer({choice, ""});
    });
    PopupMenu menu = ContextMenu();
    // Without kTpmReturnCmd the result just says that something was chosen, and the command goes
    // to the owner as a posted message.
    EXPECT_EQ(menu.Track(kTpmLeftButton, {150, 160}, owner_.handle()), 1u);
    EXPECT_EQ(seen.kind, PromptKind::kMenu);
    EXPECT_EQ(seen.point, (Point{150, 160}));
    ASSERT_EQ(seen.items.size(), 5u);
    EXPECT_FALSE(seen.items[0].Selectable());
    EXPECT_FALSE(seen.items[3].Selectable());
    EXPECT_EQ(owner_.Count(kWmCommand), 0);  // posted, not sent
    PumpPendingMessages();
    ASSERT_EQ(owner_.Count(kWmCommand), 1);
    EXPECT_EQ(owner_.Received(kWmCommand)[0].wparam, 40002u);

    choice = 40003;  // grayed: cannot be chosen
    EXPECT_EQ(menu.Track(kTpmLeftButton, {0, 0}, owner_.handle()), 0u);
    choice = 40000;
    // With kTpmReturnCmd the chosen id is the result itself and nothing is posted, so the count
    // below stays at 1.
    EXPECT_EQ(menu.Track(kTpmRightButton | kTpmReturnCmd, {0, 0}, owner_.handle()), 40000u);
    PumpPendingMessages();
    EXPECT_EQ(owner_.Count(kWmCommand), 1);
}

TEST_F(PromptTest, ChoosersReturnTheAnsweredPath) {
    Prompt seen;
    SetPromptResponder([&](const Prompt& p, PromptReply reply) {
        seen = p;
        // The choosers take the path from the answer; the button id of 0 plays no part.
        reply.Answer({0, p.kind == PromptKind::kFolder ? "/data/rec" : "/data/clip.mp4"});
    });
    EXPECT_EQ(ChooseOpenFile(owner_.handle(), "Videos|*.mp4||",
                             kOfnHideReadOnly | kOfnOverwritePrompt, ""),
              "/data/clip.mp4");
    EXPECT_EQ(seen.filter, "Videos|*.mp4||");
    EXPECT_EQ(seen.file_flags, kOfnHideReadOnly | kOfnOverwritePrompt);
    EXPECT_EQ(ChooseFolder(owner_.handle()), "/data/rec");
}

// Questions held unanswered, as a person who does not answer yet.
class HeldQuestions {
public:
    // The responder is called on the threads that ask, so the list is locked here and wherever
    // else it is read.
    HeldQuestions() {
        SetPromptResponder([this](const Prompt& prompt, PromptReply reply) {
            std::lock_guard<std::mutex> hold(lock_);
            held_.push_back({prompt, std::move(reply)});
        });
    }
    // Answers every question still held, so that nothing waits for ever.
    ~HeldQuestions() {
        // The responder goes first: it holds a pointer to this object, and a question arriving
        // after Take would stay unanswered.
        SetPromptResponder(nullptr);
        for (const auto& [prompt, reply] : Take()) {
            reply.Answer({kIdOk, "/answered/late"});
        }
    }

    size_t count() {
        std::lock_guard<std::mutex> hold(lock_);
        return held_.size();
    }
    std::vector<std::pair<Prompt, PromptReply>> Take() {
        std::lock_guard<std::mutex> hold(lock_);
        // Leaves an empty list behind, so the destructor does not answer again what a test has
        // taken. Callers answer after the lock is released.
        return std::exchange(held_, {});
    }

private:
    std::mutex lock_;
    std::vector<std::pair<Prompt, PromptReply>> held_;
};

// A question asked on a thread of its own, as a command's; answered, its
// answer is there.
class AskingThread {
public:
    explicit AskingThread(std::function<std::string()> ask)
        : thread_([this, ask = std::move(ask)] {
              // Asked without holding the lock, because this blocks until the question is answered
              // and answer() must stay callable from the test meanwhile.
              std::string answer = ask();
              std::lock_guard<std::mutex> hold(lock_);
              answer_ = std::move(answer);
          }) {}
    // Waits for ask to return, so the question has to be answered or ended by then.
    ~AskingThread() { thread_.join(); }

    std::optional<std::string> answer() {
        std::lock_guard<std::mutex> hold(lock_);
        return answer_;
    }

private:
    std::mutex lock_;
    std::optional<std::string> answer_;
    // Declared last, so the lock and the answer exist before the thread that uses them starts.
    std::thread thread_;
};

// Questions asked on other threads with the going window, or a window inside
// it, as owner end at once as if cancelled; a question of another window
// still waits for its person.
TEST_F(PromptTest, OpenQuestionsOfAWindowThatGoesEndAsIfCancelled) {
    RecordingWindow inside;
    RecordingWindow other;
    MakeChild(inside, owner_.handle(), {10, 10, 110, 60});
    MakeTop(other, {600, 100, 700, 200});
    {
        HeldQuestions held;
        AskingThread folder([&] { return ChooseFolder(inside.handle()); });
        AskingThread box(
            [&] { return std::to_string(MessageBox(owner_.handle(), "?", "", kMbOkCancel)); });
        AskingThread file([&] { return ChooseOpenFile(other.handle(), "All|*.*", 0, ""); });
        // Waits until all three questions are open. Ended sooner, they might not have been asked
        // yet, which is the case of the next test.
        ASSERT_TRUE(PumpUntilShown([&] { return held.count() == 3; })) << held.count();
        EndPrompts(owner_.handle());
        EXPECT_TRUE(PumpUntilShown([&] { return folder.answer() && box.answer(); }));
        EXPECT_EQ(folder.answer(), "");
        EXPECT_EQ(box.answer(), std::to_string(kIdCancel));
        EXPECT_FALSE(file.answer()) << "another window's question ended";
        EXPECT_TRUE(IsWindowEnabled(owner_.handle()));
        // Two of these replies belong to questions that have already ended, so answering them late
        // must do no harm; the file question is the one that takes the path.
        for (const auto& [prompt, reply] : held.Take()) {
            reply.Answer({kIdOk, "/data/clip.mp4"});
        }
        EXPECT_TRUE(PumpUntilShown([&] { return file.answer().has_value(); }));
        EXPECT_EQ(file.answer(), "/data/clip.mp4");
    }
}

// Once the window is going, its questions are answered at once without
// asking anyone; other windows' questions are asked as before.
TEST_F(PromptTest, QuestionsOfAWindowThatIsGoingAskNobody) {
    RecordingWindow inside;
    RecordingWindow other;
    MakeChild(inside, owner_.handle(), {10, 10, 110, 60});
    MakeTop(other, {600, 100, 700, 200});
    int asked = 0;
    SetPromptResponder([&](const Prompt& prompt, PromptReply reply) {
        ++asked;
        // Answers that differ from every cancelled result, so a question that did reach the
        // responder would show in its result as well as in the count.
        reply.Answer({prompt.kind == PromptKind::kMessageBox ? kIdYes : 40002, "/data/rec"});
    });
    // No question is open yet. The call also marks the window as going, for itself and for the
    // windows inside it.
    EndPrompts(owner_.handle());
    EXPECT_EQ(ChooseFolder(inside.handle()), "");
    EXPECT_EQ(ChooseOpenFile(owner_.handle(), "All|*.*", 0, ""), "");
    // The results match those given when there is no responder: OK for a box with nothing else to
    // press, No for Yes/No, and empty or 0 for the rest.
    EXPECT_EQ(MessageBox(inside.handle(), "Done", "", kMbOk), int32_t(kIdOk));
    EXPECT_EQ(MessageBox(owner_.handle(), "?", "", kMbYesNo), int32_t(kIdNo));
    EXPECT_EQ(ContextMenu().Track(kTpmReturnCmd, {0, 0}, inside.handle()), 0u);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(ChooseFolder(other.handle()), "/data/rec");
    EXPECT_EQ(MessageBox(other.handle(), "?", "", kMbYesNo), int32_t(kIdYes));
    EXPECT_EQ(asked, 2);
}

// A screen that is not the headless one: prompts show their own forms, which
// a person (here, injected input) answers.
class ScreenBackend : public display::Backend {
public:
    // Being a backend other than the headless one is what brings up the forms. The work itself is
    // passed to a headless backend, so no real display is needed.
    std::string_view Name() const override { return "test-screen"; }
    std::shared_ptr<display::Window> CreateTopLevel(const Rect& bounds,
                                                    display::WindowFrameStyle style) override {
        return inner_->CreateTopLevel(bounds, style);
    }
    Size ScreenSize() const override { return inner_->ScreenSize(); }

private:
    std::shared_ptr<display::Backend> inner_ = display::MakeHeadlessBackend({1280, 800});
};

class PromptFormTest : public PromptTest {
protected:
    void SetUp() override {
        PromptTest::SetUp();
        display::InstallBackend(std::make_shared<ScreenBackend>());
        // WhenShown waits for a timer that has to come due inside the prompt's own loop, where the
        // test cannot step a clock.
        InstallTimerClock(nullptr);
    }
    // Runs act on the UI thread once the prompt's form is up.
    void WhenShown(std::function<void(WindowHandle form)> act) {
        // Kept in a member because it runs after this function has returned. Call this before the
        // prompt, as the prompt blocks.
        act_ = std::move(act);
        owner_.handler = [this](uint32_t m, uintptr_t w, intptr_t) -> std::optional<intptr_t> {
            // The timer keeps firing until a window other than the owner is in the foreground,
            // which is taken to be the prompt's form.
            if (m == kWmTimer && w == 77) {
                WindowHandle form = GetForegroundWindow();
                if (form != owner_.handle() && form != kNoWindow) {
                    // Stopped before act_ runs, so that it runs once even if it causes more
                    // messages to be served.
                    KillTimer(owner_.handle(), 77);
                    act_(form);
                }
            }
            return std::nullopt;
        };
        SetTimer(owner_.handle(), 77, 10);
    }
    void Click(Point screen) {
        InjectMouseButton(screen, display::MouseButton::kLeft, true);
        InjectMouseButton(screen, display::MouseButton::kLeft, false);
    }
    std::function<void(WindowHandle)> act_;
};

TEST_F(PromptFormTest, AMessageBoxFormIsAnsweredByItsButtons) {
    std::string title;
    WhenShown([&](WindowHandle form) {
        title = GetWindowText(form);
        // The form's buttons carry the answer's id as their control id.
        WindowHandle cancel = GetDlgItem(form, kIdCancel);
        Click(ClientToScreen(cancel, {5, 5}));
    });
    EXPECT_EQ(MessageBox(owner_.handle(), "The video to download is not selected!", "Download",
                         kMbOkCancel | kMbIconQuestion),
              int32_t(kIdCancel));
    EXPECT_EQ(title, "Download");
}

TEST_F(PromptFormTest, AMenuFormIsAnsweredByAClickOnAnItem) {
    WhenShown([&](WindowHandle form) {
        Rect r = GetWindowRect(form);
        // Past the edge of 2 and the first row of 22, then half a row down: the middle of the
        // second item, which is 40002.
        Click({r.left + 30, r.top + 2 + 22 + 11});  // the second item
    });
    EXPECT_EQ(ContextMenu().Track(kTpmReturnCmd, {200, 200}, owner_.handle()), 40002u);
    WhenShown([&](WindowHandle) { Click({5, 5}); });  // anywhere else closes it
    EXPECT_EQ(ContextMenu().Track(kTpmReturnCmd, {200, 200}, owner_.handle()), 0u);
}

// A form on the screen goes with the question of a window that goes.
TEST_F(PromptFormTest, TheFormOfAWindowThatGoesCloses) {
    WindowHandle shown = kNoWindow;
    WhenShown([&](WindowHandle form) {
        shown = form;
        // Called from within the prompt's own loop, so the form is closed while its chooser is
        // still waiting on it.
        EndPrompts(owner_.handle());
    });
    EXPECT_EQ(ChooseFolder(owner_.handle()), "");
    EXPECT_NE(shown, kNoWindow);
    EXPECT_FALSE(IsWindow(shown));
}

TEST_F(PromptFormTest, AFileFormListsTheFolderAndReturnsTheChoice) {
    namespace fs = std::filesystem;
    fs::path home = display::TempPath("home");
    fs::create_directories(home / "sub");
    std::ofstream(home / "a.mp4") << "x";
    std::ofstream(home / "b.txt") << "x";
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    // Rows of the list: "..", "sub", "a.mp4" (b.txt does not match the filter).
    auto row = [](WindowHandle form, int index) {
        // The list's first row starts at 16 + 20 + 1 = 37 and rows are 20 high, with 10 more to
        // reach the middle. Row 2 is thus clicked at y = 87.
        return ClientToScreen(form, {40, 16 + 20 + 1 + index * 20 + 10});
    };
    WhenShown([&](WindowHandle form) {
        Click(row(form, 2));
        Click(ClientToScreen(GetDlgItem(form, kIdOk), {5, 5}));
    });
    // The first pair of the filter applies at the start, so b.txt is left out and a.mp4 is row 2.
    EXPECT_EQ(ChooseOpenFile(owner_.handle(), "Videos|*.mp4|All|*.*||", 0, ""),
              (home / "a.mp4").string());
    WhenShown([&](WindowHandle form) {
        Click(row(form, 1));  // into "sub"
        Click(ClientToScreen(GetDlgItem(form, kIdOk), {5, 5}));
    });
    EXPECT_EQ(ChooseFolder(owner_.handle()), (home / "sub").string());
    // The environment belongs to the whole process, so it is put back for the tests that follow.
    setenv("HOME", old_home.c_str(), 1);
    fs::remove_all(home);
}

}  // namespace
}  // namespace platform::ui
